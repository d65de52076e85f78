#include "framework/component/Interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "framework/component/TemporaryFolder.h"

namespace framework {

namespace {

constexpr int kStopping[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> gPending{0};
// What was there before, handed the second signal (it may neither allocate nor lock).
struct sigaction gBefore[std::size(kStopping)];

extern "C" void onStopSignal(int signal) {
  int none = 0;
  if (!gPending.compare_exchange_strong(none, signal)) return;
  // From now on every one of them ends the program at once.
  for (std::size_t i = 0; i < std::size(kStopping); ++i) ::sigaction(kStopping[i], &gBefore[i], nullptr);
}

}  // namespace

Interruption::Interruption() {
  // The folders' handlers first, so that they are what a second signal reaches.
  TemporaryFolder::removeOnSignals();
  gPending.store(0);
  struct sigaction handler {};
  handler.sa_handler = onStopSignal;
  handler.sa_flags = SA_RESTART;
  ::sigemptyset(&handler.sa_mask);
  for (int other : kStopping) ::sigaddset(&handler.sa_mask, other);
  for (std::size_t i = 0; i < std::size(kStopping); ++i) {
    ::sigaction(kStopping[i], nullptr, &previous_[i]);
    gBefore[i] = previous_[i];
    // A signal ignored by whoever started us (nohup, a background job) stays ignored.
    if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kStopping[i], &handler, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipe_);
}

Interruption::~Interruption() {
  for (std::size_t i = 0; i < std::size(kStopping); ++i) ::sigaction(kStopping[i], &previous_[i], nullptr);
  ::sigaction(SIGPIPE, &previousPipe_, nullptr);
}

int Interruption::pending() { return gPending.load(); }

std::string Interruption::describe(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

void Interruption::endBySignal() {
  const int signal = pending();
  if (signal == 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace framework
