// `dbupdate run` over a scripted session: the update lock, the version record,
// the resume after a failure and the record of the newest build.
#include "framework/RunCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "framework/Scenario.h"
#include "suite/ScriptedSession.h"
#include "suite/SqlServerText.h"
#include "support/ComErrorAssert.h"

namespace {

using suite::StatementMatch;
namespace tsql = suite::sqlserver;

const std::string kLock = tsql::updateLockQuery("QEVyDBU2602");
const std::string kVersion = tsql::recordedVersionQuery();

class RunUpdateTest : public ::testing::Test {
 protected:
  // A database on which every task takes its main path, with the given
  // answers to the lock and the version record (none: no answer).
  std::shared_ptr<suite::ScriptedSession> database(std::optional<std::int32_t> lockResult,
                                                   std::optional<std::int32_t> recorded) {
    auto session = std::make_shared<suite::ScriptedSession>(log);
    suite::SuiteConfig unused;
    framework::applyScenario(framework::parseScenario(framework::defaultScenarioText(), "default"),
                             *session, unused);
    if (lockResult) session->answerValue(StatementMatch::exact(kLock), *lockResult);
    if (recorded) session->answerValue(StatementMatch::exact(kVersion), *recorded);
    return session;
  }

  int run(std::shared_ptr<suite::ScriptedSession> session, framework::RunOptions options = {}) {
    options.library = DBU_COMPONENT_FILE;
    out.str({});
    log->clear();
    framework::RunOutputs outputs("", "", *log);
    return framework::runUpdate(options, session, log, out, false, outputs);
  }

  // Session and schema-helper lines of the run, in call order.
  std::vector<std::string> calls(std::string_view operation) const {
    std::vector<std::string> found;
    for (const auto& line : log->lines())
      if (line.find(operation) != std::string::npos) found.push_back(line);
    return found;
  }

  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::ostringstream out;
};

TEST_F(RunUpdateTest, LocksReadsTheVersionRunsAndRecordsTheNewestBuild) {
  auto session = database(0, 260222);
  EXPECT_EQ(run(session), 0);
  const auto lines = log->lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "DBUSession.GetValue(\"" + kLock + "\") = 0");
  EXPECT_EQ(lines[1], "DBUSession.GetValue(\"" + kVersion + "\") = 260222");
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

TEST_F(RunUpdateTest, AnUpToDateDatabaseRunsNothing) {
  EXPECT_EQ(run(database(0, 260224)), 0);
  EXPECT_NE(out.str().find("Update from 260224 to 260224: 0 builds"), std::string::npos) << out.str();
  EXPECT_TRUE(calls("SetBuildVersion").empty());
}

TEST_F(RunUpdateTest, WithoutAVersionRecordTheRunIsRefusedUnlessFromIsGiven) {
  auto session = database(0, std::nullopt);
  try {
    run(session);
    ADD_FAILURE() << "ran without a version";
  } catch (const framework::RunInputError& e) {
    EXPECT_STREQ(e.what(),
                 "the database has no version record (dbo.DBUpdateVersion is missing or empty); "
                 "give its version with --from, e.g. --from 260200");
  }
  EXPECT_TRUE(calls("DBUPublics").empty());

  framework::RunOptions from;
  from.from = 260223;
  EXPECT_EQ(run(database(0, std::nullopt), from), 0);
  EXPECT_TRUE(calls("DBUSession.GetValue(\"" + kVersion).empty());
  EXPECT_NE(out.str().find("Update from 260223 to 260224: 1 build (target 260224)"), std::string::npos);
}

TEST_F(RunUpdateTest, AHeldLockStopsTheRunBeforeAnythingElse) {
  EXPECT_COM_ERROR(run(database(-1, 260200)), -2147467259, "dbupdate",
                   "another update of this database is running: the lock 'QEVyDBU2602' is held by "
                   "another connection");
  EXPECT_EQ(log->lines().size(), 1u);
  EXPECT_COM_ERROR(run(database(-3, 260200)), -2147467259, "dbupdate",
                   "the update lock 'QEVyDBU2602' could not be taken (sp_getapplock answered -3)");
}

TEST_F(RunUpdateTest, AfterAFailureTheNextRunResumesAtTheFailedBuild) {
  auto failing = database(0, 260221);
  failing->injectFailure({"Execute", StatementMatch::pattern("diHerkunft"), 1, -2147217900,
                          "Ungültiger Spaltenname 'diHerkunft'."});
  EXPECT_COM_ERROR_NUMBER(run(failing), 50001);
  // Build 22 was completed and recorded; build 23 failed and is not.
  EXPECT_EQ(calls("DBUPublics.SetBuildVersion"),
            std::vector<std::string>{"DBUPublics.SetBuildVersion(260222, \"26.02.22\")"});

  EXPECT_EQ(run(database(0, 260222)), 0);
  EXPECT_NE(out.str().find("Update from 260222 to 260224: 2 builds"), std::string::npos) << out.str();
}

TEST(RunCommandText, VersionTexts) {
  EXPECT_EQ(framework::versionText(260224), "26.02.24");
  EXPECT_EQ(framework::versionText(260201), "26.02.1");
  EXPECT_EQ(framework::versionText(90305), "9.03.5");
}

}  // namespace
