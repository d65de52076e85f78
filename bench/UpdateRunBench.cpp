// A whole dry run, 260200 to the newest build, over the embedded scripts and
// the built-in scenario's answers, against the scripted session and the
// suite's outside objects.
//
// BM_FullUpdateFrom260200 reports the outside calls per second and the C++
// exceptions thrown per update (the main path of a successful update throws
// none). BM_ReplayedCalls runs the same outside calls, recorded once, directly
// against fresh objects of the suite: the baseline. The component's own time
// per outside call is the difference of the two runs' times divided by the
// number of calls; `component_us/call` on BM_ReplayedCalls shows it.
#include <benchmark/benchmark.h>
#include <cxxabi.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <typeinfo>

#include "automation/ClassRegistry.h"
#include "component/CDBUpdate.h"
#include "errors/ComponentInfo.h"
#include "framework/inputs/Scenario.h"
#include "host/ATPlugin.h"
#include "host/DBUPublics.h"
#include "host/ProgIds.h"
#include "host/StatusCallback.h"
#include "host/SuiteGlobal.h"
#include "suite/ScriptedSession.h"
#include "suite/SuiteRegistration.h"

namespace {

std::atomic<std::int64_t> gThrown{0};

}  // namespace

// Every C++ throw of the process passes here (the program exports it, so the
// shared libraries' throws find it first) and is counted.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, std::type_info*, void (*)(void*));
  static const auto real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
  ++gThrown;
  real(object, type, destroy);
  __builtin_unreachable();
}
}  // namespace __cxxabiv1

