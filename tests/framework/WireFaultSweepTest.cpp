// The wire fault sweep: `dbupdate run` through FreeTDS against the scripted
// endpoint, with the server failing at one batch. A reference run finds each
// build's batches; then, on a fresh database each, the first and the last
// batch of every build fail, the kinds of fault taking turns (an error
// token, a dropped connection, a stall, a garbled answer, a transaction
// left open, a server that hangs). Each run must end as a failure is meant
// to: exit code 1, the build and the server's error (or the lost connection)
// named, no batch after the fault but the run history's end, exactly the
// builds before it recorded;
// and a second run against the same database completes the update.
//
// DBU_WIRE_SWEEP=every adds every kind at each of those batches and every
// thirteenth batch besides (slow: a run per position).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "suite/SchemaHelper.h"
#include "suite/SqlServerText.h"
#include "support/WireRun.h"

namespace {

using testsupport::WireWorld;

struct Build {
  std::int32_t version = 0;
  std::size_t first = 0, last = 0;  // batch numbers, from 1
  std::size_t recording = 0;        // the batch that records it
};

// A build's batches run from the one after the previous build's last to the
// open-transaction check after its version log row (or after its record,
// where no log row follows).
std::vector<Build> buildsOf(const std::vector<std::string>& batches) {
  constexpr std::string_view kRecord = "IF EXISTS (SELECT 1 FROM dbo.DBUpdateVersion WHERE dlVersion = ";
  std::vector<Build> builds;
  // after the server asked, the lock, the version, the backup check and the run history's row
  std::size_t next = 7;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    if (!batches[i].starts_with(kRecord)) continue;
    Build b;
    b.version = std::stoi(batches[i].substr(kRecord.size()));
    b.first = next;
    b.recording = i + 1;
    b.last = b.recording + 1;
    if (i + 3 < batches.size() && batches[i + 3].starts_with("INSERT INTO dbo.DBUpdateVersionLog")) b.last = i + 5;
    next = b.last + 1;
    builds.push_back(b);
  }
  return builds;
}

struct Position {
  std::size_t batch;
  std::string fault;
};

std::string kindOf(const std::string& fault) { return fault.substr(0, fault.find(':')); }

