// Interruption: how `run` is stopped from outside. While an Interruption is
// held, the first SIGINT (Ctrl-C), SIGTERM or SIGHUP only takes note: the
// update goes on to its next safe point (ConsoleHost: before the next task,
// statement or build), stops there as a failure would, and writes its closing
// lines; the program then ends by the signal that came (endBySignal), so that
// a shell or job runner sees it as interrupted. A second one of them ends the
// program at once, as the signal would have (the temporary folders go
// first); the database then stands at its last recorded build as well.
//
// SIGPIPE is ignored while it is held: a reader of standard output that goes
// away (a pager quit) must not end an update half-way. The writes fail
// instead, the update goes on, and the lost output is reported at the end.
//
// One at a time; the handlers set before it come back when it goes.
#pragma once

#include <memory>
#include <string>

#include "platform/StopSignals.h"

namespace framework {

class Interruption {
 public:
  Interruption();
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // The signal that came first, 0 while none has.
  static int pending();
  // "SIGINT (Ctrl-C)", "SIGTERM", "SIGHUP"
  static std::string describe(int signal);

  // Flushes standard output and error and ends the program by the pending
  // signal, as if it had not been caught. Returns only when none is pending.
  void endBySignal();

 private:
  std::unique_ptr<platform::StopSignals> signals_;
};

}  // namespace framework
