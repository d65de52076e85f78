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
// the end pairs the two in turn and gives medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iomanip>
#include <iostream>
#include <ostream>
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

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

// The summary pairs one update with as many bare round trips, in turn: on a
// shared machine the load drifts, and a round trip on loopback waits for both
// threads to be scheduled. The best of each is the least disturbed figure;
// the median of the pairs' ratios shows the spread.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const std::size_t statements = batchesPerUpdate();
  constexpr int kPairs = 15;
  std::vector<double> runs, bares, ratios;
  for (int pair = 0; pair < kPairs; ++pair) {
    runs.push_back(secondsOf([] { updateThroughFreeTds(); }));
    bares.push_back(secondsOf([&] { bareRoundTrips(statements); }));
    ratios.push_back(runs.back() / bares.back());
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
            << median(ratios) << "\n";
  return 0;
}
