#include "framework/inputs/FileIO.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace framework {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
  throw FileError(file.string() + ": " + std::strerror(error));
}

[[noreturn]] void tooLarge(const std::filesystem::path& file, std::size_t maxBytes) {
  throw FileError(file.string() + ": the file is larger than " + std::to_string(maxBytes) +
                  " bytes, the most it may hold");
}

// What is left to read from fd, into one buffer of the file's size; a file
// that grows meanwhile is read to its end, or to one byte past maxBytes.
std::string readAll(int fd, const std::filesystem::path& file, const struct stat& info,
                    std::size_t maxBytes = SIZE_MAX) {
  const std::size_t size = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  if (size > maxBytes) tooLarge(file, maxBytes);
  // One byte past the limit tells a file that is larger.
  const std::size_t room = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
  std::string bytes;
  bytes.resize(size);
  std::size_t used = 0;
  for (;;) {
    if (used > maxBytes) tooLarge(file, maxBytes);
    if (used == bytes.size())
      bytes.resize(std::min(bytes.empty() ? std::size_t{1} << 16 : bytes.size() * 2, room));
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(file, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

// A regular file opened for reading, closed with this object. Anything else
// is refused at once: a folder, and a pipe or a device, which may never end
// (/dev/zero) or never begin (a FIFO nobody writes); opening without waiting
// lets a FIFO be told before it blocks.
struct ReadableFile {
  explicit ReadableFile(const std::filesystem::path& file) {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) fail(file, errno);
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      fail(file, error);
    }
    if (S_ISDIR(info.st_mode)) {
      ::close(fd);
      fail(file, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      throw FileError(file.string() + ": not a regular file (a pipe, a device or a socket): give a file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  ~ReadableFile() { ::close(fd); }
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  int fd = -1;
  struct stat info {};
};

// What makes two names one file.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path resolved;  // absolute, links and dots resolved as far as they exist

  bool sameAs(const FileIdentity& other) const {
    if (exists && other.exists) return regular && device == other.device && inode == other.inode;
    return resolved == other.resolved;
  }
};

FileIdentity identityOf(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  FileIdentity id;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    id.exists = true;
    id.regular = S_ISREG(info.st_mode);
    id.device = info.st_dev;
    id.inode = info.st_ino;
  }
  // A dangling link names the file it will create: follow it by hand, as
  // weakly_canonical leaves a last part that does not exist as it stands.
  std::error_code ec;
  fs::path path = fs::absolute(file, ec);
  for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  id.resolved = fs::weakly_canonical(path, ec);
  if (ec) id.resolved = path.lexically_normal();
  return id;
}

std::string described(const NamedFile& file) { return file.name + " " + file.path.string(); }

// The program and every library loaded into it: an output written over one
// of them breaks the running program (a Bus error) and every later start.
std::vector<std::pair<std::string, FileIdentity>> loadedFiles() {
  std::vector<std::pair<std::string, FileIdentity>> files;
  files.emplace_back("the program", identityOf("/proc/self/exe"));
  std::vector<std::string> names;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, std::size_t, void* data) {
        auto& list = *static_cast<std::vector<std::string>*>(data);
        if (info->dlpi_name && *info->dlpi_name) list.emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const auto& name : names) files.emplace_back("the library " + name + " that dbupdate loaded", identityOf(name));
  return files;
}

// Standard output or error where it is a file: another output opened on it
// (--trace /dev/stdout > out.txt) would write over what the program prints.
std::optional<FileIdentity> standardStream(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileIdentity id;
  id.exists = id.regular = true;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  return id;
}

}  // namespace

void refuseSharedFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
  std::vector<std::pair<const NamedFile*, FileIdentity>> outs, ins;
  for (const auto& f : outputs)
    if (!f.path.empty()) outs.emplace_back(&f, identityOf(f.path));
  for (const auto& f : inputs)
    if (!f.path.empty()) ins.emplace_back(&f, identityOf(f.path));
  for (std::size_t i = 0; i < outs.size(); ++i) {
    for (const auto& [input, id] : ins)
      if (outs[i].second.sameAs(id))
        throw FileError(described(*outs[i].first) + " and " + described(*input) +
                        " are the same file: an output must not overwrite an input");
    for (std::size_t k = 0; k < i; ++k)
      if (outs[i].second.sameAs(outs[k].second))
        throw FileError(described(*outs[k].first) + " and " + described(*outs[i].first) +
                        " are the same file: each output needs a file of its own");
  }
  if (outs.empty()) return;
  for (const auto& [what, id] : loadedFiles())
    for (const auto& [output, outId] : outs)
      if (outId.exists && outId.sameAs(id))
        throw FileError(described(*output) + " is " + what + ": an output must not overwrite the program");
  for (const auto& [fd, stream] :
       {std::pair{STDOUT_FILENO, "standard output"}, std::pair{STDERR_FILENO, "standard error"}})
    if (const auto id = standardStream(fd))
      for (const auto& [output, outId] : outs)
        if (outId.sameAs(*id))
          throw FileError(described(*output) + " is the file " + stream +
                          " goes to: each output needs a file of its own");
}

