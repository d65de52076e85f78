/*
 * Loads a DLL by its absolute path, hands out its symbols, and frees it on destruction unless
 * keepLoaded has let go of the handle. Also names the running program's file and the module that
 * holds a given address.
 */
#include "platform/DynamicLibrary.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "platform/windows/WideText.h"

namespace platform {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& file) {
  // Its own folder first for the DLLs it needs, not the current one.
  handle_ = ::LoadLibraryExW(std::filesystem::absolute(file).wstring().c_str(), nullptr,
                             LOAD_WITH_ALTERED_SEARCH_PATH);
  // The message carries the path given and the system's text for the error.
  if (!handle_) throw std::runtime_error(file.string() + ": " + windows::errorText(::GetLastError()));
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  // Swapped rather than released: the library held here before is freed when other is destroyed.
  std::swap(handle_, other.handle_);
  return *this;
}

void* DynamicLibrary::symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

// Drops the handle without FreeLibrary: the library stays loaded for the rest of the process, and
// symbol returns null afterwards.
void DynamicLibrary::keepLoaded() { handle_ = nullptr; }

std::string libraryFileName(const std::string& stem) { return stem + ".dll"; }

std::filesystem::path programFile() {
  // 32768 wide characters hold the longest extended path; on failure n is 0 and the path is empty.
  std::wstring name(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  name.resize(n);
  return std::filesystem::path(name);
}

std::string modulePathOf(const void* address) {
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT leaves the module's count as it was, so no FreeLibrary is owed; an address
  // in no module gives an empty string.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
    return {};
  std::wstring name(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
  if (n == 0) return {};
  name.resize(n);
  return windows::narrow(name);
}

}  // namespace platform
