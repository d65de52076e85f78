// `dbupdate run` over a scripted session: the update lock, the version record
// and its guards, the resume after a failure and the record of the newest build.
#include "framework/commands/RunCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "framework/ExitCodes.h"
#include "framework/inputs/Scenario.h"
#include "suite/ScriptedSession.h"
#include "suite/SqlServerText.h"

namespace {

using suite::StatementMatch;
namespace tsql = suite::sqlserver;
namespace exitcode = framework::exitcode;

// Log lines are compared against these exact query texts.
const std::string kLock = tsql::updateLockQuery("QEVyDBU2602");
const std::string kVersion = tsql::recordedVersionQuery();

// Each test builds a scripted session, runs the update through run(), and reads its calls back
// from the shared log in order.
class RunUpdateTest : public ::testing::Test {
 protected:
  // A database on which every task takes its main path, with the given
  // answers to the lock and the version record (none: no answer).
  std::shared_ptr<suite::ScriptedSession> database(std::optional<std::int32_t> lockResult,
                                                   std::optional<std::int32_t> recorded) {
    // The session records its calls into the fixture's log, which run() clears and calls() reads.
    auto session = std::make_shared<suite::ScriptedSession>(log);
    // applyScenario needs a config to fill; its contents are not used by these tests.
    suite::SuiteConfig unused;
    framework::applyScenario(framework::parseScenario(framework::defaultScenarioText(), "default"),
                             *session, unused);
    // A missing answer stands for an absent record; the tests expect a refusal without --from in
    // that case.
    if (lockResult) session->answerValue(StatementMatch::exact(kLock), *lockResult);
    if (recorded) session->answerValue(StatementMatch::exact(kVersion), *recorded);
    // The recorded build has its row in the version log.
    if (recorded)
      session->answerValue(StatementMatch::exact(tsql::versionLogRowsQuery(framework::versionText(*recorded))), 1);
    return session;
  }

  static framework::InstallationSettings installation() {
    framework::InstallationSettings settings;
    // Type 0 keeps a version log; the missing-row test shows that type 1 does not.
    settings.installationType = {0, "test"};
    settings.documents = {suite::DocumentFolderLayout("/srv/dok/{office}/{year}"), "test"};
    return settings;
  }

  int run(std::shared_ptr<suite::ScriptedSession> session, framework::RunOptions options = {},
          const framework::InstallationSettings& settings = installation()) {
    // Stream, error and log are reset so each test's checks see only this run's calls and output.
    out.str({});
    err.str({});
    log->clear();
    framework::RunOutputs outputs("", "", *log);
    framework::UpdateRun::Setup setup;
    setup.command = "run";
    setup.dryRun = false;
    setup.library = DBU_COMPONENT_FILE;
    setup.installationRegistry.clear();
    framework::UpdateRun updateRun(setup, settings.suiteConfig(), log, outputs, out, err);
    // Returns the exit code, compared against the exitcode constants.
    return framework::runUpdate(options, settings, session, updateRun);
  }

