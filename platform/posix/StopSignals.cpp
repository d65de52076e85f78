/*
 * Catches SIGINT, SIGTERM and SIGHUP, records the first one for pending to report, and ignores
 * SIGPIPE. The destructor restores all four. After the first stop signal, the handler puts the
 * earlier dispositions back. A second signal then acts as it would have without this object. endBy
 * ends the process the way the recorded signal would.
 */
#include "platform/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

namespace platform {

namespace {

constexpr int kStopping[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gPending{0};
// What was there before, handed the second signal (it may neither allocate nor lock).
struct sigaction gBefore[std::size(kStopping)];

extern "C" void onStopSignal(int signal) {
  int none = 0;
  // Only the first signal is recorded; compare_exchange leaves any later one out.
  if (!gPending.compare_exchange_strong(none, signal)) return;
  // From now on every one of them ends the program at once.
  for (std::size_t i = 0; i < std::size(kStopping); ++i) ::sigaction(kStopping[i], &gBefore[i], nullptr);
}

}  // namespace

struct StopSignals::Before {
  // Kept per object for the destructor, while gBefore holds the same values for the handler.
  struct sigaction stopping[std::size(kStopping)] {};
  struct sigaction pipe {};
};

StopSignals::StopSignals() : before_(std::make_unique<Before>()) {
  // Reset so that a new object starts with no request.
  gPending.store(0);
  struct sigaction handler {};
  handler.sa_handler = onStopSignal;
  // With SA_RESTART, interrupted system calls resume instead of failing with EINTR. The mask
  // blocks the other two stop signals while the handler runs.
  handler.sa_flags = SA_RESTART;
  ::sigemptyset(&handler.sa_mask);
  for (int other : kStopping) ::sigaddset(&handler.sa_mask, other);
  for (std::size_t i = 0; i < std::size(kStopping); ++i) {
    ::sigaction(kStopping[i], nullptr, &before_->stopping[i]);
    gBefore[i] = before_->stopping[i];
    // A signal ignored by whoever started us (nohup, a background job) stays ignored.
    if (before_->stopping[i].sa_handler != SIG_IGN) ::sigaction(kStopping[i], &handler, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &before_->pipe);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopping); ++i) ::sigaction(kStopping[i], &before_->stopping[i], nullptr);
  ::sigaction(SIGPIPE, &before_->pipe, nullptr);
}

int StopSignals::pending() { return gPending.load(); }

std::string StopSignals::describe(int request) {
  switch (request) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(request);
  }
}

// Resets the signal to its default, unblocks it and raises it, so the parent sees death by that
// signal. The _exit with 128 plus the number (143 for SIGTERM) runs only if the raise does not end
// the process.
void StopSignals::endBy(int request) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(request, &plain, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, request);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(request);
  ::_exit(128 + request);
}

}  // namespace platform
