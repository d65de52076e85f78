// The SQL-script area over test scripts: finding a build's script, counting
// its statements, executing them one step each, and the errors and warnings
// that reach the driver.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/AreaEvents.h"
#include "automation/ComError.h"
#include "automation/Resources.h"
#include "areas/sql/CDBUpdate_SQL.h"
#include "scripts/ScriptResources.h"
#include "support/ComErrorAssert.h"
#include "support/UpdateWorld.h"

namespace {

using automation::Variant;
using automation::VariantArray;
using suite::ScriptedSession;
using suite::StatementMatch;
using testsupport::AreaEvents;
using testsupport::UpdateWorld;
using Events = std::vector<AreaEvents::Event>;
using Lines = std::vector<std::string>;

// The number the injected failure carries. The area copies it verbatim into its error text after
// "Fehlernummer:".
constexpr std::int32_t kSyntaxError = -2147217900;

// Statements as the runner hands them on: every line ends with CR LF.
std::string statement(const std::string& text) { return text + "\r\n"; }

// A script of the given statements, each closed by a GO line.
std::string script(const Lines& statements) {
  // A comment line comes first, then each statement followed by its own GO line. For example,
  // script({"A","B"}) gives "-- Testskript\r\nA\r\nGO\r\nB\r\nGO\r\n", and counting it gives 2.
  std::string text = "-- Testskript\r\n";
  for (const auto& s : statements) text += s + "\r\nGO\r\n";
  return text;
}

// This is the text announced with code 3 before each statement. For example, detail("260203", 2,
// 3) gives "SQL-Update 260203 (Statement 2 von 3)".
std::string detail(const std::string& version, int i, int n) {
  return "SQL-Update " + version + " (Statement " + std::to_string(i) + " von " +
         std::to_string(n) + ")";
}

// As the transcript shows it: the statement's line break written as \r\n.
std::string executeLine(const std::string& text) {
  // The backslashes are literal: the transcript writes the statement's CR LF as the four
  // characters \r\n inside the quoted text.
  return "DBUSession.Execute(\"" + text + "\\r\\n\")";
}

std::string eventLine(int code, const std::string& payload) {
  // The caller formats the payload: text in quotes, or Empty for a step.
  return "CDBUpdate_SQL raises evSetStatusbar(" + std::to_string(code) + ", " + payload + ")";
}

// A constructed SQL area whose events go into the world's log.
class SqlArea : public ::testing::Test {
 protected:
  // Every fixture test starts with the area bound to the world's session and the construction's
  // transcript lines cleared.
  SqlArea() {
    sql.fConstructor(world.session);
    world.clearTranscript();
  }
  // The destructor body runs before any member is destroyed, so fDestructor still finds both the
  // session and the event recorder.
  ~SqlArea() override { sql.fDestructor(); }

  std::size_t executeCalls() const {
    return world.session->callCount(ScriptedSession::Operation::Execute);
  }

