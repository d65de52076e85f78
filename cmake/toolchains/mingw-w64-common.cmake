# What both Windows toolchains share. Libraries are looked for only in the
# MinGW tree and in DBU_WINDOWS_DEPS, the build's own prefix (RE2, GoogleTest
# and the header-only libraries' packages, see ./run windows), never among
# this machine's Linux libraries.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DBU_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${DBU_MINGW_TRIPLET})
if(DBU_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${DBU_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${DBU_WINDOWS_DEPS}/lib/pkgconfig)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine (WINEPREFIX and WINEDEBUG come from the environment):
# 64-bit programs by Wine's 64-bit loader itself, as the `wine` launcher would
# start the 32-bit loader first, which a kernel without 32-bit support cannot run.
if(DBU_MINGW_TRIPLET MATCHES "^x86_64")
  find_program(DBU_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
else()
  find_program(DBU_WINE wine NO_CMAKE_FIND_ROOT_PATH)
endif()
if(DBU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DBU_WINE})
endif()
