// StopSignals: the operator's requests to stop the program. While held, the
// first one (POSIX: SIGINT, SIGTERM or SIGHUP; Windows: Ctrl-C, Ctrl-Break,
// the console closed) only takes note; from then on the next one ends the
// program at once, as the handlers before would have. On POSIX a broken pipe
// (SIGPIPE) is ignored while held: writes to a gone reader fail instead.
//
// One at a time; what was there before comes back when it goes.
#pragma once

#include <memory>
#include <string>

namespace platform {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The request that came first, 0 while none has: a signal number (on
  // Windows SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for a close).
  static int pending();
  // "SIGINT (Ctrl-C)", "SIGTERM", "SIGHUP"; on Windows "Ctrl-C", "Ctrl-Break", "closing the console".
  static std::string describe(int request);
  // Ends the program as the request would have had it not been caught.
  [[noreturn]] static void endBy(int request);

 private:
  struct Before;
  std::unique_ptr<Before> before_;
};

}  // namespace platform
