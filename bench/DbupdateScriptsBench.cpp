// `dbupdate scripts --file` and `scripts --check` on large scripts as a user
// runs them, beside a memchr line count of the same file: both whole
// processes, started by this program in turn (line count, dbupdate, line
// count, ...), the file in the page cache. Prints the median wall time of
// each, the medians of the paired ratios of wall and of CPU time, and
// dbupdate's peak memory beside the file's size plus its largest batch.
//
// The scripts: one in the style of the embedded migration scripts (Windows-
// 1252, and its UTF-8 form), and one of long data lines with umlauts (UTF-8,
// and its Windows-1252 form), with and without a tab before each statement.
//
//   dbupdate_bench [--mib N] [--data-mib N] [--runs N] [--dbupdate PATH]
//                  (default: a 200 MiB migration script, 100 MiB data scripts, 5 pairs,
//                  the dbupdate of this build)
//   dbupdate_bench --help
//
// The scripts are written to a folder of their own under $TMPDIR, several
// hundred MB at the default sizes; it is removed on every way out: the end,
// an error, standard output that cannot be written (`| head -1`: SIGPIPE is
// ignored, so the closed pipe is a write error at the next line; once the
// folder is gone the bench ends by SIGPIPE, as a program in a pipe does),
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (the run in progress is ended; the
// bench then ends by the same signal).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/Codepage.h"
#include "bench/ScriptText.h"
#include "scripts/ScriptSplitter.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsageLine = "usage: dbupdate_bench [--mib N] [--data-mib N] [--runs N] [--dbupdate PATH]\n";
constexpr const char* kUsage =
    "\n"
    "Times dbupdate scripts --file and scripts --check as whole processes, each in turn\n"
    "with a memchr line count of the same file, on generated scripts in a folder under\n"
    "$TMPDIR that is removed at the end.\n"
    "\n"
    "  --mib N         size of the migration script in MiB (default 200)\n"
    "  --data-mib N    size of the data scripts in MiB (default 100)\n"
    "  --runs N        pairs of runs per measurement (default 5)\n"
    "  --dbupdate PATH the dbupdate to time (default: the one of this build)\n"
    "  --help          print this and run nothing\n";

// The signal that asked the bench to stop, 0 while none did.
volatile std::sig_atomic_t gStop = 0;

extern "C" void onStopSignal(int signal) { gStop = signal; }

// Thrown where a stop signal is noticed, so that the folder is removed on
// the way out.
struct Stopped {
  int signal;
};

void stopIfAsked() {
  if (gStop != 0) throw Stopped{gStop};
}

// Standard output could not be written; `error` is the errno.
struct OutputLost {
  int error;
};

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw OutputLost{errno};
}

// The folder of the generated scripts; removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "dbupdate-bench-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error(name + ": " + std::strerror(errno));
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) std::fprintf(stderr, "dbupdate_bench: %s: %s\n", path_.c_str(), ec.message().c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The baseline: what `wc -l` does, a read() loop and memchr.
int countLines(const char* file) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  std::vector<char> buffer(1 << 20);
  std::size_t lines = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    const char* p = buffer.data();
    const char* const end = p + n;
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(lf) + 1;
    }
  }
  ::close(fd);
  std::printf("%zu\n", lines);
  return 0;
}

struct Run {
  double wall = 0;   // seconds
  double cpu = 0;    // user + system seconds
  long peakKiB = 0;  // largest resident set
};

// Runs the command with standard output and error to /dev/null. A stop
// signal ends the command and throws Stopped.
Run run(const std::vector<std::string>& command) {
  stopIfAsked();
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // an ignored signal stays ignored across exec
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) != pid) {
    if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    if (gStop != 0) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) != pid && errno == EINTR) {
      }
      throw Stopped{gStop};
    }
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(command[0] + " " + command[1] + " failed with status " + std::to_string(status));
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {std::chrono::duration<double>(end - start).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime),
          usage.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Compares one dbupdate command with the line count, pair by pair.
