/*
 * Maps a file read-only for front-to-back reading. It can also install a SIGBUS handler that
 * prints a message and exits with a chosen code. A SIGBUS is what a reader gets when the mapped
 * file is shortened under it.
 */
#include "platform/MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

// These are atomics because the handler reads them; it uses only write and _exit.
std::atomic<const char*> gMessage{nullptr};
std::atomic<int> gExitCode{1};

extern "C" void onBusError(int) {
  if (const char* message = gMessage.load()) {
    const ssize_t written = ::write(STDERR_FILENO, message, std::strlen(message));
    static_cast<void>(written);
  }
  ::_exit(gExitCode.load());
}

}  // namespace

void endWhenMappedFileIsCutShort(const char* message, int exitCode) {
  gMessage.store(message);
  gExitCode.store(exitCode);
  struct sigaction action {};
  action.sa_handler = onBusError;
  ::sigaction(SIGBUS, &action, nullptr);
}

MappedBytes::MappedBytes(int descriptor, std::size_t size) {
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  // If mapping fails, data_ stays null and the destructor unmaps nothing.
  if (map == MAP_FAILED) return;
  // Read front to back: the kernel may read ahead further and drop behind.
  ::madvise(map, size, MADV_SEQUENTIAL);
  data_ = static_cast<const char*>(map);
  size_ = size;
}

MappedBytes::~MappedBytes() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace platform
