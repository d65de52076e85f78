// `dbupdate run --targets` with many databases at the scripted SQL Server
// endpoint, as a whole process, with --jobs 1, 2 and 4 in turn (one round
// runs each once, so that a change in the machine's load falls on all
// alike). Every run updates fresh databases from 260200 to the newest build
// through FreeTDS. Prints per --jobs the median wall time, the median of the
// ratios to --jobs 1 of the same round, and the children's peak memory
// (median and largest, from the summary's peakKiB).
//
// With --closed-port the targets name a port nothing listens on, so that
// each child ends at once and the run's own work shows: it prints the run's
// processor time per target and its peak memory (the summary's cpuSeconds
// and peakKiB), per count of targets given (e.g. --targets 100,10000).
//
//   fleet_bench [--targets N[,N...]] [--rounds N] [--jobs 1,2,4] [--closed-port] [--dbupdate PATH]
//               [--endpoint PATH]
//               (default: 100 targets, 3 rounds, the programs of this build)
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Bench-Pw-1";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The endpoint program, serving every database named fleet* on a free port.
class Endpoint {
 public:
  explicit Endpoint(const std::string& program) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(program.c_str(), program.c_str(), "--password", kPassword, "--database", "fleet*", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') text += c;
    ::close(out[0]);
    if (text.rfind("port ", 0) != 0) throw std::runtime_error("the endpoint did not start: " + text);
    port_ = std::stoi(text.substr(5));
  }
  ~Endpoint() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Result {
  double wall = 0;
  std::vector<double> peakKiB;
  int exitCode = 0;
  double runCpu = 0, runPeakKiB = 0;  // the parent's own
};

// A loopback port nothing listens on.
int closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

Result runFleet(const std::string& dbupdate, const fs::path& dir, const fs::path& targets, int jobs) {
  const fs::path output = dir / ("out-" + targets.stem().string());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::setenv("DBUPDATE_PASSWORD", kPassword, 1);
    const std::string jobsText = std::to_string(jobs);
    ::execl(dbupdate.c_str(), dbupdate.c_str(), "run", "--targets", targets.c_str(), "--jobs", jobsText.c_str(),
            "--output", output.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(output / "summary.json");
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded()) {
    std::fprintf(stderr, "no summary in %s (exit code %d)\n", output.c_str(), r.exitCode);
    r.exitCode = -1;
    return r;
  }
  for (const auto& t : doc["targets"]) r.peakKiB.push_back(t["peakKiB"].get<double>());
  r.runCpu = doc.value("cpuSeconds", 0.0);
  r.runPeakKiB = doc.value("peakKiB", 0.0);
  // Kept for a look when a target was not up to date (not so at a closed port, where none is).
  if (r.exitCode == 0 || doc["counts"]["failed"] == doc["counts"]["targets"]) fs::remove_all(output);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int targets = 100, rounds = 3;
  std::vector<int> targetCounts;
  bool closed = false;
  std::vector<int> jobsList{1, 2, 4};
  std::string dbupdate = DBUPDATE, endpointProgram = SQLSERVER_ENDPOINT;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--closed-port") {
      closed = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) break;
    const std::string v = argv[i + 1];
    if (a == "--targets") {
      std::stringstream s(v);
      for (std::string n; std::getline(s, n, ',');) targetCounts.push_back(std::stoi(n));
      targets = targetCounts.front();
    }
    else if (a == "--rounds") rounds = std::stoi(v);
    else if (a == "--dbupdate") dbupdate = v;
    else if (a == "--endpoint") endpointProgram = v;
    else if (a == "--jobs") {
      jobsList.clear();
      std::stringstream s(v);
      for (std::string n; std::getline(s, n, ',');) jobsList.push_back(std::stoi(n));
    } else {
      std::fprintf(stderr, "fleet_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("fleet-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "daten");
  fs::create_directories(dir / "dok");
  std::ofstream(dir / "daten" / "daten.ini") << "[RELATIV]\nNGPATH=NG\n";

  if (closed) {
    // The run's own cost per target: every child fails to connect at once.
    if (targetCounts.empty()) targetCounts = {100, 10000};
    const int port = closedPort();
    std::printf("closed port: each child ends at once; the run's own processor time and memory\n");
    std::printf("%-9s %-8s %18s %18s %16s\n", "targets", "--jobs", "wall (median)", "run CPU per target",
                "run peak memory");
    for (int count : targetCounts)
      for (int jobs : jobsList) {
        std::vector<double> walls, cpus, peaks;
        for (int round = 0; round < rounds; ++round) {
          const fs::path file = dir / ("closed-" + std::to_string(count) + "-" + std::to_string(jobs) + ".conf");
          std::ofstream conf(file);
          conf << "installation-type = 0\nfrom = 260200\nlogin-timeout = 5\ndata-path = " << (dir / "daten").string()
               << "\n";
          for (int i = 0; i < count; ++i)
            conf << "[t" << i << "]\nconnection = Driver=FreeTDS;Server=127.0.0.1;Port=" << port << ";Database=t" << i
                 << ";UID=dbupdate\n";
          conf.close();
          const Result r = runFleet(dbupdate, dir, file, jobs);
          walls.push_back(r.wall);
          cpus.push_back(r.runCpu / count);
          peaks.push_back(r.runPeakKiB);
          std::fprintf(stderr, "%d targets, --jobs %d, round %d: %.2f s, run CPU %.3f s, run peak %.0f KiB\n", count,
                       jobs, round + 1, r.wall, r.runCpu, r.runPeakKiB);
        }
        std::printf("%-9d %-8d %16.2f s %15.3f ms %12.0f KiB\n", count, jobs, median(walls), median(cpus) * 1000,
                    median(peaks));
      }
    fs::remove_all(dir);
    return 0;
  }

  Endpoint endpoint(endpointProgram);
  std::map<int, std::vector<double>> walls, ratios, peaks;
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    double single = 0;
    for (int jobs : jobsList) {
      // Fresh databases for every run: the endpoint keeps what a run wrote.
      const std::string prefix = "fleet-r" + std::to_string(round) + "-j" + std::to_string(jobs);
      const fs::path file = dir / (prefix + ".conf");
      std::ofstream conf(file);
      conf << "installation-type = 0\nfrom = 260200\ndata-path = " << (dir / "daten").string()
           << "\ndocuments = " << (dir / "dok").string() << "/{office}/{year}\n";
      for (int i = 0; i < targets; ++i)
        conf << "[" << prefix << "-" << i << "]\nconnection = Driver=FreeTDS;Server=127.0.0.1;Port="
             << endpoint.port() << ";Database=" << prefix << "-" << i << ";UID=dbupdate\n";
      conf.close();
      const Result r = runFleet(dbupdate, dir, file, jobs);
      if (r.exitCode != 0) ++failures;
      walls[jobs].push_back(r.wall);
      if (jobs == jobsList.front()) single = r.wall;
      ratios[jobs].push_back(single > 0 ? r.wall / single : 0);
      peaks[jobs].insert(peaks[jobs].end(), r.peakKiB.begin(), r.peakKiB.end());
      std::fprintf(stderr, "round %d, --jobs %d: %.2f s%s\n", round + 1, jobs, r.wall,
                   r.exitCode == 0 ? "" : " (not every target up to date)");
    }
  }
  std::printf("%d targets, %d rounds, each target an update 260200 -> newest through FreeTDS\n", targets, rounds);
  std::printf("%-8s %12s %18s %22s %18s\n", "--jobs", "wall (med)", "ratio to --jobs 1", "child peak (median)",
              "child peak (max)");
  for (int jobs : jobsList) {
    const auto& p = peaks[jobs];
    std::printf("%-8d %10.2f s %18.2f %18.0f KiB %14.0f KiB\n", jobs, median(walls[jobs]), median(ratios[jobs]),
                median(p), p.empty() ? 0 : *std::max_element(p.begin(), p.end()));
  }
  if (!failures) fs::remove_all(dir);
  if (failures) std::printf("%d runs left a target not up to date\n", failures);
  return failures ? 1 : 0;
}
