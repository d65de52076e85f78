/*
 * Takes a non-blocking flock, shared or exclusive, on a file that is created owner-only if
 * missing. The descriptor is moved to 16 or above and can be duplicated into a child, so the lock
 * lasts as long as the child holds it.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/Process.h"

namespace platform {

namespace {
// Above the numbers children get their inherited descriptors at.
constexpr int kAbove = 16;
}  // namespace

bool FileLock::take(const std::filesystem::path& file, Mode mode, FileLock& into) {
  const int low = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (low < 0) throw std::system_error(errno, std::generic_category(), file.string());
  // errno is saved here because close could change it.
  const int fd = ::fcntl(low, F_DUPFD_CLOEXEC, kAbove);
  const int error = errno;
  ::close(low);
  if (fd < 0) throw std::system_error(error, std::generic_category(), file.string());
  FileLock lock;
  lock.handle_ = fd;
  // If the lock is refused, the local lock's destructor closes fd and `into` keeps its old value.
  if (::flock(fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) return false;
  into = std::move(lock);
  return true;
}

bool FileLock::heldElsewhere(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // An exclusive try succeeds only when no one else holds the lock, and closing fd releases it
  // again. A missing file counts as not held.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void FileLock::inheritInto(ChildSpec& spec, int number) const {
  if (handle_ >= 0) spec.inherit.emplace_back(static_cast<int>(handle_), number);
}

}  // namespace platform
