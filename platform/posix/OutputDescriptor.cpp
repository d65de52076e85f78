#include "platform/OutputDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int openOutput(const std::filesystem::path& file, bool append) {
  // Not waiting at the open: a FIFO that nobody reads is refused at once.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
  // Owner-only: logs and traces hold the customers' data.
  return ::open(file.c_str(), flags, 0600);
}

int isBlockDevice(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return -1;
  return S_ISBLK(info.st_mode) ? 1 : 0;
}

void writesWait(int descriptor) { ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK); }

int writeAllOf(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(descriptor, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int syncOutput(int descriptor) {
  if (::fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

int closeOutput(int descriptor) { return ::close(descriptor) != 0 ? errno : 0; }

}  // namespace platform
