#include "platform/MappedFile.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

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

}  // namespace platform