  // Session and schema-helper lines of the run, in call order.
  std::vector<std::string> calls(std::string_view operation) const {
    std::vector<std::string> found;
    // Plain substring match, so "SetBuildVersion" finds the "DBUPublics.SetBuildVersion(...)"
    // lines.
    for (const auto& line : log->lines())
      if (line.find(operation) != std::string::npos) found.push_back(line);
    return found;
  }

  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::ostringstream out, err;
};

TEST_F(RunUpdateTest, LocksReadsTheVersionRunsAndRecordsTheNewestBuild) {
  auto session = database(0, 260222);
  EXPECT_EQ(run(session), exitcode::kOk) << err.str();
  const auto lines = log->lines();
  ASSERT_GE(lines.size(), 2u);
  // The lock comes first and the version read second, before any component call.
  EXPECT_EQ(lines[0], "DBUSession.GetValue(\"" + kLock + "\") = 0");
  EXPECT_EQ(lines[1], "DBUSession.GetValue(\"" + kVersion + "\") = 260222");
  // From 260222 to 260224 the builds 260223 and 260224 run, hence 2 builds.
  EXPECT_NE(out.str().find("Update from 260222 to 260224: 2 builds (target 260224)\n"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("Summary: 2 builds run, "), std::string::npos) << out.str();
  // 260223 by the component (below the target), 260224 by the host once all builds ran.
  EXPECT_EQ(calls("DBUPublics.SetBuildVersion"),
            (std::vector<std::string>{"DBUPublics.SetBuildVersion(260223, \"26.02.23\")",
                                      "DBUPublics.SetBuildVersion(260224, \"26.02.24\")"}));
  EXPECT_EQ(calls("DBUSession.WriteVersion"),
            (std::vector<std::string>{"DBUSession.WriteVersion(\"26.02.23\", \"2x3\")",
                                      "DBUSession.WriteVersion(\"26.02.24\", \"2x3\")"}));
}

// A failure between a build's record and its row in the version log left the
// row out: the next run writes it first, whether or not builds are left.
TEST_F(RunUpdateTest, AMissingRowOfTheRecordedBuildInTheVersionLogIsWrittenFirst) {
  for (const std::int32_t recorded : {260222, 260224}) {
    SCOPED_TRACE(recorded);
    auto session = database(0, recorded);
    const std::string text = framework::versionText(recorded);
    session->answerValue(StatementMatch::exact(tsql::versionLogRowsQuery(text)), 0);
    EXPECT_EQ(run(session), exitcode::kOk) << err.str();
    const auto written = calls("DBUSession.WriteVersion");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "DBUSession.WriteVersion(\"" + text + "\", \"2x3\")");
    // From 260222 this is 3 rows: the missing one, then 23 and 24. From 260224 it is 1 row, the
    // missing one alone, though no build is left.
    EXPECT_EQ(written.size(), static_cast<std::size_t>(260224 - recorded + 1));
    EXPECT_NE(out.str().find("the version log had no row for the recorded build " + text), std::string::npos)
        << out.str();
  }
  // Installation type 1 keeps no version log.
  auto session = database(0, 260222);
  session->answerValue(StatementMatch::exact(tsql::versionLogRowsQuery("26.02.22")), 0);
  auto settings = installation();
  settings.installationType = {1, "test"};
  EXPECT_EQ(run(session, {}, settings), exitcode::kOk) << err.str();
  // Even with the row answered missing, no version is written under type 1.
  EXPECT_TRUE(calls("WriteVersion").empty());
}

TEST_F(RunUpdateTest, AnUpToDateDatabaseRunsNothing) {
  EXPECT_EQ(run(database(0, 260224)), exitcode::kOk);
  // With recorded equal to newest, zero builds run and no version is set.
  EXPECT_NE(out.str().find("Update from 260224 to 260224: 0 builds"), std::string::npos) << out.str();
  EXPECT_TRUE(calls("SetBuildVersion").empty());
}

TEST_F(RunUpdateTest, WithoutAVersionRecordTheRunIsRefusedUnlessFromIsGiven) {
  EXPECT_EQ(run(database(0, std::nullopt)), exitcode::kBadUsage);
  EXPECT_NE(err.str().find("the database has no version record (dbo.DBUpdateVersion is missing or empty); "
                           "give its version with --from, e.g. --from 260200"),
            std::string::npos)
      << err.str();
  // The refusal comes before any call into the component.
  EXPECT_TRUE(calls("DBUPublics").empty());

  framework::RunOptions from;
  from.from = 260223;
  EXPECT_EQ(run(database(0, std::nullopt), from), exitcode::kOk) << err.str();
  // A --from of 260223 leaves only 260224, so the text says "1 build" in the singular.
  EXPECT_NE(out.str().find("Update from 260223 to 260224: 1 build (target 260224)"), std::string::npos);
}

TEST_F(RunUpdateTest, AHeldLockStopsTheRunBeforeAnythingElse) {
  // Once the lock is held, the only other call is the query for its holder, so the log has exactly
  // two lines.
  EXPECT_EQ(run(database(-1, 260200)), exitcode::kHeld);
  EXPECT_NE(err.str().find("another update of this database is running: the lock 'QEVyDBU2602' is held by "
                           "another connection"),
            std::string::npos)
      << err.str();
  // The lock, then who holds it, and nothing else.
  ASSERT_EQ(log->lines().size(), 2u);
  EXPECT_TRUE(log->lines()[1].starts_with("DBUSession.GetRows(\"" + tsql::lockHolderQuery("QEVyDBU2602") + "\")"))
      << log->lines()[1];
  EXPECT_EQ(run(database(-3, 260200)), exitcode::kHeld);
  EXPECT_NE(err.str().find("the update lock 'QEVyDBU2602' could not be taken (sp_getapplock answered -3)"),
            std::string::npos)
      << err.str();
}

TEST_F(RunUpdateTest, AfterAFailureTheNextRunResumesAtTheFailedBuild) {
  auto failing = database(0, 260221);
  // Every Execute whose statement matches "diHerkunft" fails with this code and text, which stops
  // the run in build 26.02.23.
  failing->injectFailure({"Execute", StatementMatch::pattern("diHerkunft"), 1, -2147217900,
                          "Ungültiger Spaltenname 'diHerkunft'."});
  EXPECT_EQ(run(failing), exitcode::kUpdateFailed);
  EXPECT_NE(err.str().find("error 50001"), std::string::npos) << err.str();
  // Build 22 was completed and recorded; build 23 failed and is not.
  EXPECT_EQ(calls("DBUPublics.SetBuildVersion"),
            std::vector<std::string>{"DBUPublics.SetBuildVersion(260222, \"26.02.22\")"});
  EXPECT_NE(err.str().find("Build 26.02.23 failed in its embedded script: Ungültiger Spaltenname 'diHerkunft'. "
                           "(error -2147217900)"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("The database is recorded at 26.02.22. Fix the cause and run again; the update "
                           "resumes at 26.02.23."),
            std::string::npos)
      << err.str();

  // A second run on the database now recorded at 260222 resumes with the two builds left.
  EXPECT_EQ(run(database(0, 260222)), exitcode::kOk);
  EXPECT_NE(out.str().find("Update from 260222 to 260224: 2 builds"), std::string::npos) << out.str();
}

TEST_F(RunUpdateTest, VersionGuards) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> recorded;
    std::optional<std::int32_t> from;
    bool force;
    int exitCode;
    std::string text;  // in standard error when refused, else in standard output
  } cases[] = {
      {"--from differs from the record", 260200, 260223, false, exitcode::kBadUsage,
       "the database is recorded at 26.02.0 (260200), --from says 260223. --from is the version of a database "
       "without a version record: leave it out to update from the record, or add --force-from to start at "
       "260223 anyway. Nothing was changed."},
      {"--from equal to the record", 260222, 260222, false, exitcode::kOk, "Update from 260222 to 260224"},
      {"--force-from", 260200, 260223, true, exitcode::kOk, "Update from 260223 to 260224: 1 build"},
      {"record of an older release", 250410, std::nullopt, false, exitcode::kBadUsage,
       "the database is recorded at 25.04.10, a version of release 25.04; this component updates release 26.02 "
       "(builds 26.02.1 to 26.02.24). Bring the database to the end of its release (and of every release "
       "between) with their own updates; once it has them all, start this release with --from 260200 "
       "--force-from"},
      {"--from of an older release", std::nullopt, 250410, false, exitcode::kBadUsage,
       "--from gives 25.04.10, a version of release 25.04; this component updates release 26.02 (builds "
       "26.02.1 to 26.02.24): give --from 260200"},
      {"record of a later release", 270100, std::nullopt, false, exitcode::kBadUsage,
       "the database is recorded at 27.01.0, a version of the later release 27.01; this component updates "
       "release 26.02 and must not change it. Use the update of release 27.01"},
      {"record above the newest build", 260230, std::nullopt, false, exitcode::kOk,
       "the database is recorded at 26.02.30, newer than 26.02.24, the newest build of this component: nothing "
       "to do"},
      {"older release with --force-from to the release start", 251024, 260200, true, exitcode::kOk,
       "Update from 260200 to 260224: 24 builds"},
  };
  for (const auto& c : cases) {
    framework::RunOptions options;
    options.from = c.from;
    options.forceFrom = c.force;
    EXPECT_EQ(run(database(0, c.recorded), options), c.exitCode) << c.name << "\n" << err.str();
    // A refused case writes its text to standard error, an accepted one to standard output.
    const std::string& where = c.exitCode == exitcode::kOk ? out.str() : err.str();
    EXPECT_NE(where.find(c.text), std::string::npos) << c.name << "\n" << where;
    if (c.exitCode != exitcode::kOk) {
      // A refused run must not have recorded any build.
      EXPECT_TRUE(calls("SetBuildVersion").empty()) << c.name;
    }
  }
}

