#include "platform/ParentWatch.h"

#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(250);
constexpr double kKillAfterSeconds = 5;

// Whether the kernel sends `signal` when the parent ends.
bool signalWhenParentEnds(int signal) {
#ifdef __linux__
  return ::prctl(PR_SET_PDEATHSIG, signal) == 0;
#else
  (void)signal;
  return false;
#endif
}

void signalSelf(int signal) { ::kill(::getpid(), signal); }

// `signalFirst`: no parent-death signal comes from the kernel.
void watch(pid_t parent, double grace, bool signalFirst) {
  while (::getppid() == parent) std::this_thread::sleep_for(kPoll);
  if (signalFirst) signalSelf(SIGTERM);
  std::this_thread::sleep_for(std::chrono::duration<double>(grace));
  signalSelf(SIGTERM);
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(grace, kKillAfterSeconds)));
  signalSelf(SIGKILL);
}

}  // namespace

void watchParent(long long parentId, double graceSeconds) {
  const auto parent = static_cast<pid_t>(parentId);
  const bool kernelSignals = signalWhenParentEnds(SIGTERM);
  // Gone before the kernel was asked: no signal comes from it.
  const bool goneAlready = ::getppid() != parent;
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread(&watch, parent, graceSeconds, !kernelSignals || goneAlready).detach();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
