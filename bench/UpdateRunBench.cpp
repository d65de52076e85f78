// A whole dry run, 260200 to the newest build, over the embedded scripts and
// the built-in scenario's answers, against the scripted session and the
// suite's outside objects. Reports the outside calls per second, the
// component's own time per outside call (the run's time less the time spent
// inside the outside objects, which the call log sums), and the C++
// exceptions thrown per update: the main path of a successful update throws none.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <typeinfo>

#include "component/CDBUpdate.h"
#include "errors/ComponentInfo.h"
#include "framework/Scenario.h"
#include "host/StatusCallback.h"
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

class CountingStatus : public host::StatusCallback {
 public:
  std::string typeName() const override { return "CountingStatus"; }
  void SetStatusbar(std::int32_t, const automation::Variant&) override { ++events; }
  std::int64_t events = 0;
};

void BM_FullUpdateFrom260200(benchmark::State& state) {
  dbu::setComponentNameForTesting("QEVyDBU2602");
  const framework::Scenario scenario =
      framework::parseScenario(framework::defaultScenarioText(), "<default scenario>");
  suite::ScriptedSession answers;  // the scenario's rules, copied into each run's session
  suite::SuiteConfig config;
  framework::applyScenario(scenario, answers, config);
  config.quiet = true;
  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);  // as dbupdate runs it: records stream to listeners only
  log->setTiming(true);
  auto registration = suite::registerSuiteClasses(config, log);

  double total = 0, outside = 0;
  std::uint64_t calls = 0;
  std::int64_t thrown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_shared<suite::ScriptedSession>(log);
    session->setKeepTranscript(false);
    framework::applyScenario(scenario, *session, config);
    auto status = std::make_shared<CountingStatus>();
    const double outsideBefore = log->outsideSeconds();
    const std::uint64_t callsBefore = log->outsideCalls();
    const std::int64_t thrownBefore = gThrown.load();
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    {
      dbu::CDBUpdate update;
      update.gConstructor(status, session);
      benchmark::DoNotOptimize(update.plTasks(260200));
      update.gDBU(260200, 260299);
      update.gDestructor();
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outside += log->outsideSeconds() - outsideBefore;
    calls += log->outsideCalls() - callsBefore;
    thrown += gThrown.load() - thrownBefore;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["calls/update"] = static_cast<double>(calls) / iterations;
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["component_us/call"] = (total - outside) * 1e6 / static_cast<double>(calls);
  state.counters["exceptions/update"] = static_cast<double>(thrown) / iterations;
}
BENCHMARK(BM_FullUpdateFrom260200)->Unit(benchmark::kMillisecond);

}  // namespace