// The component runs every build up to the newest whatever the target and
// records only those below it: a lower target would leave builds unrecorded.
TEST_F(RunUpdateTest, ATargetBelowTheNewestBuildIsRefused) {
  framework::RunOptions options;
  options.target = 260205;
  // 260205 is below the newest build, 260224, so the run is refused before anything is recorded; a
  // target equal to the newest is accepted.
  EXPECT_EQ(run(database(0, 260200), options), exitcode::kBadUsage);
  EXPECT_NE(err.str().find("--target 260205 lies below 260224, the newest build: every build up to the newest "
                           "runs whatever the target"),
            std::string::npos)
      << err.str();
  EXPECT_TRUE(calls("SetBuildVersion").empty());
  options.target = 260224;
  EXPECT_EQ(run(database(0, 260222), options), exitcode::kOk) << err.str();
}

TEST_F(RunUpdateTest, ARunFromTheReleaseStartNeedsTheDocumentsFolder) {
  framework::InstallationSettings settings = installation();
  settings.documents = {};
  // From 260200 build 26.02.1 would run, and it needs the documents folder; from 260201 it does
  // not run.
  EXPECT_EQ(run(database(0, 260200), {}, settings), exitcode::kBadUsage);
  EXPECT_NE(err.str().find("build 26.02.1 resets the e-invoice status of cancelled invoices"), std::string::npos)
      << err.str();
  EXPECT_TRUE(calls("SetBuildVersion").empty());
  // From build 2 on it is not needed.
  EXPECT_EQ(run(database(0, 260201), {}, settings), exitcode::kOk) << err.str();
}

TEST(RunCommandText, VersionTexts) {
  // The text is v / 10000, then (v / 100) % 100 padded to two digits, then v % 100 unpadded: 90305
  // gives 9, 03 and 5.
  EXPECT_EQ(framework::versionText(260224), "26.02.24");
  EXPECT_EQ(framework::versionText(260201), "26.02.1");
  EXPECT_EQ(framework::versionText(90305), "9.03.5");
}

}  // namespace
