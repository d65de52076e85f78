// OpenedFile: a file opened for reading, and what is asked of it before it is
// read (regular?, size). POSIX: open(2) without blocking on a FIFO and without
// taking a controlling terminal. Windows: CreateFileW (wide path), shared for
// reading and writing, handed to the C runtime as a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// What makes two names one file: device and inode (POSIX), volume serial
// number and file index (Windows).
struct FileId {
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// The file a path names, links followed; nothing where it does not exist.
std::optional<FileId> fileIdOf(const std::filesystem::path& path);
// The file standard output (1) or standard error (2) goes to, where that is a
// regular file.
std::optional<FileId> standardStreamFile(int stream);

class OpenedFile {
 public:
  // Raises std::system_error (its code's message is the system's text).
  explicit OpenedFile(const std::filesystem::path& path);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  enum class Kind { Regular, Folder, Other };  // other: a FIFO, a device, a socket
  Kind kind() const;
  // Whether it is a regular file (no folder, device or FIFO).
  bool regular() const { return kind() == Kind::Regular; }
  // Reads wait for data from now on (opened without waiting, to tell a FIFO).
  void waitOnReads();
  std::uint64_t size() const;
  // Up to `capacity` bytes; 0 at the end. Raises std::system_error.
  std::size_t read(char* into, std::size_t capacity);
  // The C runtime descriptor (for checkOwnerOnly).
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

}  // namespace platform
