#include "platform/StopSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>

namespace platform {

namespace {

std::atomic<int> gPending{0};

int requestOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // the console closed, the user logs off, the system shuts down
  }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  int none = 0;
  // The first one is taken note of; later ones go on to the default handler, which ends the program.
  return gPending.compare_exchange_strong(none, requestOf(event)) ? TRUE : FALSE;
}

// A parent's request (Process::requestStop): the first is taken note of, the second ends the program.
void CALLBACK onStopEvent(void*, BOOLEAN) {
  int none = 0;
  if (!gPending.compare_exchange_strong(none, SIGTERM)) ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

std::wstring stopEventName(unsigned long processId) { return L"Local\\dbupdate-stop-" + std::to_wstring(processId); }

// Ctrl-C and Ctrl-Break reach only processes that share a console; a parent
// without one (the Task Scheduler) asks through a named event instead.
struct StopSignals::Before {
  HANDLE event = nullptr;
  HANDLE wait = nullptr;
};

StopSignals::StopSignals() : before_(std::make_unique<Before>()) {
  gPending.store(0);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  before_->event = ::CreateEventW(nullptr, FALSE, FALSE, stopEventName(::GetCurrentProcessId()).c_str());
  if (before_->event)
    ::RegisterWaitForSingleObject(&before_->wait, before_->event, onStopEvent, nullptr, INFINITE, WT_EXECUTEDEFAULT);
}

StopSignals::~StopSignals() {
  if (before_->wait) ::UnregisterWaitEx(before_->wait, INVALID_HANDLE_VALUE);
  if (before_->event) ::CloseHandle(before_->event);
  ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

int StopSignals::pending() { return gPending.load(); }

std::string StopSignals::describe(int request) {
  switch (request) {
    case SIGINT: return "Ctrl-C";
    case SIGBREAK: return "Ctrl-Break";
    case SIGTERM: return "a stop request (the console closed, or the parent asked)";
    default: return "signal " + std::to_string(request);
  }
}

void StopSignals::endBy(int) {
  // What a program ended by Ctrl-C reports on Windows.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace platform