  UpdateWorld world;
  dbu::CDBUpdate_SQL sql;
  // Members are built in declaration order, so world and sql exist before the recorder subscribes.
  // The name makes the area's events appear in the world's transcript as eventLine text.
  AreaEvents events{sql, world.log, "CDBUpdate_SQL"};
};

TEST_F(SqlArea, BuildWithoutScriptHasNoWork) {
  // Only build 260202 gets a script; the tests then ask for 260203.
  world.addScript(260202, script({"UPDATE t SET a = 2"}));

  // Both check mode (true) and counting (false) answer 0 for a build without a script, and
  // gUpdateBuild then does nothing.
  EXPECT_EQ(sql.plTasksBuild("260203", true), 0);
  EXPECT_EQ(sql.plTasksBuild("260203", false), 0);
  sql.gUpdateBuild("260203");

  // No script text was loaded.
  EXPECT_TRUE(sql.script().empty());
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(world.transcript().empty());
}

TEST_F(SqlArea, CommentOnlyScriptIsFoundButHasNoStatement) {
  // Every GO in this script sits inside a line comment or a block comment, so it has no statement.
  world.addScript(260205,
                  "----------\r\n--- START <Issue + Beschreibung>\r\n--- BEGIN\r\n--- GO\r\n"
                  "/* Vorlage\r\nGO\r\n*/\r\n----------\r\n");

  // Check mode answers 1 here although counting finds 0 statements: check mode reports that a
  // script exists, not how many statements it holds.
  EXPECT_EQ(sql.plTasksBuild("260205", true), 1);
  EXPECT_EQ(sql.plTasksBuild("260205", false), 0);
  sql.gUpdateBuild("260205");

  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(world.transcript().empty());
}

TEST_F(SqlArea, EveryStatementIsAnnouncedExecutedAndStepped) {
  // Stored as Windows-1252; the session must get UTF-8.
  const Lines statements = {"UPDATE t SET a = 1", "UPDATE t SET c = N'Prüfung für Größe'",
                            "DELETE FROM u WHERE b = 0"};
  world.addScript(260203, script(statements));

  // Counting loads the list that gUpdateBuild later runs; the count is the number of GO-closed
  // batches.
  ASSERT_EQ(sql.plTasksBuild("260203", false), 3);
  sql.gUpdateBuild("260203");

  // Each statement leaves three lines in order: the code 3 announcement "i von n", the Execute
  // call, then the code 1 step with Empty.
  Lines expected;
  for (int i = 1; i <= 3; ++i) {
    expected.push_back(eventLine(3, "\"" + detail("260203", i, 3) + "\""));
    expected.push_back(executeLine(statements[static_cast<std::size_t>(i - 1)]));
    expected.push_back(eventLine(1, "Empty"));
  }
  EXPECT_EQ(world.transcript(), expected);
  // Six events: an announcement and a step for each of the three statements. Execute lines go only
  // to the transcript.
  EXPECT_EQ(events.events.size(), 6u);
  EXPECT_EQ(events.events[1].second, Variant());  // a step carries the Empty value
  // The loaded script holds the umlauts as UTF-8 text.
  EXPECT_NE(sql.script().find("Prüfung für Größe"), std::string::npos);
}

// The loop runs once per position, and the statement at that position fails, so the test covers a
// failure first, in the middle and last.
TEST(SqlAreaFailure, FailingStatementStopsTheBuildWith50001) {
  const Lines statements = {"UPDATE t SET a = 1", "UPDATE t SET c = N'Straße'",
                            "DELETE FROM u WHERE b = 0"};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("failing statement " + std::to_string(k));
    UpdateWorld world;
    world.addScript(260203, script(statements));
    // Execute receives statements with a trailing CR LF, so the exact match needs that form to hit
    // only statement k.
    const std::string failing = statement(statements[static_cast<std::size_t>(k - 1)]);
    world.session->injectFailure({"Execute", StatementMatch::exact(failing), 1, kSyntaxError,
                                  "Falsche Syntax in der Nähe von 'x'.", "Microsoft OLE DB"});
    dbu::CDBUpdate_SQL sql;
    sql.fConstructor(world.session);
    AreaEvents events(sql, world.log, "CDBUpdate_SQL");
    ASSERT_EQ(sql.plTasksBuild("260203", false), 3);

    // Counting succeeds; the failure appears only when the build runs. The source starts with
    // mImportSQLScripts, followed by gUpdateBuild with the build in parentheses. The description
    // repeats the session's text, its number and the failing statement.
    EXPECT_COM_ERROR(sql.gUpdateBuild("260203"), dbu::kScriptStatementFailed,
                     "mImportSQLScripts\r\nQEVyDBU2602.CDBUpdate_SQL.gUpdateBuild(260203)",
                     "Fehler bei gUpdateBuild(260203): Fehler: Falsche Syntax in der Nähe von "
                     "'x'.; Fehlernummer: -2147217900\r\n Statement: " +
                         failing);

    // Every statement up to k is announced, but only those before k get a step. For example, k = 2
    // gives (3, "1 von 3"), (1), (3, "2 von 3").
    Events expected;
    for (int i = 1; i <= k; ++i) {
      expected.emplace_back(3, Variant(detail("260203", i, 3)));
      if (i < k) expected.emplace_back(1, Variant());
    }
    EXPECT_EQ(events.events, expected);
    // Execute is called k times, but the session counts only the k − 1 that succeeded; statements
    // after the failing one never reach it.
    EXPECT_EQ(world.session->callCount(ScriptedSession::Operation::Execute),
              static_cast<std::size_t>(k));
    EXPECT_EQ(world.session->executedStatements(), static_cast<std::size_t>(k - 1));
  }
}

