# Cross build for Windows with Debian's MinGW-w64 (i686, posix thread model):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
# The C++ runtime and winpthread are linked statically, so that the programs and
# the component need nothing but Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DBU_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${DBU_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DBU_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DBU_MINGW_TRIPLET}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Our DLLs export their own symbols, not those of the static runtime (a module
# linking two copies of _Unwind_Resume fails).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a:libpthread.a")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a:libpthread.a")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
