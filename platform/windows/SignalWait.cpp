/*
 * Console control events become a queue of signal numbers that a polling loop takes one at a time.
 * The handler runs on a thread of its own. It appends SIGINT, SIGBREAK or SIGTERM under gMutex and
 * sets an auto-reset event. wait() pops the oldest request, or blocks on that event for at most
 * 0.1 s and looks again. Construction clears the queue, creates the event and installs the
 * handler; the destructor removes the handler before it closes the event.
 */
#include "platform/SignalWait.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <deque>
#include <algorithm>

namespace platform {

namespace {

std::mutex gMutex;
std::deque<int> gRequests;
HANDLE gEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  int request = SIGTERM;  // the console closed, the user logs off, the system shuts down
  if (event == CTRL_C_EVENT) request = SIGINT;
  if (event == CTRL_BREAK_EVENT) request = SIGBREAK;
  {
    std::lock_guard lock(gMutex);
    gRequests.push_back(request);
  }
  if (gEvent) ::SetEvent(gEvent);
  // TRUE marks the event as handled, so the default handler that ends the process does not run.
  return TRUE;
}

}  // namespace

struct SignalWait::State {};

SignalWait::SignalWait() : state_(std::make_unique<State>()) {
  {
    std::lock_guard lock(gMutex);
    gRequests.clear();
  }
  // Auto-reset and unsignalled at first: each SetEvent releases one wait.
  gEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalWait::~SignalWait() {
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  if (gEvent) ::CloseHandle(gEvent);
  gEvent = nullptr;
}

SignalWait::Woken SignalWait::wait(double seconds) {
  auto next = [](Woken& woken) {
    std::lock_guard lock(gMutex);
    if (gRequests.empty()) return false;
    woken.signal = gRequests.front();
    woken.stop = true;
    gRequests.pop_front();
    return true;
  };
  Woken woken;
  if (next(woken)) return woken;
  // Children end unannounced: a short look at a time.
  const DWORD ms = static_cast<DWORD>(std::min(seconds, 0.1) * 1000);
  if (gEvent) ::WaitForSingleObject(gEvent, ms);
  else ::Sleep(ms);
  next(woken);
  return woken;
}

bool SignalWait::pipeBrokenSince() { return false; }

void SignalWait::ignoreBrokenPipe() {}

std::string SignalWait::name(int signal) {
  switch (signal) {
    case SIGINT: return "Ctrl-C";
    case SIGBREAK: return "Ctrl-Break";
    case SIGTERM: return "closing the console";
    default: return "signal " + std::to_string(signal);
  }
}

const char* SignalWait::stopRequestName() { return "Ctrl-Break"; }

}  // namespace platform
