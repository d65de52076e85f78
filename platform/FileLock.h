// FileLock: an advisory lock on a file of its own, taken without waiting.
// POSIX: flock on a descriptor that children may inherit, so that a child left
// running by a killed parent still holds it. Windows: LockFileEx; children do
// not inherit it (the job object ends them with their parent).
#pragma once

#include <filesystem>
#include <utility>

namespace platform {

struct ChildSpec;

class FileLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Opens (creates owner-only, never through a link) the lock file and takes
  // the lock; false when another holds it. Raises std::system_error when the
  // file cannot be opened.
  static bool take(const std::filesystem::path& file, Mode mode, FileLock& into);
  // Whether another holds the existing file's lock (a shared one counts); false
  // when it cannot be opened.
  static bool heldElsewhere(const std::filesystem::path& file);

  FileLock() = default;
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // The child holds the lock too, at descriptor `number` (POSIX; nothing on Windows).
  void inheritInto(ChildSpec& spec, int number) const;

 private:
  long long handle_ = -1;  // descriptor (POSIX) or HANDLE (Windows)
};

}  // namespace platform