int writeFully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string readWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
  const ReadableFile in(file);
  return readAll(in.fd, file, in.info, maxBytes);
}

FileBytes::FileBytes(const std::filesystem::path& file, std::size_t maxBytes) {
  const ReadableFile in(file);
  const int fd = in.fd;
  const struct stat& info = in.info;
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) tooLarge(file, maxBytes);
  if (info.st_size > 0) {
    mapSize_ = static_cast<std::size_t>(info.st_size);
    map_ = ::mmap(nullptr, mapSize_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map_ != MAP_FAILED) {
      // Read front to back: the kernel may read ahead further and drop behind.
      ::madvise(map_, mapSize_, MADV_SEQUENTIAL);
      bytes_ = {static_cast<const char*>(map_), mapSize_};
      return;
    }
    map_ = nullptr;
    mapSize_ = 0;
  }
  // Not mappable (a file system without mmap): read it.
  buffer_ = readAll(fd, file, info, maxBytes);
  bytes_ = buffer_;
}

FileBytes::~FileBytes() {
  if (map_) ::munmap(map_, mapSize_);
}

OutputFile::OutputFile(std::filesystem::path file, Mode mode)
    : path_(std::move(file)), buffer_(std::make_unique<Buffer>(*this)), stream_(buffer_.get()) {
  // Not waiting at the open: a FIFO that nobody reads is refused at once.
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (mode == Mode::Append ? O_APPEND : O_TRUNC);
  // Owner-only: logs and traces hold the customers' data.
  fd_ = ::open(path_.c_str(), flags, 0600);
  if (fd_ < 0 && errno == ENXIO)
    throw FileError(path_.string() + ": a pipe that no process reads; an output is a file, a terminal, "
                                     "/dev/null or a pipe that is read");
  if (fd_ < 0) fail(path_, errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(std::exchange(fd_, -1));
    fail(path_, error);
  }
  if (S_ISBLK(info.st_mode)) {
    ::close(std::exchange(fd_, -1));
    throw FileError(path_.string() + ": a block device; an output is a file, a terminal, /dev/null or a pipe "
                                     "that is read");
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::writeAll(const char* data, std::size_t size) {
  if (errno_ == 0) errno_ = writeFully(fd_, data, size);
  return errno_ == 0;
}

bool OutputFile::drain() { return buffer_ ? buffer_->flushPending() : errno_ == 0; }

bool OutputFile::Buffer::flushPending() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  const bool ok = owner_.fd_ < 0 || owner_.writeAll(pbase(), pending);
  pbump(-static_cast<int>(pending));
  return ok;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
  if (!owner_.drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputFile::Buffer::xsputn(const char* s, std::streamsize n) {
  const auto room = epptr() - pptr();
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Larger than the room left: drain and write through.
  if (!owner_.drain() || !owner_.writeAll(s, static_cast<std::size_t>(n))) return 0;
  return n;
}

std::string OutputFile::close() {
  if (fd_ >= 0) {
    stream_.flush();
    drain();
    if (errno_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) errno_ = errno;
    if (::close(fd_) != 0 && errno_ == 0) errno_ = errno;
    fd_ = -1;
  }
  return errno_ == 0 ? std::string() : path_.string() + ": " + std::strerror(errno_);
}

}  // namespace framework
