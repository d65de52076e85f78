/*
 * Starts a child with posix_spawn. The child reads /dev/null, writes stdout and stderr to one
 * owner-only file, and gets listed descriptors at chosen numbers. It also starts with an empty
 * signal mask, default dispositions and its own process group. poll and wait collect the exit
 * through wait4, which also gives peak memory. Once the child is reaped, id_ becomes 0 and later
 * calls on the Process do nothing. Also reports this process's CPU time and memory, its usable
 * processors and signal names.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace platform {

Process::Process(Process&& other) noexcept
    : id_(other.id_), handle_(other.handle_), endedHere_(other.endedHere_) {
  // A moved-from Process gets id 0, so poll, requestStop and end do nothing on it.
  other.id_ = 0;
  other.handle_ = nullptr;
}

Process& Process::operator=(Process&& other) noexcept {
  std::swap(id_, other.id_);
  std::swap(handle_, other.handle_);
  std::swap(endedHere_, other.endedHere_);
  return *this;
}

Process::~Process() = default;

Process Process::start(const ChildSpec& spec) {
  const std::string program = spec.program.string();
  // argv[0] is the program path. The pointers refer to `program` and `spec`, which live through
  // the spawn.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : spec.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // Only spec.environment reaches the child; this process's own environment is not passed on.
  for (const auto& e : spec.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string output = spec.output.string();
  ::posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  // The inherited descriptors are placed after stdin and stdout are opened. Then stderr is made a
  // copy of stdout, so both go to the output file. dup2 leaves the new number without
  // close-on-exec, so the originals at 16 or above stay out of the child.
  for (const auto& [from, to] : spec.inherit) ::posix_spawn_file_actions_adddup2(&files, from, to);
  ::posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // Own process group: a Ctrl-C on the terminal reaches the parent only, which lets the child end.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, defaults;
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::sigemptyset(&defaults);
  // These six may be blocked or handled in this process; the child starts with all of them at
  // their defaults.
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaddset(&defaults, s);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&files);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno.
  if (error != 0) throw std::system_error(error, std::generic_category());
  Process p;
  p.id_ = pid;
  return p;
}

namespace {

ExitStatus statusOf(int waitStatus, const rusage& usage) {
  ExitStatus s;
  // A normal exit sets code, and death by a signal sets signal.
  if (WIFEXITED(waitStatus)) s.code = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) s.signal = WTERMSIG(waitStatus);
  s.peakKiB = static_cast<std::uint64_t>(usage.ru_maxrss);
  return s;
}

}  // namespace

std::optional<ExitStatus> Process::poll() {
  if (id_ <= 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  // Returns nullopt while the child still runs (wait4 gives 0) or on an error. Only reaping this
  // pid clears id_.
  if (::wait4(static_cast<pid_t>(id_), &status, WNOHANG, &usage) != id_) return std::nullopt;
  id_ = 0;
  return statusOf(status, usage);
}

ExitStatus Process::wait() {
  int status = 0;
  rusage usage{};
  // EINTR is retried. Any other error throws and leaves id_ as it was.
  while (::wait4(static_cast<pid_t>(id_), &status, 0, &usage) < 0)
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait");
  id_ = 0;
  return statusOf(status, usage);
}

void Process::requestStop() {
  if (id_ > 0) ::kill(static_cast<pid_t>(id_), SIGTERM);
}

void Process::end() {
  // The negative pid sends SIGKILL to the child's whole group, including its own children.
  if (id_ > 0) ::kill(-static_cast<pid_t>(id_), SIGKILL);
}

OwnUsage ownUsage() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  // User plus system CPU time in seconds: 1 s and 500000 µs give 1.5.
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<std::uint64_t>(usage.ru_maxrss)};
}

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on. If that is unavailable, it uses
  // hardware_concurrency, but never less than 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string signalText(int signal) {
  const char* name = ::strsignal(signal);
  return name ? name : "";
}

}  // namespace platform
