// The Windows side of ModuleIdentity.h: the module is found by an address in
// it, its file name read as UTF-16.
#include "automation/ModuleIdentity.h"

#include <windows.h>

#include "automation/Text.h"

namespace automation {

std::string modulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
}

std::string moduleNameOf(const void* address) {
  std::string path = modulePathOf(address);
  if (path.empty()) return {};
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace automation
