#include "platform/ParentWatch.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>

namespace platform {

std::wstring stopEventName(unsigned long processId);  // StopSignals.cpp

namespace {

constexpr double kKillAfterSeconds = 5;

// As the parent's Process::requestStop asks: the first stops at the next step, the second ends.
void requestOwnStop() {
  if (HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, stopEventName(::GetCurrentProcessId()).c_str())) {
    ::SetEvent(event);
    ::CloseHandle(event);
  }
}

void watch(HANDLE parent, double grace) {
  if (parent) {
    ::WaitForSingleObject(parent, INFINITE);
    ::CloseHandle(parent);
  }
  requestOwnStop();
  ::Sleep(static_cast<DWORD>(grace * 1000));
  requestOwnStop();
  ::Sleep(static_cast<DWORD>(std::min(grace, kKillAfterSeconds) * 1000));
  ::TerminateProcess(::GetCurrentProcess(), 1);
}

}  // namespace

void watchParent(long long parentId, double graceSeconds) {
  // A parent that cannot be opened is gone already (its id may be another's by now).
  HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parentId));
  std::thread(&watch, parent, graceSeconds).detach();
}

}  // namespace platform
