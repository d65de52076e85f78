/*
 * Lists the program's file and the file of each other module loaded in this process, growing each
 * buffer until the system's answer fits.
 */
#include "platform/LoadedModules.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <string>

namespace platform {

namespace {

std::filesystem::path fileOf(HMODULE module) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    // A result as long as the buffer may be cut short, so the buffer doubles, 260 to 520 and on,
    // and the call is repeated.
    if (n < name.size()) return std::filesystem::path(name.substr(0, n));
    name.resize(name.size() * 2);
  }
}

}  // namespace

LoadedModules loadedModules() {
  LoadedModules modules;
  modules.program = fileOf(nullptr);
  std::vector<HMODULE> handles(256);
  DWORD needed = 0;
  for (;;) {
    const DWORD bytes = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
    if (!::EnumProcessModules(::GetCurrentProcess(), handles.data(), bytes, &needed)) return modules;
    // needed is the byte count all handles take; if it is more than was given, grow and ask again,
    // since modules may load in between.
    if (needed <= bytes) break;
    handles.resize(needed / sizeof(HMODULE));
  }
  // Shrinks to the number of handles actually returned; modules with no file name are left out
  // below.
  handles.resize(needed / sizeof(HMODULE));
  // The first module is the program itself.
  for (std::size_t i = 1; i < handles.size(); ++i)
    if (auto file = fileOf(handles[i]); !file.empty()) modules.libraries.push_back(std::move(file));
  return modules;
}

}  // namespace platform