void compare(const char* title, const std::vector<std::string>& dbupdate, const std::string& file,
             int pairs, long baselineKiB, std::size_t largestBatch) {
  const std::size_t bytes = fs::file_size(file);
  const std::vector<std::string> lineCount{selfPath(), "--count-lines", file};
  run(lineCount);
  run(dbupdate);  // warm-up
  std::vector<double> countWall, dbWall, dbCpu, ratio, cpuRatio;
  long peak = 0;
  for (int i = 0; i < pairs; ++i) {
    const Run c = run(lineCount), d = run(dbupdate);
    countWall.push_back(c.wall);
    dbWall.push_back(d.wall);
    dbCpu.push_back(d.cpu);
    ratio.push_back(d.wall / c.wall);
    cpuRatio.push_back(d.cpu / c.cpu);
    peak = std::max(peak, d.peakKiB);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  const double bound = static_cast<double>(bytes + largestBatch) / 1024.0;
  say("%-34s %7.1f ms %6.0f MB/s   line count %6.1f ms   ratio %5.2f (min %.2f, max %.2f)   "
              "cpu %6.1f ms, ratio %5.2f\n",
              title, median(dbWall) * 1e3, mb / median(dbWall), median(countWall) * 1e3, median(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
              median(dbCpu) * 1e3, median(cpuRatio));
  say("%-34s peak memory %ld KiB, %ld KiB above the start's %ld KiB; file + largest batch %.0f KiB: %s\n",
              "", peak, peak - baselineKiB, baselineKiB, bound,
              static_cast<double>(peak - baselineKiB) <= bound ? "within" : "ABOVE");
}

std::size_t largestBatch(const std::string& text, dbu::script::TextEncoding encoding) {
  std::size_t largest = 0;
  dbu::script::split(text, [&](std::string_view s) { largest = std::max(largest, s.size()); }, encoding);
  return largest;
}

void write(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file);
  stopIfAsked();
}

struct Options {
  std::size_t mib = 200, dataMib = 100;
  int pairs = 5;
  std::string dbupdate = DBUPDATE;
};

// A whole number of at least 1, or nothing.
std::optional<std::size_t> count(const char* text) {
  if (*text < '0' || *text > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0 || n == 0 || n > (1u << 20)) return std::nullopt;
  return static_cast<std::size_t>(n);
}

// False with a message for an option it does not know or a bad value.
bool parse(int argc, char** argv, Options& o, bool& help, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      help = true;
      return true;
    }
    if (option != "--mib" && option != "--data-mib" && option != "--runs" && option != "--dbupdate") {
      error = "unknown option " + option;
      return false;
    }
    if (i + 1 == argc) {
      error = option + " needs a value";
      return false;
    }
    const char* value = argv[++i];
    if (option == "--dbupdate") {
      o.dbupdate = value;
      continue;
    }
    const auto n = count(value);
    if (!n || (option == "--runs" && *n > 1000)) {
      error = option + ": not a count: " + value;
      return false;
    }
    if (option == "--mib") o.mib = *n;
    else if (option == "--data-mib") o.dataMib = *n;
    else o.pairs = static_cast<int>(*n);
  }
  return true;
}

