/*
 * Opens a file read-only without blocking at the open, then reports its kind and size through
 * fstat. Reads are retried on EINTR. waitOnReads clears O_NONBLOCK for callers that want reads to
 * block. FileId values, taken from a path or a standard stream, compare files by device and inode.
 */
#include "platform/OpenedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

struct stat statOf(int descriptor) {
  struct stat st {};
  // Every fstat failure throws, with "fstat" as the context.
  if (::fstat(descriptor, &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  return st;
}

}  // namespace

OpenedFile::OpenedFile(const std::filesystem::path& path)
    : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
  if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "open");
}

OpenedFile::~OpenedFile() { ::close(descriptor_); }

OpenedFile::Kind OpenedFile::kind() const {
  const mode_t mode = statOf(descriptor_).st_mode;
  // Sockets, FIFOs and devices are all reported as Other.
  return S_ISREG(mode) ? Kind::Regular : S_ISDIR(mode) ? Kind::Folder : Kind::Other;
}

void OpenedFile::waitOnReads() { ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK); }

namespace {

FileId idOf(const struct stat& info) {
  return {S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileId> fileIdOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return idOf(info);
}

std::optional<FileId> standardStreamFile(int stream) {
  struct stat info {};
  // Only a stream redirected to a regular file gets an id; a terminal or a pipe gives nullopt.
  if (::fstat(stream, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return idOf(info);
}

std::uint64_t OpenedFile::size() const { return static_cast<std::uint64_t>(statOf(descriptor_).st_size); }

std::size_t OpenedFile::read(char* into, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(descriptor_, into, capacity);
    // Returns 0 at end of file. While O_NONBLOCK is still set, an empty FIFO fails with EAGAIN,
    // and that throws.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
  }
}

}  // namespace platform