TEST_F(SqlArea, SecondCountingCallHoldsOnlyItsOwnBuild) {
  world.addScript(260201, script({"UPDATE a SET x = 1", "UPDATE a SET x = 2"}));
  world.addScript(260202, script({"UPDATE b SET y = 3"}));

  // The second counting call replaces the first list. gUpdateBuild for 260202 runs its one
  // statement as "1 von 1", and none of 260201's statements run.
  EXPECT_EQ(sql.plTasksBuild("260201", false), 2);
  EXPECT_EQ(sql.plTasksBuild("260202", false), 1);
  sql.gUpdateBuild("260202");

  EXPECT_EQ(world.transcript(), (Lines{eventLine(3, "\"" + detail("260202", 1, 1) + "\""),
                                       executeLine("UPDATE b SET y = 3"), eventLine(1, "Empty")}));
}

TEST_F(SqlArea, CheckModeDiscardsTheCountedStatements) {
  world.addScript(260203, script({"UPDATE t SET a = 1"}));
  // With and without a script for the checked build.
  for (const char* checked : {"260203", "260204"}) {
    SCOPED_TRACE(checked);
    // Each pass first counts a list of one statement for 260203.
    ASSERT_EQ(sql.plTasksBuild("260203", false), 1);
    // A check-mode call in between throws the counted list away, whether or not the checked build
    // has a script, so the following gUpdateBuild runs nothing.
    sql.plTasksBuild(checked, true);
    sql.gUpdateBuild("260203");
    EXPECT_EQ(executeCalls(), 0u);
    EXPECT_TRUE(events.events.empty());
  }
}

TEST_F(SqlArea, FailedStatisticsStatementIsLoggedAsWarningAndTheBuildGoesOn) {
  const Lines statements = {"UPDATE t SET a = 1", "UPDATE STATISTICS dbo.Buchung",
                            "UPDATE t SET b = 2"};
  world.addScript(260203, script(statements));
  // Only a statement that matches "STATISTICS" fails, with number 1205.
  world.session->injectFailure({"Execute", StatementMatch::pattern("STATISTICS"), 1, 1205,
                                "Deadlock erkannt", "Microsoft OLE DB"});
  ASSERT_EQ(sql.plTasksBuild("260203", false), 3);

  sql.gUpdateBuild("260203");

  // A warning travels as code 5 with three parts: the source with the build in parentheses, the
  // text prefixed "#WARNUNG#" with description, number and statement, and the marker "-->
  // WARNUNG".
  const Variant logEntry(
      VariantArray{Variant("CDBUpdate_SQL.gUpdateBuild(260203)"),
                   Variant("#WARNUNG#Fehler: Deadlock erkannt; Fehlernummer: 1205; Statement: " +
                           statement("UPDATE STATISTICS dbo.Buchung")),
                   Variant("--> WARNUNG")});
  // The warning falls between statement 2's announcement and its step. Statement 2 still gets its
  // step and statement 3 still runs.
  EXPECT_EQ(events.events, (Events{{3, Variant(detail("260203", 1, 3))},
                                   {1, Variant()},
                                   {3, Variant(detail("260203", 2, 3))},
                                   {5, logEntry},
                                   {1, Variant()},
                                   {3, Variant(detail("260203", 3, 3))},
                                   {1, Variant()}}));
  EXPECT_EQ(executeCalls(), 3u);
}