// Writes the scripts into `dir` and times every command on them.
void runBench(const Options& o, const fs::path& dir) {
  using dbu::script::TextEncoding;
  const std::size_t mib = o.mib, dataMib = o.dataMib;
  const int pairs = o.pairs;
  const std::string& dbupdate = o.dbupdate;
  auto path = [&](const char* name) { return (dir / name).string(); };
  const std::string cp1252 = path("big.sql"), utf8 = path("big-utf8.sql"), tiny = path("tiny.sql");
  const std::string data = path("data-utf8.sql"), data1252 = path("data-1252.sql"), dataTabs = path("data-tabs.sql"),
                    dataTabs1252 = path("data-tabs-1252.sql");
  std::size_t largest = 0, largestUtf8 = 0, largestData = 0, largestDataTabs = 0;
  {
    const std::string text = bench::scriptOfSize(mib << 20);
    largest = largestBatch(text, TextEncoding::Windows1252);
    write(cp1252, text);
    const std::string converted = automation::cp1252ToUtf8(text);
    largestUtf8 = largestBatch(converted, TextEncoding::Utf8);
    write(utf8, converted);
    write(tiny, "SELECT 1\r\n");
  }
  for (const bool tabs : {false, true}) {
    const std::string text = bench::dataScriptOfSize(dataMib << 20, tabs);
    (tabs ? largestDataTabs : largestData) = largestBatch(text, TextEncoding::Utf8);
    write(tabs ? dataTabs : data, text);
    write(tabs ? dataTabs1252 : data1252, automation::utf8ToCp1252(text));
  }
  const long baseline = run({dbupdate, "scripts", "--file", tiny}).peakKiB;
  say("migration script %zu MiB (Windows-1252), data scripts %zu MiB (UTF-8), CR LF; %d pairs of runs, "
      "standard output to /dev/null\n",
      mib, dataMib, pairs);
  compare("scripts --file", {dbupdate, "scripts", "--file", cp1252}, cp1252, pairs, baseline, largest);
  compare("scripts --file --json", {dbupdate, "scripts", "--file", cp1252, "--json"}, cp1252, pairs, baseline,
          largest);
  compare("scripts --file, UTF-8", {dbupdate, "scripts", "--file", utf8, "--encoding", "utf-8"}, utf8, pairs,
          baseline, largestUtf8);
  compare("data, UTF-8", {dbupdate, "scripts", "--file", data, "--encoding", "utf-8"}, data, pairs, baseline,
          largestData);
  compare("data, UTF-8, --json", {dbupdate, "scripts", "--file", data, "--encoding", "utf-8", "--json"}, data,
          pairs, baseline, largestData);
  compare("data, Windows-1252", {dbupdate, "scripts", "--file", data1252}, data1252, pairs, baseline,
          largestData);
  // A UTF-8 file read as Windows-1252 (no --encoding): each umlaut is two
  // high bytes to convert, and the file is validated whole for the hint.
  compare("data, UTF-8 read as Windows-1252", {dbupdate, "scripts", "--file", data}, data, pairs, baseline,
          largestData);
  compare("data with tabs, UTF-8", {dbupdate, "scripts", "--file", dataTabs, "--encoding", "utf-8"}, dataTabs,
          pairs, baseline, largestDataTabs);
  compare("data with tabs, Windows-1252", {dbupdate, "scripts", "--file", dataTabs1252}, dataTabs1252, pairs,
          baseline, largestDataTabs);
  compare("scripts --check", {dbupdate, "scripts", "--check", "--file", cp1252}, cp1252, pairs, baseline, 0);
  compare("scripts --check, data, UTF-8", {dbupdate, "scripts", "--check", "--file", data, "--encoding", "utf-8"},
          data, pairs, baseline, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--count-lines") == 0) return countLines(argv[2]);
  Options options;
  bool help = false;
  std::string error;
  if (!parse(argc, argv, options, help, error)) {
    std::fprintf(stderr, "dbupdate_bench: %s\n%s", error.c_str(), kUsageLine);
    return 2;
  }
  if (help) {
    std::fputs(kUsageLine, stdout);
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Without SA_RESTART, so that a signal ends the wait for a run.
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &stop, nullptr);
  // A closed standard output is an error of the next write, not the end.
  ::signal(SIGPIPE, SIG_IGN);

  int status = 0, signal = 0;
  try {
    const TempFolder dir;
    try {
      runBench(options, dir.path());
    } catch (const Stopped& s) {
      signal = s.signal;
    } catch (const OutputLost& lost) {
      if (lost.error == EPIPE) {
        signal = SIGPIPE;
      } else {
        std::fprintf(stderr, "dbupdate_bench: standard output: %s\n", std::strerror(lost.error));
        status = 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbupdate_bench: %s\n", e.what());
    status = 1;
  }
  if (signal == 0) signal = gStop;
  if (signal != 0) {
    // Ends as the signal would have ended it, now that the folder is gone.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
  return status;
}
