/*
 * Blocks six signals in the calling thread while the object lives, and takes them one at a time
 * with sigtimedwait. The destructor restores the previous mask. SIGCHLD only wakes the wait.
 * SIGPIPE is reported as a broken pipe without asking for a stop. The other four ask for a stop.
 */
#include "platform/SignalWait.h"

#include <signal.h>

#include <cmath>

namespace platform {

namespace {
// SIGPIPE and SIGQUIT end a run as SIGTERM does: what was done gets written.
constexpr int kWatched[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
}  // namespace

struct SignalWait::State {
  sigset_t watched;
  sigset_t previous;
};

SignalWait::SignalWait() : state_(std::make_unique<State>()) {
  ::sigemptyset(&state_->watched);
  for (int s : kWatched) ::sigaddset(&state_->watched, s);
  ::pthread_sigmask(SIG_BLOCK, &state_->watched, &state_->previous);
}

SignalWait::~SignalWait() { ::pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr); }

SignalWait::Woken SignalWait::wait(double seconds) {
  // Splits seconds into whole seconds and nanoseconds: 1.25 gives {1, 250000000}.
  const timespec wait{static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
  siginfo_t info{};
  Woken woken;
  const int signal = ::sigtimedwait(&state_->watched, &info, &wait);
  // A timeout returns -1 and yields an empty Woken, and so does SIGCHLD, letting the caller poll
  // its children.
  if (signal <= 0 || signal == SIGCHLD) return woken;
  woken.signal = signal;
  woken.pipeBroken = signal == SIGPIPE;
  woken.stop = signal != SIGPIPE;
  return woken;
}

bool SignalWait::pipeBrokenSince() {
  sigset_t pipe;
  ::sigemptyset(&pipe);
  ::sigaddset(&pipe, SIGPIPE);
  const timespec none{0, 0};
  // With a zero timeout, this takes a pending SIGPIPE if there is one and never waits. It finds
  // one only while SIGPIPE is blocked.
  return ::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE;
}

// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of ending the process.
void SignalWait::ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

std::string SignalWait::name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGPIPE: return "SIGPIPE";
    default: return "signal " + std::to_string(signal);
  }
}

const char* SignalWait::stopRequestName() { return "SIGTERM"; }

}  // namespace platform
