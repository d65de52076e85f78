// SignalWait: a parent of many children waits for the operator's requests and
// for its children, a little at a time. POSIX: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT, SIGPIPE (standard output's reader went away) and SIGCHLD are held
// while it lives and taken one by one. Windows: Ctrl-C, Ctrl-Break and the
// console closing; a child's end is seen by looking (the wait is short).
#pragma once

#include <memory>
#include <string>

namespace platform {

class SignalWait {
 public:
  SignalWait();
  ~SignalWait();
  SignalWait(const SignalWait&) = delete;
  SignalWait& operator=(const SignalWait&) = delete;

  struct Woken {
    int signal = 0;          // 0: the time passed, or a child changed
    bool stop = false;       // an operator's request to stop
    bool pipeBroken = false; // standard output's reader went away
  };
  Woken wait(double seconds);
  // Whether standard output's reader went away and nobody took note yet.
  bool pipeBrokenSince();
  // Writes to a gone reader fail from now on instead of ending the process.
  static void ignoreBrokenPipe();

  // "SIGINT", "SIGTERM" (POSIX); "Ctrl-C", "Ctrl-Break", "closing the console" (Windows).
  static std::string name(int signal);
  // What a child's stop request is called ("SIGTERM", "Ctrl-Break").
  static const char* stopRequestName();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
