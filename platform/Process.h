// Process: a child program started with an argument list, its standard output
// and error into one file, standard input empty. The child runs in a process
// group of its own (POSIX) or a new process group inside a job object
// (Windows), so a Ctrl-C on the terminal reaches the parent only, which
// decides what the children get (requestStop). On Windows the job is closed
// with the parent, so no child outlives it.
//
// Not copyable; moving hands the child over. The destructor neither waits
// for nor ends the child.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// How a child ended: its exit code, or the signal that ended it (POSIX only).
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  std::uint64_t peakKiB = 0;  // the most memory it held, 0 where unknown

  static ExitStatus exited(int code) { return {code, std::nullopt, 0}; }
  static ExitStatus endedBySignal(int signal) { return {std::nullopt, signal, 0}; }
};

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program name
  // The whole environment, "NAME=value" each.
  std::vector<std::string> environment;
  // Standard output and error, created owner-only and truncated; never through a link.
  std::filesystem::path output;
  // Open descriptors the child keeps at the given numbers (POSIX; ignored on Windows).
  std::vector<std::pair<int, int>> inherit;
  // Inheritable handles the child keeps (Windows; ignored on POSIX).
  std::vector<long long> handles;
};

class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Starts the child. Raises std::system_error when it cannot be started.
  static Process start(const ChildSpec& spec);

  // The child's exit, once it has ended; nothing while it runs. After it has
  // been returned once the process is gone.
  std::optional<ExitStatus> poll();
  // Waits until the child has ended.
  ExitStatus wait();

  // Asks the child to stop at its next step: SIGTERM (POSIX), Ctrl-Break to
  // its process group (Windows).
  void requestStop();

  // Ends the child at once, with what it started: SIGKILL to its process
  // group (POSIX), TerminateProcess (Windows).
  void end();

  long long id() const { return id_; }
  bool running() const { return id_ > 0; }

 private:
  long long id_ = 0;
  void* handle_ = nullptr;  // the process handle (Windows)
  bool endedHere_ = false;  // end() ended it (Windows: its exit code alone cannot tell)
};

// This process's own processor seconds (user and system) and its peak memory.
struct OwnUsage {
  double cpuSeconds = 0;
  std::uint64_t peakKiB = 0;
};
OwnUsage ownUsage();

// The processors this process may run on (its affinity), at least 1.
unsigned usableProcessors();

// The operating system's text for a signal number ("Terminated"); empty where
// none. On Windows a child's exit on a stop request reads as signal 15 and
// its end by Process::end() as signal 9.
std::string signalText(int signal);

}  // namespace platform
