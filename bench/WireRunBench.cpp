// The whole update 260200 to the newest build through FreeTDS's driver
// against the scripted SQL Server endpoint (in this process, on loopback),
// beside as many bare round trips (SELECT 1 through the same driver and
// endpoint, one connection) and beside the dry run over the scripted session.
//
// What our side costs per statement is (run - bare round trips) / statements,
// statements being the batches the update sends; the ratio run / bare round
// trips says how much the client adds to the wire (goal: at most 1.5). Both
// include the endpoint's own work per batch, which for the update (matching
// the scenario's rules) is somewhat more than for SELECT 1. The summary at
// the end pairs the two in turn and gives medians, of the wall time and of
// the client thread's processor time (user, and user + system).
//
// Then the same as whole processes, which is how the goals are set: `dbupdate
// run --quiet` (and with --log and --trace, as a fleet's child runs) on a
// fresh database, each beside bare_round_trips, a C loop of as many SELECT 1
// through unixODBC and FreeTDS, both against the endpoint in this process;
// the children's processor time comes from wait4. Goals: user time at most
// 2x the loop's (2.5x with the outputs), user + system at most 1.2x.
//
//   wire_bench [benchmark options] [--dbupdate PATH]   (PATH: another build's dbupdate)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "framework/commands/RunCommand.h"
#include "framework/inputs/Scenario.h"
#include "framework/outputs/RunOutputs.h"
#include "suite/OdbcSession.h"
#include "suite/ScriptedSession.h"
#include "suite/SqlServerText.h"
#include "support/endpoint/SqlServerEndpoint.h"

