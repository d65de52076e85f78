#include "framework/fleet/ParentWatch.h"

#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace framework {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(250);
constexpr double kKillAfterSeconds = 5;

// The operating system's calls, one each.

// Whether the kernel sends `signal` when the parent ends.
bool signalWhenParentEnds(int signal) {
#ifdef __linux__
  return ::prctl(PR_SET_PDEATHSIG, signal) == 0;
#else
  (void)signal;
  return false;
#endif
}

pid_t parentProcess() { return ::getppid(); }

void signalSelf(int signal) { ::kill(::getpid(), signal); }

// A thread that never takes a signal meant for the update's thread.
void startQuietThread(void (*body)(pid_t, double, bool), pid_t parent, double grace, bool signalFirst) {
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread(body, parent, grace, signalFirst).detach();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// `signalFirst`: no parent-death signal comes from the kernel.
void watch(pid_t parent, double grace, bool signalFirst) {
  while (parentProcess() == parent) std::this_thread::sleep_for(kPoll);
  if (signalFirst) signalSelf(SIGTERM);
  std::this_thread::sleep_for(std::chrono::duration<double>(grace));
  signalSelf(SIGTERM);
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(grace, kKillAfterSeconds)));
  signalSelf(SIGKILL);
}

}  // namespace

void watchParent(pid_t parent, double graceSeconds) {
  const bool kernelSignals = signalWhenParentEnds(SIGTERM);
  // Gone before the kernel was asked: no signal comes from it.
  const bool goneAlready = parentProcess() != parent;
  startQuietThread(&watch, parent, graceSeconds, !kernelSignals || goneAlready);
}

void watchFleetParent() {
  const char* value = std::getenv(kFleetParentVariable);
  if (!value) return;
  const std::string_view text(value);
  const char* const last = text.data() + text.size();
  long long pid = 0;
  int grace = static_cast<int>(kParentGoneGraceSeconds);
  std::from_chars_result read = std::from_chars(text.data(), last, pid);
  if (read.ec == std::errc() && read.ptr != last && *read.ptr == ':') read = std::from_chars(read.ptr + 1, last, grace);
  const auto [end, ec] = read;
  ::unsetenv(kFleetParentVariable);
  if (ec != std::errc() || end != last || pid <= 1 || grace < 0) return;
  watchParent(static_cast<pid_t>(pid), grace);
}

}  // namespace framework
