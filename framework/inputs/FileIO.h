// FileIO: reading and writing files for dbupdate with errors that name the
// path and the system's reason. A full disk or a directory given as a file
// must end in an error, never in lost output or an empty answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MappedBytes;
}

namespace framework {

// "<path>: <reason>"
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file a command reads or writes, with the name a message gives it
// ("--trace", "the component library").
struct NamedFile {
  std::string name;
  std::filesystem::path path;
};

// Raises FileError, before anything is opened, when an output is one of the
// inputs or the same file as another output: the same path written another
// way, or one file reached through a symbolic or a hard link. Files that
// exist are compared by device and inode, files yet to be made by their
// resolved path. Outputs to one terminal, pipe or device lose nothing and
// pass. Empty paths are left out. Refused as well: an output that is the
// program or a library loaded into it, and one that is the file standard
// output or standard error goes to.
void refuseSharedFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs);

// Writes all of data to fd, again after an interruption; 0, or the errno of
// the write that failed.
int writeFully(int fd, const char* data, std::size_t size);

// The whole of a regular file in one buffer of its size; raises FileError,
// also for anything but a regular file (a FIFO, a device: refused at once,
// never waited for) and for a file of more than maxBytes.
std::string readWholeFile(const std::filesystem::path& file, std::size_t maxBytes);

// A regular file's bytes, read once (mapped where the file system allows).
// Raises FileError, as readWholeFile does. A mapped file that another process
// cuts short while it is read raises SIGBUS on access to the lost part.
class FileBytes {
 public:
  FileBytes(const std::filesystem::path& file, std::size_t maxBytes);
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view bytes() const { return bytes_; }

 private:
  std::unique_ptr<platform::MappedBytes> map_;
  std::string buffer_;
  std::string_view bytes_;
};

// An output file behind a std::ostream. The first failing write is kept with
// its reason (write errors are not thrown into the code that writes: a log
// line must not end an update); ask error() once the writing is done.
class OutputFile {
 public:
  enum class Mode { Append, Truncate };
  // Raises FileError when the file cannot be opened, at once for a FIFO that
  // no process reads (never waiting for one), and for a block device or a
  // socket. Files, terminals, /dev/null and read pipes are written. A new
  // file is its owner's alone (0600).
  OutputFile(std::filesystem::path file, Mode mode);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }
  // Flushes and closes; the error, "" when every byte reached the file.
  std::string close();
  const std::filesystem::path& path() const { return path_; }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputFile& owner) : owner_(owner) { setp(data_, data_ + sizeof data_); }
    int sync() override { return owner_.drain() ? 0 : -1; }
    // Hands what is buffered to the file.
    bool flushPending();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    OutputFile& owner_;
    char data_[1 << 16];
  };

  bool drain();
  bool writeAll(const char* data, std::size_t size);

  std::filesystem::path path_;
  int fd_ = -1;
  int errno_ = 0;  // of the first failure
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
};

}  // namespace framework