namespace {

using automation::Variant;

class CountingStatus : public host::StatusCallback {
 public:
  std::string typeName() const override { return "CountingStatus"; }
  void SetStatusbar(std::int32_t, const automation::Variant&) override { ++events; }
  std::int64_t events = 0;
};

// The outside world of a run: the scenario's answers, the suite's objects.
struct World {
  World() {
    dbu::setComponentNameForTesting("QEVyDBU2602");
    scenario = framework::parseScenario(framework::defaultScenarioText(), "<default scenario>");
    suite::ScriptedSession answers;
    framework::applyScenario(scenario, answers, config);
    config.quiet = true;
    log->setKeepRecords(false);  // as dbupdate runs it: records stream to listeners only
    registration = suite::registerSuiteClasses(config, log);
  }
  std::shared_ptr<suite::ScriptedSession> session() const {
    auto s = std::make_shared<suite::ScriptedSession>(log);
    s->setKeepTranscript(false);
    suite::SuiteConfig unused;
    framework::applyScenario(scenario, *s, unused);
    return s;
  }
  framework::Scenario scenario;
  suite::SuiteConfig config;
  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  suite::SuiteRegistration registration;
};

World& world() {
  static World w;
  return w;
}

struct Update {
  std::uint64_t calls = 0;
  std::int64_t thrown = 0;
};

Update runUpdate(std::vector<suite::CallRecord>* recorded) {
  World& w = world();
  auto session = w.session();
  automation::Connection recording;
  if (recorded)
    recording = w.log->subscribe([recorded](const suite::CallRecord& r) {
      if (r.depth == 0 && !r.event) recorded->push_back(r);
    });
  const std::uint64_t callsBefore = w.log->outsideCalls();
  const std::int64_t thrownBefore = gThrown.load();
  {
    dbu::CDBUpdate update;
    update.gConstructor(std::make_shared<CountingStatus>(), session);
    benchmark::DoNotOptimize(update.plTasks(260200));
    update.gDBU(260200, 260299);
    update.gDestructor();
  }
  return {w.log->outsideCalls() - callsBefore, gThrown.load() - thrownBefore};
}

double secondsOfUpdate() {
  const auto start = std::chrono::steady_clock::now();
  runUpdate(nullptr);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes the recorded calls again, directly on the suite's objects: what the
// update costs outside the component. Calls of objects that keep state the
// replay cannot rebuild (property bag, file system, office) are left out and
// so count as the component's: the figure errs on the component's side.
class Replay {
 public:
  explicit Replay(std::vector<suite::CallRecord> calls) : calls_(std::move(calls)) {}

  double seconds() {
    World& w = world();
    auto session = w.session();
    auto status = std::make_shared<CountingStatus>();
    auto publics = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
    publics->Init(session);
    auto plugin = automation::createObject(host::progid::kATPlugin);
    auto helper = automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
    auto text = automation::createObjectAs<host::GlobalText>(host::progid::kGlobalText);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& r : calls_) {
      auto a = [&](std::size_t i) -> const Variant& { return r.arguments.at(i); };
      const std::string& op = r.operation;
      if (r.object == "DBUSession") {
        if (op == "Execute") session->Execute(a(0).asString());
        else if (op == "Exists") benchmark::DoNotOptimize(session->Exists(a(0).asString()));
        else if (op == "GetValue") benchmark::DoNotOptimize(session->GetValue(a(0).asString()));
        else if (op == "GetRows") benchmark::DoNotOptimize(session->GetRows(a(0).asString()));
        else if (op == "GetMaxId") benchmark::DoNotOptimize(session->GetMaxId(a(0).asString(), a(1).asString()));
        else if (op == "UpdateStatistics") session->UpdateStatistics(a(0).asString());
        else if (op == "WriteVersion") session->WriteVersion(a(0).asString(), a(1).asString());
        else if (op == "DataPath") benchmark::DoNotOptimize(session->DataPath());
        else if (op == "ConnectionInfo") benchmark::DoNotOptimize(session->ConnectionInfo());
        else if (op == "SQLDate") benchmark::DoNotOptimize(session->SQLDate(a(0), a(1).toInteger()));
        else ++skipped_;
      } else if (r.object == "DBUPublics") {
        if (op == "InsertRecord") publics->InsertRecord(a(0).asString(), a(1));
        else if (op == "AddSQLValue") {
          std::string values = a(0).asString();
          publics->AddSQLValue(values, a(1), a(2).toBool());
        } else if (op == "GetRegisterId") benchmark::DoNotOptimize(publics->GetRegisterId(a(0).toLong(), a(1).toLong()));
        else if (op == "GetDefaultPropString")
          benchmark::DoNotOptimize(publics->GetDefaultPropString(a(0).toLong(), a(1)));
        else if (op == "SetBuildVersion") publics->SetBuildVersion(a(0).toLong(), a(1).asString());
        else if (op == "PersistTemplateValidity")
          publics->PersistTemplateValidity(a(0).toLong(), a(1).toLong(), a(2).toLong(), a(3).toLong(),
                                           a(4).toLong(), a(5), a(6), a(7).toLong(), a(8).toLong(), a(9).toLong());
        else ++skipped_;
      } else if (r.object == "ATPlugin") {
        std::vector<Variant> args = r.arguments;
        plugin->invoke(op, automation::CallKind::Method, args);
      } else if (r.object == "GlobalHelper") {
        if (op == "InstallationType") benchmark::DoNotOptimize(helper->InstallationType());
        else benchmark::DoNotOptimize(helper->CheckComponent(a(0).asString(), a(1).asString()));
      } else if (r.object == "GlobalText") {
        benchmark::DoNotOptimize(text->GetText(a(0).toLong(), {}));
      } else if (r.object == "Host") {
        status->SetStatusbar(a(0).toLong(), a(1));
      } else {
        ++skipped_;
      }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  std::size_t size() const { return calls_.size(); }
  std::size_t skipped() const { return skipped_; }

 private:
  std::vector<suite::CallRecord> calls_;
  std::size_t skipped_ = 0;
};

void BM_FullUpdateFrom260200(benchmark::State& state) {
  std::uint64_t calls = 0;
  std::int64_t thrown = 0;
  for (auto _ : state) {
    const Update u = runUpdate(nullptr);
    calls += u.calls;
    thrown += u.thrown;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["calls/update"] = static_cast<double>(calls) / iterations;
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["exceptions/update"] = static_cast<double>(thrown) / iterations;
}
// Repeated: on a shared machine the median of several runs is the figure to read.
BENCHMARK(BM_FullUpdateFrom260200)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_ReplayedCalls(benchmark::State& state) {
  std::vector<suite::CallRecord> recorded;
  runUpdate(&recorded);
  Replay replay(std::move(recorded));
  double update = 0, replayed = 0;
  for (auto _ : state) {
    // Paired: one update and one replay per iteration, so that both see the same machine.
    state.PauseTiming();
    update += secondsOfUpdate();
    state.ResumeTiming();
    replayed += replay.seconds();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["calls/update"] = static_cast<double>(replay.size());
  state.counters["component_us/call"] =
      (update - replayed) / iterations * 1e6 / static_cast<double>(replay.size());
  state.counters["not_replayed/update"] = static_cast<double>(replay.skipped()) / iterations;
}
BENCHMARK(BM_ReplayedCalls)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
