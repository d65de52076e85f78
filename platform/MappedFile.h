// MappedFile: what a mapped file needs from the system beyond the mapping.
// On POSIX another process may cut a mapped file short; reading the lost
// part then raises SIGBUS, which would end the program with a crash. Windows
// does not let a mapped file be cut short.
#pragma once

#include <cstddef>

namespace platform {

// A file's bytes mapped for reading, front to back, through an open C runtime
// descriptor. Empty where the file system cannot map the file.
class MappedBytes {
 public:
  MappedBytes(int descriptor, std::size_t size);
  ~MappedBytes();
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  bool mapped() const { return data_ != nullptr; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// From now on, reading past the end of a mapped file that was cut short
// writes `message` (kept by the caller while it applies; nullptr: none) to
// standard error and ends the program with `exitCode`. Nothing on Windows.
void endWhenMappedFileIsCutShort(const char* message, int exitCode);

}  // namespace platform
