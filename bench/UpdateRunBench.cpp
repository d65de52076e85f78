// A whole dry run: discovery and every build of the release over the embedded
// scripts, against the scripted session with the suite's outside objects.
#include <benchmark/benchmark.h>

#include "component/CDBUpdate.h"
#include "errors/ComponentInfo.h"
#include "host/StatusCallback.h"
#include "suite/ScriptedSession.h"
#include "suite/SuiteRegistration.h"

namespace {

class CountingStatus : public host::StatusCallback {
 public:
  std::string typeName() const override { return "CountingStatus"; }
  void SetStatusbar(std::int32_t, const automation::Variant&) override { ++events; }
  std::int64_t events = 0;
};

void BM_FullUpdateFrom260200(benchmark::State& state) {
  dbu::setComponentNameForTesting("QEVyDBU2602");
  suite::SuiteConfig config;
  config.quiet = true;
  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);  // as dbupdate runs it: records stream to listeners only
  auto registration = suite::registerSuiteClasses(config, log);
  std::int64_t statements = 0;
  for (auto _ : state) {
    auto session = std::make_shared<suite::ScriptedSession>(log);
    auto status = std::make_shared<CountingStatus>();
    dbu::CDBUpdate update;
    update.gConstructor(status, session);
    benchmark::DoNotOptimize(update.plTasks(260200));
    update.gDBU(260200, 260224);
    update.gDestructor();
    statements += static_cast<std::int64_t>(session->executedStatements());
  }
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullUpdateFrom260200)->Unit(benchmark::kMillisecond);

}  // namespace
