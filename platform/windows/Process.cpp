/*
 * Starts, watches, stops and ends child processes. start opens the child's output file and NUL as
 * input, lets the child inherit only those and spec.handles, starts it suspended, puts it in the
 * one job that ends every child when this process ends, and then resumes it. poll and wait turn
 * its exit into an ExitStatus, reporting a Ctrl-C exit and an exit caused by end() as POSIX signal
 * numbers, and let go of the handle. requestStop asks through a named event or Ctrl-Break, while
 * end kills at once. ownUsage and usableProcessors report on this process.
 */
#include "platform/Process.h"

#include <windows.h>

#include <cstdint>
#include <psapi.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/WindowsCommandLine.h"
#include "platform/windows/WideText.h"

namespace platform {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

// One job for all children, closed (and so every child ended) when this
// process ends, however it ends.
HANDLE childrenJob() {
  // Made once on first use; if making it throws, the next call tries again.
  static HANDLE job = [] {
    HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
    if (!made) fail("CreateJobObjectW");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The job's handle is never closed here, so KILL_ON_JOB_CLOSE acts when this process ends.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits))
      fail("SetInformationJobObject");
    return made;
  }();
  return job;
}

// The environment block: "NAME=value\0" each, then one more \0.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const auto& e : entries) block += windows::wide(e) + L'\0';
  // An empty list still needs an empty string before the final terminator, giving two nulls; "A=1"
  // gives "A=1\0\0".
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace

Process::Process(Process&& other) noexcept
    : id_(other.id_), handle_(other.handle_), endedHere_(other.endedHere_) {
  other.id_ = 0;
  other.handle_ = nullptr;
  other.endedHere_ = false;
}

Process& Process::operator=(Process&& other) noexcept {
  std::swap(id_, other.id_);
  std::swap(handle_, other.handle_);
  std::swap(endedHere_, other.endedHere_);
  return *this;
}

Process::~Process() {
  if (handle_) ::CloseHandle(handle_);
}

Process Process::start(const ChildSpec& spec) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Owner-only by the folder's access list; never through a link (reparse point).
  HANDLE output = ::CreateFileW(spec.output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
  if (output == INVALID_HANDLE_VALUE) fail("CreateFileW");
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                               0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    ::CloseHandle(output);
    fail("CreateFileW NUL");
  }
  // Only these handles are inherited.
  std::vector<HANDLE> handles{input, output};
  // Such as a ChildPipe's writing end, added by inheritInto.
  for (long long h : spec.handles) handles.push_back(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h)));
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  ::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                              handles.size() * sizeof(HANDLE), nullptr,
                              nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = output;
  startup.lpAttributeList = attributes;

  std::wstring line = windows::wide(windowsCommandLine(spec.program.string(), spec.arguments));
  std::wstring environment = environmentBlock(spec.environment);
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so that nothing it starts escapes it.
  const BOOL made = ::CreateProcessW(
      spec.program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
      environment.data(), nullptr, &startup.StartupInfo, &info);
  // Taken before the cleanup calls below can overwrite it.
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  ::CloseHandle(input);
  ::CloseHandle(output);
  // The block is wiped once the child has been made, whether or not that succeeded.
  std::fill(environment.begin(), environment.end(), L'\0');
  if (!made) throw std::system_error(static_cast<int>(error), std::system_category(), "CreateProcessW");
  // On failure the child is ended before any of its code has run.
  if (!::AssignProcessToJobObject(childrenJob(), info.hProcess)) {
    const DWORD jobError = ::GetLastError();
    ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    throw std::system_error(static_cast<int>(jobError), std::system_category(), "AssignProcessToJobObject");
  }
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  Process p;
  p.id_ = info.dwProcessId;
  p.handle_ = info.hProcess;
  return p;
}

namespace {

// Windows has no signals; a child's ends that stand for them are told as the
// POSIX signals of the same meaning, so that a summary reads alike on both.
constexpr int kStopSignal = 15;  // SIGTERM: it ended on a stop request (Ctrl-C, Ctrl-Break, the stop event)
constexpr int kKillSignal = 9;   // SIGKILL: ended at once by its parent
// 137, the shell's code for a kill, is the exit code end() gives.
constexpr UINT kEndedAtOnce = 128 + kKillSignal;

ExitStatus statusOf(HANDLE process, bool endedHere) {
  ExitStatus s;
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  // An exit code of 137 counts as a kill only after end() here; otherwise it is reported as a
  // plain code.
  if (code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) s.signal = kStopSignal;
  else if (endedHere && code == kEndedAtOnce) s.signal = kKillSignal;
  else s.code = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  // Bytes to KiB: 10485760 gives 10240.
  if (::GetProcessMemoryInfo(process, &memory, sizeof memory)) s.peakKiB = memory.PeakWorkingSetSize / 1024;
  return s;
}

}  // namespace

std::optional<ExitStatus> Process::poll() {
  // None while the child runs or after its status was taken: the handle is closed and cleared
  // here, so a status is given once.
  if (!handle_ || ::WaitForSingleObject(handle_, 0) != WAIT_OBJECT_0) return std::nullopt;
  ExitStatus s = statusOf(handle_, endedHere_);
  ::CloseHandle(handle_);
  handle_ = nullptr;
  id_ = 0;
  endedHere_ = false;
  return s;
}

ExitStatus Process::wait() {
  if (::WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0) fail("WaitForSingleObject");
  // The process has ended, so poll always gives a status here.
  return *poll();
}

std::wstring stopEventName(unsigned long processId);  // StopSignals.cpp

void Process::requestStop() {
  // The id is 0 once the status is taken, so nothing is sent to a process that may reuse it.
  if (id_ <= 0) return;
  if (HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, stopEventName(static_cast<DWORD>(id_)).c_str())) {
    ::SetEvent(event);
    ::CloseHandle(event);
    return;
  }
  // A child that does not listen for the event: Ctrl-Break to its process group, which it leads.
  ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(id_));
}

void Process::end() {
  // endedHere_ is set only when TerminateProcess succeeds, so statusOf reports a kill only for an
  // ending from here.
  if (id_ > 0 && handle_ && ::TerminateProcess(static_cast<HANDLE>(handle_), kEndedAtOnce)) endedHere_ = true;
}

OwnUsage ownUsage() {
  OwnUsage usage;
  FILETIME created, ended, kernel, user;
  if (::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) {
    const auto seconds = [](const FILETIME& t) {
      // FILETIME counts 100-nanosecond units, 10^7 a second: 25000000 gives 2.5 s.
      return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    usage.cpuSeconds = seconds(kernel) + seconds(user);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) usage.peakKiB = memory.PeakWorkingSetSize / 1024;
  return usage;
}

unsigned usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Counts the mask's set bits, clearing the lowest each step: 0b1011 gives 3.
    for (; process; process &= process - 1) ++n;
    return n;
  }
  // Without a usable mask, the hardware's count, at least 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string signalText(int signal) {
  if (signal == kStopSignal) return "a stop request";
  if (signal == kKillSignal) return "ended at once";
  // Any other number gives an empty text.
  return {};
}

}  // namespace platform
