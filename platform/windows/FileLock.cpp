/*
 * Locks the first byte of a lock file, shared or exclusive, without ever waiting. take opens the
 * file, creating it if needed, and moves the locked handle into a FileLock, whose destruction
 * closes the handle and so releases the lock. heldElsewhere tests for another holder by taking an
 * exclusive lock and dropping it at once.
 */
#include "platform/FileLock.h"

#include <windows.h>

#include <cstdint>

#include <system_error>
#include <utility>

#include "platform/Process.h"

namespace platform {

namespace {

// All sharing is allowed, so only the lock decides who gets in; FILE_FLAG_OPEN_REPARSE_POINT opens
// a link itself, not its target.
HANDLE openLockFile(const std::filesystem::path& file, DWORD disposition) {
  return ::CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool lock(HANDLE file, DWORD flags) {
  OVERLAPPED at{};
  // One byte at offset 0, from the zeroed OVERLAPPED; FAIL_IMMEDIATELY makes a held lock return
  // false instead of waiting.
  return ::LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace

bool FileLock::take(const std::filesystem::path& file, Mode mode, FileLock& into) {
  HANDLE handle = openLockFile(file, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), file.string());
  FileLock taken;
  taken.handle_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
  // On failure taken's destructor closes the handle, and into is left as it was.
  if (!lock(handle, mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0)) return false;
  into = std::move(taken);
  return true;
}

bool FileLock::heldElsewhere(const std::filesystem::path& file) {
  HANDLE handle = openLockFile(file, OPEN_EXISTING);
  // A missing lock file counts as not held.
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool free = lock(handle, LOCKFILE_EXCLUSIVE_LOCK);
  ::CloseHandle(handle);  // closing drops the lock
  return !free;
}

FileLock::~FileLock() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle_)));
}

// Nothing is passed to children here; both arguments are unused.
void FileLock::inheritInto(ChildSpec&, int) const {}

}  // namespace platform
