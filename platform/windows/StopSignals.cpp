#include "platform/StopSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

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

}  // namespace

struct StopSignals::Before {};

StopSignals::StopSignals() : before_(std::make_unique<Before>()) {
  gPending.store(0);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() { ::SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

int StopSignals::pending() { return gPending.load(); }

std::string StopSignals::describe(int request) {
  switch (request) {
    case SIGINT: return "Ctrl-C";
    case SIGBREAK: return "Ctrl-Break";
    case SIGTERM: return "closing the console";
    default: return "signal " + std::to_string(request);
  }
}

void StopSignals::endBy(int) {
  // What a program ended by Ctrl-C reports on Windows.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace platform
