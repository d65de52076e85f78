// DynamicLibrary: a shared library (.so, .dll) loaded at run time, and the
// address of its exports. Unloaded when it goes; not copyable.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  // Loads the library now, all its symbols resolved. Raises
  // std::runtime_error with the loader's reason when it cannot.
  explicit DynamicLibrary(const std::filesystem::path& file);
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The export's address; nullptr when the library has none of that name.
  void* symbol(const char* name) const;

  // Leaves the library loaded for the rest of the process (objects it made
  // may outlive this handle) and forgets it.
  void keepLoaded();

  template <typename Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
};

// A library's file name: "QEVyDBU2602.so", "QEVyDBU2602.dll".
std::string libraryFileName(const std::string& stem);

// The running program's file; empty when it cannot be told.
std::filesystem::path programFile();

// The file of the module (program or library) that holds `address`, made
// canonical; empty when it cannot be told.
std::string modulePathOf(const void* address);

}  // namespace platform
