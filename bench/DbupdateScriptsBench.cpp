// `dbupdate scripts --file` on a large script as a user runs it, beside a
// memchr line count of the same file: both whole processes, started by this
// program in turn (line count, dbupdate, line count, ...), the file in the
// page cache. Prints the median wall time of each, the median of the paired
// ratios, and dbupdate's peak memory beside the file's size plus its largest
// batch.
//
//   dbupdate_bench [--mib N] [--runs N]     (default: a 200 MiB script, 5 pairs)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/Codepage.h"
#include "bench/ScriptText.h"
#include "scripts/ScriptSplitter.h"

namespace {

namespace fs = std::filesystem;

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

// Runs the command with standard output to /dev/null.
Run run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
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
             std::size_t bytes, int pairs, long baselineKiB, std::size_t largestBatch) {
  const std::vector<std::string> lineCount{selfPath(), "--count-lines", file};
  run(lineCount);
  run(dbupdate);  // warm-up
  std::vector<double> countWall, dbWall, dbCpu, ratio;
  long peak = 0;
  for (int i = 0; i < pairs; ++i) {
    const Run c = run(lineCount), d = run(dbupdate);
    countWall.push_back(c.wall);
    dbWall.push_back(d.wall);
    dbCpu.push_back(d.cpu);
    ratio.push_back(d.wall / c.wall);
    peak = std::max(peak, d.peakKiB);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  const double bound = static_cast<double>(bytes + largestBatch) / 1024.0;
  std::printf("%-26s %9.1f ms %7.0f MB/s   line count %6.1f ms %7.0f MB/s   ratio %5.2f (min %.2f, max %.2f)\n",
              title, median(dbWall) * 1e3, mb / median(dbWall), median(countWall) * 1e3, mb / median(countWall),
              median(ratio), *std::min_element(ratio.begin(), ratio.end()),
              *std::max_element(ratio.begin(), ratio.end()));
  std::printf("%-26s cpu %.1f ms; peak memory %ld KiB, %ld KiB above the start's %ld KiB; file + largest batch %.0f KiB: %s\n",
              "", median(dbCpu) * 1e3, peak, peak - baselineKiB, baselineKiB, bound,
              static_cast<double>(peak - baselineKiB) <= bound ? "within" : "ABOVE");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--count-lines") == 0) return countLines(argv[2]);
  std::size_t mib = 200;
  int pairs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--runs") == 0) pairs = std::atoi(argv[i + 1]);
  }
  const fs::path dir = fs::temp_directory_path() / ("dbupdate-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string cp1252 = (dir / "big.sql").string(), utf8 = (dir / "big-utf8.sql").string(),
                    tiny = (dir / "tiny.sql").string();
  std::size_t bytes = 0, largest = 0, largestUtf8 = 0;
  {
    const std::string text = bench::scriptOfSize(mib << 20);
    bytes = text.size();
    dbu::script::split(text, [&](std::string_view s) { largest = std::max(largest, s.size()); },
                       dbu::script::TextEncoding::Windows1252);
    std::ofstream(cp1252, std::ios::binary) << text;
    const std::string converted = automation::cp1252ToUtf8(text);
    dbu::script::split(converted, [&](std::string_view s) { largestUtf8 = std::max(largestUtf8, s.size()); });
    std::ofstream(utf8, std::ios::binary) << converted;
    std::ofstream(tiny, std::ios::binary) << "SELECT 1\r\n";
  }
  const std::string dbupdate = DBUPDATE;
  const long baseline = run({dbupdate, "scripts", "--file", tiny}).peakKiB;
  std::printf("%zu bytes (%zu MiB), CR LF, Windows-1252; %d pairs of runs, standard output to /dev/null\n", bytes,
              mib, pairs);
  int status = 0;
  try {
    compare("scripts --file", {dbupdate, "scripts", "--file", cp1252}, cp1252, bytes, pairs, baseline, largest);
    compare("scripts --file --json", {dbupdate, "scripts", "--file", cp1252, "--json"}, cp1252, bytes, pairs,
            baseline, largest);
    compare("scripts --file, UTF-8", {dbupdate, "scripts", "--file", utf8, "--encoding", "utf-8"}, utf8,
            fs::file_size(utf8), pairs, baseline, largestUtf8);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbupdate_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