TEST(WireFaultSweep, AFaultAtAnyBatchEndsTheRunAsItShouldAndTheNextRunCompletes) {
  WireWorld world("wire-fault-sweep");
  auto reference = world.addDatabase("Vorlage");
  const auto first = world.run("Vorlage");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::vector<std::string> batches = reference->batches();
  const std::vector<Build> builds = buildsOf(batches);
  ASSERT_EQ(builds.size(), 24u);
  const std::vector<std::int32_t> all = reference->recordedVersions();

  const char* kinds[] = {"error", "drop", "stall", "malformed", "opentran", "hang"};
  const auto fault = [](const std::string& kind, std::size_t batch) {
    return kind == "error" ? "error:50000:16:Wire-Fehler an Batch " + std::to_string(batch) : kind;
  };
  std::vector<Position> positions;
  const bool every = std::getenv("DBU_WIRE_SWEEP") && std::string(std::getenv("DBU_WIRE_SWEEP")) == "every";
  std::size_t turn = 0;
  for (const Build& b : builds) {
    for (std::size_t batch : {b.first, b.last}) {
      if (every)
        for (const char* kind : kinds) positions.push_back({batch, fault(kind, batch)});
      else
        positions.push_back({batch, fault(kinds[turn++ % std::size(kinds)], batch)});
    }
  }
  if (every)
    for (std::size_t batch = 3; batch <= batches.size(); batch += 13)
      positions.push_back({batch, fault(kinds[turn++ % std::size(kinds)], batch)});

  std::size_t tried = 0, wentOn = 0;
  for (const Position& p : positions) {
    const std::string kind = kindOf(p.fault);
    const std::string name = "Sweep" + std::to_string(tried++);
    auto database = world.addDatabase(name);
    database->inject(p.batch, endpoint::parseInjection(p.fault));
    const auto r = world.run(name, "--query-timeout 2");
    const std::string where = "fault " + p.fault + " at batch " + std::to_string(p.batch) + " of " +
                              std::to_string(batches.size()) + ": " + batches[p.batch - 1].substr(0, 120);

    // Where the run must stop: at the fault, or for a transaction left open at
    // the next open-transaction check (and its rollback), the faulty batch's own included.
    std::size_t stop = p.batch;
    if (kind == "opentran") {
      stop = 0;
      for (std::size_t i = p.batch - 1; i < batches.size() && !stop; ++i)
        if (batches[i] == suite::sqlserver::transactionCountQuery()) stop = i + 2;
    }
    const std::string says = kind == "error"                     ? "Wire-Fehler an Batch " + std::to_string(p.batch)
                             : kind == "stall" || kind == "hang" ? "Zeitgrenze von 2 s"
                             : kind == "opentran"                ? "hat eine Transaktion offen gelassen"
                                                                 : "08S01";
    if (stop == 0 || r.exitCode == 0) {
      // Nothing left to check an open transaction; or one of the failures the
      // update is meant to go past: a problem report (build 1 of office
      // organisation) or a statistics warning, which must show, or the
      // clean-up of build 24 (a failed delete makes way for an update).
      ++wentOn;
      const bool cleanUp = batches[p.batch - 1].starts_with("DELETE FROM tTaetigkeit WHERE idTat = ") &&
                           batches[p.batch].starts_with("UPDATE tTaetigkeit SET dlGGWKenner = NULL WHERE idTat = ");
      const bool told = (r.err.find("Problembericht") != std::string::npos && r.err.find(says) != std::string::npos) ||
                        r.out.find("--> WARNUNG") != std::string::npos;
      EXPECT_TRUE(stop == 0 || cleanUp || told) << where << ": the failure was swallowed\n" << r.out << r.err;
      EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.err;
      EXPECT_EQ(database->recordedVersions(), all) << where;
      continue;
    }
    const std::size_t failing = kind == "opentran" ? stop - 1 : stop;
    const auto build = std::find_if(builds.begin(), builds.end(), [&](const Build& b) { return failing <= b.last; });
    ASSERT_NE(build, builds.end()) << where;

    EXPECT_EQ(r.exitCode, 1) << where << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << where << "\n" << r.err;
    // The build: in the source chain, unless `run` itself records the newest.
    if (build->version != all.back() || failing + 2 < build->recording) {
      EXPECT_NE(r.err.find("QEVyDBU2602.CDBUpdate.mUpdateBuild (" + std::to_string(build->version % 100) + ")"),
                std::string::npos)
          << where << "\n" << r.err;
    }
    // Nothing after the fault but the run history's row completed, where the connection still stands.
    const std::vector<std::string> sent = database->batches();
    EXPECT_LE(sent.size(), stop + 1) << where;
    for (std::size_t i = stop; i < sent.size(); ++i)
      EXPECT_TRUE(sent[i].starts_with("UPDATE dbo.DBUpdateRunHistory SET ")) << where << ": " << sent[i].substr(0, 120);
    // Recorded: the builds before the fault; a record written inside the open
    // transaction is rolled back with it.
    std::vector<std::int32_t> recorded = {all.front()};
    for (const Build& b : builds)
      if (b.recording < p.batch) recorded.push_back(b.version);
    EXPECT_EQ(database->recordedVersions(), recorded) << where;

    const auto resumed = world.run(name, "--query-timeout 2");
    EXPECT_EQ(resumed.exitCode, 0) << where << "\n" << resumed.err;
    EXPECT_EQ(database->recordedVersions(), all) << where;
  }
  std::cout << "wire fault sweep: " << tried << " positions of " << batches.size() << " batches tried, "
            << wentOn << " of them with an update that rightly went on\n";
  RecordProperty("positions", static_cast<int>(tried));
}

}  // namespace
