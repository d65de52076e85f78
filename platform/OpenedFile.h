// OpenedFile: a file opened for reading, and what is asked of it before it is
// read (regular?, size). POSIX: open(2) without blocking on a FIFO and without
// taking a controlling terminal. Windows: CreateFileW (wide path), shared for
// reading and writing, handed to the C runtime as a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

class OpenedFile {
 public:
  // Raises std::system_error (its code's message is the system's text).
  explicit OpenedFile(const std::filesystem::path& path);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // Whether it is a regular file (no folder, device or FIFO).
  bool regular() const;
  std::uint64_t size() const;
  // Up to `capacity` bytes; 0 at the end. Raises std::system_error.
  std::size_t read(char* into, std::size_t capacity);
  // The C runtime descriptor (for checkOwnerOnly).
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

}  // namespace platform
