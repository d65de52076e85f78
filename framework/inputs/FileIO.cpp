#include "framework/inputs/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/LoadedModules.h"
#include "platform/MappedFile.h"
#include "platform/OpenedFile.h"
#include "platform/OutputDescriptor.h"
#include "platform/PathText.h"

namespace framework {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
  throw FileError(platform::utf8Text(file) + ": " + std::strerror(error));
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::system_error& e) {
  throw FileError(platform::utf8Text(file) + ": " + e.code().message());
}

[[noreturn]] void tooLarge(const std::filesystem::path& file, std::size_t maxBytes) {
  throw FileError(platform::utf8Text(file) + ": the file is larger than " + std::to_string(maxBytes) +
                  " bytes, the most it may hold");
}

// What is left to read from the file, into one buffer of its size; a file
// that grows meanwhile is read to its end, or to one byte past maxBytes.
std::string readAll(platform::OpenedFile& in, const std::filesystem::path& file, std::size_t size,
                    std::size_t maxBytes = SIZE_MAX) {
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
    std::size_t n = 0;
    try {
      n = in.read(bytes.data() + used, bytes.size() - used);
    } catch (const std::system_error& e) {
      fail(file, e);
    }
    if (n == 0) break;
    used += n;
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
    try {
      in.emplace(file);
      const auto kind = in->kind();
      if (kind == platform::OpenedFile::Kind::Folder) fail(file, EISDIR);
      if (kind != platform::OpenedFile::Kind::Regular)
        throw FileError(platform::utf8Text(file) + ": not a regular file (a pipe, a device or a socket): give a file");
      size = static_cast<std::size_t>(in->size());
    } catch (const std::system_error& e) {
      fail(file, e);
    }
    in->waitOnReads();
  }

  std::optional<platform::OpenedFile> in;
  std::size_t size = 0;
};

// What makes two names one file.
struct FileIdentity {
  std::optional<platform::FileId> id;  // where it exists
  std::filesystem::path resolved;      // absolute, links and dots resolved as far as they exist

  bool exists() const { return id.has_value(); }
  bool sameAs(const FileIdentity& other) const {
    if (id && other.id) return id->regular && *id == *other.id;
    return resolved == other.resolved;
  }
};

FileIdentity identityOf(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  FileIdentity id;
  id.id = platform::fileIdOf(file);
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

std::string described(const NamedFile& file) { return file.name + " " + platform::utf8Text(file.path); }

// The program and every library loaded into it: an output written over one
// of them breaks the running program (a Bus error) and every later start.
std::vector<std::pair<std::string, FileIdentity>> loadedFiles() {
  std::vector<std::pair<std::string, FileIdentity>> files;
  const platform::LoadedModules modules = platform::loadedModules();
  files.emplace_back("the program", identityOf(modules.program));
  for (const auto& name : modules.libraries)
    files.emplace_back("the library " + platform::utf8Text(name) + " that dbupdate loaded", identityOf(name));
  return files;
}

// Standard output or error where it is a file: another output opened on it
// (--trace /dev/stdout > out.txt) would write over what the program prints.
std::optional<FileIdentity> standardStream(int stream) {
  const auto file = platform::standardStreamFile(stream);
  if (!file) return std::nullopt;
  FileIdentity id;
  id.id = file;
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
      if (outId.exists() && outId.sameAs(id))
        throw FileError(described(*output) + " is " + what + ": an output must not overwrite the program");
  for (const auto& [fd, stream] :
       {std::pair{1, "standard output"}, std::pair{2, "standard error"}})
    if (const auto id = standardStream(fd))
      for (const auto& [output, outId] : outs)
        if (outId.sameAs(*id))
          throw FileError(described(*output) + " is the file " + stream +
                          " goes to: each output needs a file of its own");
}

int writeFully(int fd, const char* data, std::size_t size) { return platform::writeAllOf(fd, data, size); }

std::string readWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
  ReadableFile in(file);
  return readAll(*in.in, file, in.size, maxBytes);
}

FileBytes::FileBytes(const std::filesystem::path& file, std::size_t maxBytes) {
  ReadableFile in(file);
  if (in.size > maxBytes) tooLarge(file, maxBytes);
  if (in.size > 0) {
    map_ = std::make_unique<platform::MappedBytes>(in.in->descriptor(), in.size);
    if (map_->mapped()) {
      bytes_ = {map_->data(), map_->size()};
      return;
    }
    map_.reset();
  }
  // Not mappable (a file system without mmap): read it.
  buffer_ = readAll(*in.in, file, in.size, maxBytes);
  bytes_ = buffer_;
}

FileBytes::~FileBytes() = default;

OutputFile::OutputFile(std::filesystem::path file, Mode mode)
    : path_(std::move(file)), buffer_(std::make_unique<Buffer>(*this)), stream_(buffer_.get()) {
  fd_ = platform::openOutput(path_, mode == Mode::Append);
  if (fd_ < 0 && errno == ENXIO)
    throw FileError(platform::utf8Text(path_) + ": a pipe that no process reads; an output is a file, a terminal, "
                                     "/dev/null or a pipe that is read");
  if (fd_ < 0) fail(path_, errno);
  const int blockDevice = platform::isBlockDevice(fd_);
  if (blockDevice < 0) {
    const int error = errno;
    platform::closeOutput(std::exchange(fd_, -1));
    fail(path_, error);
  }
  if (blockDevice) {
    platform::closeOutput(std::exchange(fd_, -1));
    throw FileError(platform::utf8Text(path_) + ": a block device; an output is a file, a terminal, /dev/null or a pipe "
                                     "that is read");
  }
  platform::writesWait(fd_);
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
    if (errno_ == 0) errno_ = platform::syncOutput(fd_);
    if (const int error = platform::closeOutput(fd_); error != 0 && errno_ == 0) errno_ = error;
    fd_ = -1;
  }
  return errno_ == 0 ? std::string() : platform::utf8Text(path_) + ": " + std::strerror(errno_);
}

}  // namespace framework