namespace {

constexpr const char* kPassword = "Bench-1";

struct Wire {
  Wire() {
    // A real data folder with the scenario's daten.ini, for both sessions.
    std::filesystem::create_directories(dataPath);
    std::ofstream(dataPath / "daten.ini") << "[RELATIV]\nNGPATH=NG\n";
    scenario = framework::parseScenario(framework::defaultScenarioText(), "<default scenario>");
    server.addDatabaseFamily("Bench", scenario);
    endpoint::StatementReply one;
    one.result = endpoint::ResultSet{{{"", endpoint::Column::Type::Int}}, {{automation::Variant(1)}}};
    one.rowCount = 1;
    server.addDatabase("Bare", scenario)->answerWith("SELECT 1", {one});
  }
  suite::OdbcSession::Options options(const std::string& database) const {
    suite::OdbcSession::Options o;
    o.connection = "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(server.port()) +
                   ";Database=" + database + ";UID=dbupdate";
    o.password = kPassword;
    o.dataPath = dataPath.string();
    return o;
  }
  ~Wire() { std::filesystem::remove_all(dataPath); }
  std::filesystem::path dataPath =
      std::filesystem::temp_directory_path() / ("wire-bench-" + std::to_string(::getpid()));
  framework::Scenario scenario;
  endpoint::SqlServerEndpoint server{{"dbupdate", kPassword}};
  int next = 0;
};

Wire& wire() {
  static Wire w;
  return w;
}

std::ostream& nowhere() {
  static std::ostream out(nullptr);
  return out;
}

// Problem reports (no documents folder) go to standard error; not while measuring.
struct Quiet {
  Quiet() : saved(std::cerr.rdbuf(nullptr)) {}
  ~Quiet() { std::cerr.rdbuf(saved); }
  std::streambuf* saved;
};

// `run`'s update over an open session, with nothing written anywhere.
void runUpdateOver(std::shared_ptr<host::DBUSession> session, std::shared_ptr<suite::CallLog> log) {
  framework::RunOutputs outputs("", "", *log);
  framework::InstallationSettings settings;
  settings.installationType = {0, "bench"};
  settings.documents = {suite::DocumentFolderLayout(wire().dataPath.string() + "/{office}/{year}"), "bench"};
  framework::UpdateRun::Setup setup;
  setup.command = "run";
  setup.dryRun = false;
  setup.library = DBU_COMPONENT_FILE;
  setup.installationRegistry.clear();
  framework::UpdateRun run(setup, settings.suiteConfig(), log, outputs, nowhere(), nowhere());
  Quiet quiet;
  framework::runUpdate(framework::RunOptions{}, settings, std::move(session), run);
}

// One whole update against a database of its own; its batches.
std::size_t updateThroughFreeTds() {
  Wire& w = wire();
  const std::string name = "Bench" + std::to_string(w.next++);
  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  runUpdateOver(std::make_shared<suite::OdbcSession>(w.options(name), log), log);
  return w.server.database(name)->batchCount();
}

std::size_t batchesPerUpdate() {
  static const std::size_t batches = updateThroughFreeTds();
  return batches;
}

void BM_UpdateThroughFreeTds(benchmark::State& state) {
  for (auto _ : state) updateThroughFreeTds();
  state.counters["statements"] = static_cast<double>(batchesPerUpdate());
}
BENCHMARK(BM_UpdateThroughFreeTds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::size_t bareRoundTrips(std::size_t n);

void BM_BareRoundTrips(benchmark::State& state) {
  const std::size_t n = batchesPerUpdate();
  for (auto _ : state) bareRoundTrips(n);
  state.counters["statements"] = static_cast<double>(n);
}
BENCHMARK(BM_BareRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PlanOverTheScriptedSession(benchmark::State& state) {
  const framework::Scenario& scenario = wire().scenario;
  for (auto _ : state) {
    auto log = std::make_shared<suite::CallLog>();
    log->setKeepRecords(false);
    auto session = std::make_shared<suite::ScriptedSession>(log);
    session->setKeepTranscript(false);
    suite::SuiteConfig unused;
    framework::applyScenario(scenario, *session, unused);
    session->setDataPath(wire().dataPath.string());
    session->answerValue(suite::StatementMatch::exact(suite::sqlserver::updateLockQuery("QEVyDBU2602")), 0);
    session->answerValue(suite::StatementMatch::exact(suite::sqlserver::recordedVersionQuery()), scenario.from);
    runUpdateOver(session, log);
  }
}
BENCHMARK(BM_PlanOverTheScriptedSession)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t bareRoundTrips(std::size_t n) {
  suite::OdbcSession session(wire().options("Bare"));
  for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(session.GetValue("SELECT 1"));
  return n;
}

struct Cost {
  double wall = 0, user = 0, system = 0;
  double total() const { return user + system; }
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// The calling thread's own processor time: the endpoint's threads answer
// in the same process.
Cost costOf(const std::function<void()>& work) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_THREAD, &before);
  const auto start = std::chrono::steady_clock::now();
  work();
  Cost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::getrusage(RUSAGE_THREAD, &after);
  c.user = seconds(after.ru_utime) - seconds(before.ru_utime);
  c.system = seconds(after.ru_stime) - seconds(before.ru_stime);
  return c;
}

// A program run to its end with standard output to /dev/null; its processor time from wait4.
Cost processCost(const std::vector<std::string>& args, const char* passwordVariable) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::setenv(passwordVariable, kPassword, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Cost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.user = seconds(usage.ru_utime);
  c.system = seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << args.front() << " ended with status " << status << "\n";
    std::exit(1);
  }
  return c;
}

std::string& dbupdateProgram() {
  static std::string path = DBUPDATE;
  return path;
}

std::string connectionText(const std::string& database) {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(wire().server.port()) + ";Database=" + database +
         ";UID=dbupdate";
}

// `dbupdate run` on a fresh database; its batches.
std::pair<Cost, std::size_t> dbupdateRun(bool outputs) {
  Wire& w = wire();
  const std::string name = "Bench" + std::to_string(w.next++);
  const std::string dir = w.dataPath.string();
  std::vector<std::string> args{dbupdateProgram(), "run", "--connection", connectionText(name), "--installation-type", "0",
                                "--documents", dir + "/dok/{office}/{year}", "--data-path", dir, "--quiet"};
  if (outputs) args.insert(args.end(), {"--log", dir + "/update.log", "--trace", dir + "/trace.txt"});
  const Cost c = processCost(args, "DBUPDATE_PASSWORD");
  std::filesystem::remove(dir + "/update.log");
  std::filesystem::remove(dir + "/trace.txt");
  return {c, w.server.database(name)->batchCount()};
}

Cost bareLoop(std::size_t batches) {
  return processCost({BARE_ROUND_TRIPS, connectionText("Bare"), std::to_string(batches)}, "BARE_PASSWORD");
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string goal(const char* most) { return most ? std::string(" (goal: at most ") + most + ")" : std::string(); }

struct Pairs {
  std::vector<double> wall, user, total, runUser, bareUser, runTotal, bareTotal;
  void add(const Cost& run, const Cost& bare) {
    wall.push_back(run.wall / bare.wall);
    user.push_back(run.user / bare.user);
    total.push_back(run.total() / bare.total());
    runUser.push_back(run.user);
    bareUser.push_back(bare.user);
    runTotal.push_back(run.total());
    bareTotal.push_back(bare.total());
  }
  // Goals are printed where given.
  void print(const char* what, std::size_t statements, const char* userGoal, const char* totalGoal) const {
    const double n = static_cast<double>(statements);
    std::cout << std::fixed << std::setprecision(1) << what << "\n  user CPU:          " << median(runUser) / n * 1e6
              << " us per statement against " << median(bareUser) / n * 1e6 << std::setprecision(2)
              << "; ratio " << median(user) << goal(userGoal) << std::setprecision(1)
              << "\n  user + system CPU: " << median(runTotal) / n * 1e6 << " us per statement against "
              << median(bareTotal) / n * 1e6 << std::setprecision(2) << "; ratio " << median(total)
              << goal(totalGoal)
              << "\n  wall:              ratio " << median(wall) << "\n";
  }
};

double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

// The summary pairs one update with as many bare round trips, in turn: on a
// shared machine the load drifts, and a round trip on loopback waits for both
// threads to be scheduled. The best of each is the least disturbed figure;
// the median of the pairs' ratios shows the spread.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dbupdate" && i + 1 < argc) {
      dbupdateProgram() = argv[++i];
    } else {
      std::cerr << "wire_bench: unknown option " << a << "\n";
      return 2;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  const std::size_t statements = batchesPerUpdate();
  constexpr int kPairs = 15;
  std::vector<double> runs, bares;
  Pairs inProcess;
  for (int pair = 0; pair < kPairs; ++pair) {
    const Cost run = costOf([] { updateThroughFreeTds(); });
    const Cost bare = costOf([&] { bareRoundTrips(statements); });
    runs.push_back(run.wall);
    bares.push_back(bare.wall);
    inProcess.add(run, bare);
  }
  const double run = *std::min_element(runs.begin(), runs.end());
  const double bare = *std::min_element(bares.begin(), bares.end());
  const double n = static_cast<double>(statements);
  std::cout << std::fixed << std::setprecision(1) << "\nbest of " << kPairs << " pairs, " << statements
            << " statements per update:"
            << "\nrun through FreeTDS:   " << run * 1e3 << " ms (" << run / n * 1e6 << " us per statement)"
            << "\nbare round trips:      " << bare * 1e3 << " ms (" << bare / n * 1e6 << " us each)"
            << "\nclient's own cost:     " << (run - bare) / n * 1e6 << " us per statement" << std::setprecision(2)
            << "\nratio run / bare:      " << run / bare << " (goal: at most 1.5); median of the pairs' ratios "
            << median(inProcess.wall) << "\n";
  inProcess.print("in this process, the client thread (median of the pairs):", statements, nullptr, nullptr);

  // Whole processes, the endpoint still in this one.
  std::filesystem::create_directories(wire().dataPath / "dok");
  const double loadBefore = loadAverage();
  constexpr int kProcessPairs = 11;
  Pairs quiet, traced;
  std::size_t batches = 0;
  for (int pair = 0; pair < kProcessPairs; ++pair) {
    for (bool outputs : {false, true}) {
      const auto [runCost, sent] = dbupdateRun(outputs);
      batches = sent;
      (outputs ? traced : quiet).add(runCost, bareLoop(sent));
    }
  }
  std::cout << "\nwhole processes, " << kProcessPairs << " pairs each, " << batches
            << " batches per update (load average " << std::setprecision(2) << loadBefore << " before, "
            << loadAverage() << " after):\n";
  quiet.print("dbupdate run --quiet against bare_round_trips:", batches, "2", "1.2");
  traced.print("dbupdate run --quiet --log --trace against bare_round_trips:", batches, "2.5", nullptr);
  return 0;
}