TEST_F(SqlArea, NoCommandTextCountsAsSuccess) {
  world.addScript(260203, script({"UPDATE t SET a = 1", "   ", "UPDATE t SET b = 2"}));
  // The blank batch fails with this number and "Kein Befehlstext". The area counts that as
  // success, with a step and no warning.
  world.session->injectFailure({"Execute", StatementMatch::exact("   \r\n"), 1, -2147217908,
                                "Kein Befehlstext", "Microsoft OLE DB"});
  ASSERT_EQ(sql.plTasksBuild("260203", false), 3);

  sql.gUpdateBuild("260203");

  Events expected;
  for (int i = 1; i <= 3; ++i) {
    expected.emplace_back(3, Variant(detail("260203", i, 3)));
    expected.emplace_back(1, Variant());
  }
  EXPECT_EQ(events.events, expected);
  EXPECT_EQ(executeCalls(), 3u);
  // The session counts only two statements as executed, while the events show all three stepped.
  EXPECT_EQ(world.session->executedStatements(), 2u);
}

TEST_F(SqlArea, CreateProcedureWithoutDboFailsTheCount) {
  // Running only the batches before the line would leave the build half done.
  world.addScript(260203,
                  script({"UPDATE t SET a = 1", "UPDATE t SET b = 2",
                          "CREATE PROCEDURE pAuswertung AS SELECT 1", "UPDATE t SET c = 3"}));

  // Counting raises 50001 before any batch runs. The description quotes the offending line between
  // CR LF pairs; the source chain ends with plTasksBuild and the build.
  EXPECT_COM_ERROR(sql.plTasksBuild("260203", false), 50001,
                   "mImportSQLScripts\r\nQEVyDBU2602.CDBUpdate_SQL.plTasksBuild(260203)",
                   "Fehler bei plTasksBuild(260203): In der Zeile \r\nCREATE PROCEDURE pAuswertung AS "
                   "SELECT 1\r\nfehlt die DBO-Angabe!\r\n");
  // After the failed count there is no list, so the build executes nothing.
  sql.gUpdateBuild("260203");
  EXPECT_TRUE(world.transcript().empty());
}

TEST(SqlAreaProvisional, NeverConstructedAreaAnswersCheckMode) {
  UpdateWorld world;
  world.addScript(260203, script({"UPDATE t SET a = 1"}));
  dbu::CDBUpdate_SQL sql;
  AreaEvents events(sql, world.log, "CDBUpdate_SQL");

  // Without fConstructor, check mode still answers from whether a script exists: 1 for 260203 and
  // 0 for 260204.
  EXPECT_EQ(sql.plTasksBuild("260203", true), 1);
  EXPECT_EQ(sql.plTasksBuild("260204", true), 0);
  sql.gUpdateBuild("260203");  // no runner, no list: nothing to do

  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(world.transcript().empty());
}

// A resource store that fails with something other than "not found".
class BrokenResources : public automation::ResourceProvider {
 public:
  // Every lookup raises error 7, unlike a missing resource, for which the optional return type
  // allows an empty answer.
  std::optional<std::string_view> find(std::string_view, std::string_view) const override {
    throw automation::ComError(7, "Ressourcen", "Nicht genügend Speicher");
  }
  std::vector<std::pair<std::string, std::string>> list() const override { return {}; }
};

TEST(SqlAreaLoad, OtherLoadErrorsAreRaisedWithBothSourceLines) {
  UpdateWorld world;
  dbu::CDBUpdate_SQL sql;
  sql.fConstructor(world.session);
  // The override is made after fConstructor, so construction used the normal resources. It lasts
  // to the end of the test, past fDestructor.
  dbu::ScopedResourceOverride broken(std::make_shared<BrokenResources>());

  // Both modes raise the store's error unchanged in number and description. The source keeps
  // "Ressourcen" first and adds mbLoadResourceData, then plTasksBuild with the build.
  for (bool checkOnly : {true, false}) {
    SCOPED_TRACE(checkOnly ? "check mode" : "counting");
    EXPECT_COM_ERROR(sql.plTasksBuild("260203", checkOnly), 7,
                     "Ressourcen\r\n"
                     "QEVyDBU2602.CDBUpdate_SQL.mbLoadResourceData\r\n"
                     "QEVyDBU2602.CDBUpdate_SQL.plTasksBuild(260203)",
                     "Nicht genügend Speicher");
  }
  // There is no fixture here, so the area is unbound explicitly.
  sql.fDestructor();
}

}  // namespace
