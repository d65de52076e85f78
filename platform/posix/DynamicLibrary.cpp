/*
 * Loads a shared library by its absolute path, with all symbols resolved at load and kept local.
 * The library is unloaded on destruction unless keepLoaded dropped the handle. Also finds the
 * running program's file and the module that holds a given address.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

namespace platform {

DynamicLibrary::DynamicLibrary(const std::filesystem::path& file) {
  handle_ = ::dlopen(std::filesystem::absolute(file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    // Uses the loader's error text if there is one, otherwise the file name.
    throw std::runtime_error(why ? why : file.string());
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) ::dlclose(handle_);
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  // Swapping hands this object's old handle to `other`, whose destructor then closes it.
  std::swap(handle_, other.handle_);
  return *this;
}

void* DynamicLibrary::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void DynamicLibrary::keepLoaded() { handle_ = nullptr; }

std::string libraryFileName(const std::string& stem) { return stem + ".so"; }

std::filesystem::path programFile() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Returns an empty path when /proc/self/exe cannot be read.
  return ec ? std::filesystem::path() : self;
}

std::string modulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto path = std::filesystem::weakly_canonical(info.dli_fname, ec);
  // If canonicalising fails, the loader's own name is returned as given.
  return ec ? std::string(info.dli_fname) : path.string();
}

}  // namespace platform
