// The fault sweep: the whole update from 260200 runs once to count its outside
// calls; then, for each call k, it runs again with a failure injected at call
// k. Every run must end as a failure is meant to end: the host receives the
// injected error with the whole chain and no call follows, the builds before
// the failing one stay recorded and none from it on, and a second run from the
// recorded version completes. A few calls are allowed to fail without ending
// the update (a problem report, a statistics warning); those runs must say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "component/CDBUpdate.h"
#include "framework/inputs/Scenario.h"
#include "support/UpdateWorld.h"

namespace {

using automation::ComError;
using automation::Variant;

constexpr std::int32_t kInjectedNumber = -2147199999;  // no caller treats it specially
constexpr const char* kInjectedSource = "Sweep";
constexpr std::int32_t kNewest = 260299;             // above every build: all are recorded
constexpr std::int32_t kAfterBuilds = 100;            // the build of gDBU's closing calls

std::string injectedDescription(std::uint64_t k) { return "Ausfall bei Aufruf " + std::to_string(k); }

// One outside call of the baseline run.
struct OutsideCall {
  std::string name;          // object.operation
  std::int32_t build = 0;    // 0: discovery
  bool opensBuild = false;   // one of the two status events before a build's work (chain says build 0)
  bool closesBuild = false;  // after the build's version was recorded
};

struct UpdateRun {
  std::optional<ComError> error;
  std::uint64_t calls = 0;
  std::uint64_t callsOfPlTasks = 0;  // the first calls: discovery for plTasks
  std::vector<suite::CallRecord> records;  // the baseline's only
  // What a run with a fault tells of itself.
  std::vector<std::int32_t> recorded;      // versions with a successful SetBuildVersion
  bool reported = false;                   // a problem report named the injected error
  bool warned = false;                     // a warning log entry named it
  std::vector<std::string> statements;     // Execute statements, failed ones included
};

suite::SuiteConfig scenarioConfig(const framework::Scenario& scenario) {
  suite::ScriptedSession unused;
  suite::SuiteConfig config;
  framework::applyScenario(scenario, unused, config);
  config.quiet = true;
  return config;
}

bool mentions(const suite::CallRecord& r, const std::string& text) {
  for (const auto& a : r.arguments)
    if (suite::describeValue(a).find(text) != std::string::npos) return true;
  return false;
}

// The baseline keeps every record; a run with a fault streams them and keeps
// what the sweep looks at, so that thousands of runs stay quick.
UpdateRun runUpdate(const framework::Scenario& scenario, std::int32_t from, std::optional<std::uint64_t> faultAt,
                    bool keepRecords = false) {
  testsupport::UpdateWorld world(scenarioConfig(scenario), /*embeddedScripts=*/true);
  suite::SuiteConfig unused;
  framework::applyScenario(scenario, *world.session, unused);
  UpdateRun run;
  automation::Connection watching;
  if (!keepRecords) {
    world.log->setKeepRecords(false);
    world.session->setKeepTranscript(false);
  }
  if (faultAt) {
    const std::string description = injectedDescription(*faultAt);
    world.log->failOutsideCall(*faultAt, {kInjectedNumber, kInjectedSource, description});
    watching = world.log->subscribe([&run, description](const suite::CallRecord& r) {
      if (r.object == "DBUPublics" && r.operation == "SetBuildVersion" && !r.error)
        run.recorded.push_back(r.arguments.at(0).toLong());
      if ((r.object == "KernErrorClass" || r.object == "UserInterface") && mentions(r, description))
        run.reported = true;
      if (r.object == "Host" && mentions(r, "--> WARNUNG") && mentions(r, description)) run.warned = true;
      if (r.object == "DBUSession" && r.operation == "Execute")
        run.statements.push_back(r.arguments.at(0).toString());
    });
  }
  try {
    auto update = std::make_shared<dbu::CDBUpdate>();
    update->gConstructor(world.status, world.session);
    update->plTasks(from);
    run.callsOfPlTasks = world.log->outsideCalls();
    update->gDBU(from, kNewest);
    update->gDestructor();
  } catch (const ComError& e) {
    run.error = e;
  }
  run.calls = world.log->outsideCalls();
  if (keepRecords) run.records = world.log->records();
  return run;
}

bool isOutside(const suite::CallRecord& r) { return r.depth == 0 && !r.event; }

// The build a status text "Aktualisierung auf Build '26.02.N'" opens, else 0.
std::int32_t buildOpened(const suite::CallRecord& r) {
  if (r.object != "Host" || r.arguments.size() != 2 || !(r.arguments[0] == Variant(2))) return 0;
  const std::string text = r.arguments[1].toString();
  const std::string prefix = "Aktualisierung auf Build '26.02.";
  if (!text.starts_with(prefix)) return 0;
  return std::stoi(text.substr(prefix.size()));
}

std::vector<OutsideCall> outsideCalls(const std::vector<suite::CallRecord>& records) {
  std::vector<OutsideCall> calls;
  std::int32_t build = 0;
  int sinceOpen = 2;
  bool recorded = false;
  for (const auto& r : records) {
    if (!isOutside(r)) continue;
    if (std::int32_t opened = buildOpened(r)) {
      build = opened;
      sinceOpen = 0;
      recorded = false;
    }
    // gDBU's closing steps follow the last build.
    if (r.object == "DBUPublics" && r.operation == "Release") build = kAfterBuilds;
    calls.push_back({r.object + "." + r.operation, build, sinceOpen < 2, recorded});
    if (r.object == "DBUPublics" && r.operation == "SetBuildVersion") recorded = true;
    ++sinceOpen;
  }
  return calls;
}

std::vector<std::int32_t> recordedVersions(const std::vector<suite::CallRecord>& records) {
  std::vector<std::int32_t> versions;
  for (const auto& r : records)
    if (r.object == "DBUPublics" && r.operation == "SetBuildVersion" && !r.error)
      versions.push_back(r.arguments.at(0).toLong());
  return versions;
}

// Every call, or under the sanitizers a sample that still covers each build's
// first and last call and every kind of call.
std::vector<std::uint64_t> positions(const std::vector<OutsideCall>& calls) {
#ifdef DBU_SWEEP_SAMPLE
  std::set<std::uint64_t> chosen;
  std::map<std::int32_t, std::pair<std::uint64_t, std::uint64_t>> builds;
  std::set<std::string> kinds;
  for (std::uint64_t k = 1; k <= calls.size(); ++k) {
    const auto& c = calls[k - 1];
    auto [it, added] = builds.try_emplace(c.build, k, k);
    it->second.second = k;
    if (kinds.insert(c.name).second) chosen.insert(k);
    if (k % 17 == 0) chosen.insert(k);
  }
  for (const auto& [build, span] : builds) chosen.insert({span.first, span.second});
  return {chosen.begin(), chosen.end()};
#else
  std::vector<std::uint64_t> all(calls.size());
  for (std::uint64_t k = 1; k <= calls.size(); ++k) all[k - 1] = k;
  return all;
#endif
}

TEST(FaultSweep, AFailureAtAnyOutsideCallEndsTheUpdateAsReported) {
  const framework::Scenario scenario = framework::parseScenario(framework::defaultScenarioText(), "default");
  const UpdateRun baseline = runUpdate(scenario, 260200, std::nullopt, /*keepRecords=*/true);
  ASSERT_FALSE(baseline.error) << baseline.error->description();
  const std::vector<OutsideCall> calls = outsideCalls(baseline.records);
  ASSERT_EQ(calls.size(), baseline.calls);
  // The outside call at which each build's version was recorded.
  std::vector<std::pair<std::uint64_t, std::int32_t>> recordedAt;
  {
    std::uint64_t k = 0;
    for (const auto& r : baseline.records) {
      if (isOutside(r)) ++k;
      if (isOutside(r) && r.object == "DBUPublics" && r.operation == "SetBuildVersion")
        recordedAt.emplace_back(k, r.arguments.at(0).toLong());
    }
  }

  std::size_t tried = 0, goneOn = 0;
  for (std::uint64_t k : positions(calls)) {
    ++tried;
    const OutsideCall& call = calls[k - 1];
    SCOPED_TRACE("call " + std::to_string(k) + " " + call.name + " in build " + std::to_string(call.build));
    const std::string description = injectedDescription(k);
    const UpdateRun run = runUpdate(scenario, 260200, k);
    const auto& recorded = run.recorded;

    if (!run.error) {
      // Only a problem report, a statistics warning or the clean-up of build
      // 24 (a failed delete makes way for an update) let the update go on;
      // then it must show, and every build must have been finished.
      ++goneOn;
      const auto failed = std::find_if(run.statements.begin(), run.statements.end(), [](const std::string& s) {
        return s.starts_with("DELETE FROM tTaetigkeit WHERE idTat = ");
      });
      const bool cleanUpFallback = call.name == "DBUSession.Execute" && failed != run.statements.end() &&
                                   std::next(failed) != run.statements.end() &&
                                   std::next(failed)->starts_with("UPDATE tTaetigkeit SET dlGGWKenner = NULL WHERE idTat = ");
      EXPECT_TRUE(run.reported || run.warned || cleanUpFallback) << "the failure was swallowed";
      EXPECT_EQ(recorded, recordedVersions(baseline.records));
      continue;
    }

    const ComError& e = *run.error;
    const bool scriptStatement = e.number() == 50001;
    if (scriptStatement) {
      EXPECT_NE(e.description().find("Fehler: " + description + "; Fehlernummer: " + std::to_string(kInjectedNumber)),
                std::string::npos)
          << e.description();
      EXPECT_TRUE(e.source().starts_with("mImportSQLScripts\r\n")) << e.source();
    } else {
      EXPECT_EQ(e.number(), kInjectedNumber) << e.description();
      EXPECT_TRUE(e.description() == description || e.description().starts_with(description + "\r\n"))
          << e.description();
      // The plug-in's task count is the numbered step 30 of the discovery.
      EXPECT_TRUE(e.source().starts_with(std::string(kInjectedSource) + "\r\n") ||
                  e.source().starts_with(std::string(kInjectedSource) + " (Zeile 30)\r\n"))
          << e.source();
    }
    if (k <= baseline.callsOfPlTasks) {
      EXPECT_TRUE(e.source().ends_with("\r\nQEVyDBU2602.CDBUpdate.plTasks - Property Get")) << e.source();
    } else if (call.build == 0 || call.build == kAfterBuilds) {
      EXPECT_TRUE(e.source().ends_with("\r\nQEVyDBU2602.CDBUpdate.gDBU")) << e.source();
      EXPECT_EQ(e.source().find("mUpdateBuild"), std::string::npos) << e.source();
    } else {
      const std::int32_t shown = call.opensBuild ? 0 : call.build;
      EXPECT_TRUE(e.source().ends_with("\r\nQEVyDBU2602.CDBUpdate.mUpdateBuild (" + std::to_string(shown) +
                                       ")\r\nQEVyDBU2602.CDBUpdate.gDBU"))
          << e.source();
    }
    EXPECT_EQ(run.calls, k) << "an outside call followed the failing one";

    // Every build before the failing one recorded, none from it on; the
    // failing build only when its record was written before the failing call
    // (its WriteVersion, the closing status events).
    std::vector<std::int32_t> expected;
    for (const auto& [at, version] : recordedAt)
      if (at < k) expected.push_back(version);
    for (std::int32_t version : expected)
      EXPECT_TRUE(version < 260200 + call.build || (version == 260200 + call.build && call.closesBuild))
          << version;
    EXPECT_EQ(recorded, expected);

    // The next run starts where the database stands and completes.
    const std::int32_t resumeFrom = recorded.empty() ? 260200 : recorded.back();
    const UpdateRun resumed = runUpdate(scenario, resumeFrom, std::nullopt);
    EXPECT_FALSE(resumed.error) << resumed.error->description();
  }
  std::cout << "fault sweep: " << tried << " of " << calls.size() << " outside calls tried, " << goneOn
            << " of them with an update that rightly went on\n";
  RecordProperty("positions", static_cast<int>(tried));
  EXPECT_GT(tried, 0u);
}

}  // namespace
