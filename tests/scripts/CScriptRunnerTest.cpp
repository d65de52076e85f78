#include "scripts/CScriptRunner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "automation/ComError.h"
#include "errors/ComponentInfo.h"
#include "tests/support/ComErrorAssert.h"
#include "suite/ScriptedSession.h"

namespace {

using automation::ComError;
using Statements = std::vector<std::string>;

constexpr const char* kUntouched = "message from before";
constexpr std::int32_t kNoCommandText = -2147217908;
constexpr std::int32_t kSyntaxError = -2147217900;

std::string missingDbo(const std::string& line) {
  return "In der Zeile \r\n" + line + "\r\nfehlt die DBO-Angabe!\r\n";
}

struct SplitCase {
  const char* name;
  std::string script;
  Statements statements;
  std::string message = kUntouched;  // what gbStart leaves in sOutErrMsg
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

const SplitCase kSplitCases[] = {
    {"empty text", "", {}},
    {"comment lines only", "-- one\r\n   -- two\r\n/* three\r\nfour */\r\n", {}},
    {"no GO: one statement without its comment lines",
     "SELECT 1\r\n-- note\r\nSELECT 2",
     {"SELECT 1\r\nSELECT 2"}},
    {"last line without break stands alone", "A\r\nB\r\nGO\r\nC", {"A\r\nB\r\n", "C"}},
    {"GO CRLF at the end adds no statement", "A\r\nGO\r\n", {"A\r\n"}},
    {"final break keeps CRLF on the last line", "A\r\nB\r\n", {"A\r\nB\r\n"}},
    {"lines of spaces stay, empty lines go", "A\r\n\r\n   \r\n\r\nB", {"A\r\n   \r\nB"}},
    {"LF alone is a break", "A\nGO\nB\n", {"A\r\n", "B\r\n"}},
    {"CR alone is no break", "A\rB\r\nC", {"A\rB\r\nC"}},
    {"CR before CR LF stays in the line", "A\r\r\nB", {"A\r\r\nB"}},
    {"break marker in any case", "A>>vbCrLf<<GO>>VBCRLF<<B", {"A\r\n", "B"}},
    {"break marker after CR", "A\r>>vbcrlf<<B", {"A\r\r\nB"}},
    {"incomplete marker is text", ">>VBCRLF< >VBCRLF<<", {">>VBCRLF< >VBCRLF<<"}},
    {"go in lower case", "A\r\ngo\r\nB", {"A\r\n", "B"}},
    {"GO between spaces", "A\r\n   Go   \r\nB", {"A\r\n", "B"}},
    {"GO with line comment", "A\r\ngo -- next batch\r\nB", {"A\r\n", "B"}},
    {"GO with semicolon", "A\r\nGO;\r\nB", {"A\r\n", "B"}},
    {"GO with count", "A\r\nGO 5\r\nB", {"A\r\n", "B"}},
    {"GO directly followed by digit", "A\r\nGO5\r\nB", {"A\r\n", "B"}},
    {"GO followed by non-ASCII", "A\r\nGO\xC3\xA4\r\nB", {"A\r\n", "B"}},
    {"GO as last line", "A\r\nGO", {"A\r\n"}},
    {"GOTO is no separator", "A\r\nGOTO label\r\nB", {"A\r\nGOTO label\r\nB"}},
    {"GO_X is no separator", "A\r\nGO_X\r\nB", {"A\r\nGO_X\r\nB"}},
    {"block comment on one line stays",
     "A /* note */ B\r\nSELECT '/* x */'\r\nGO",
     {"A /* note */ B\r\nSELECT '/* x */'\r\n"}},
    {"opener and closer lines lose their code",
     "A\r\nX /* open\r\nGO\r\nCREATE PROCEDURE P\r\nend */ Y\r\nB",
     {"A\r\nB"}},
    {"closer may share the opener's asterisk", "A /*/ B\r\nC", {"A /*/ B\r\nC"}},
    {"line comment before opener does not open", "A -- x /* y\r\nB", {"A -- x /* y\r\nB"}},
    {"commented closer does not close", "/*\r\n  -- */\r\nA\r\n*/\r\nB", {"B"}},
    {"tab and no-break space become spaces",
     "\tA\xC2\xA0\xC2\xA0" "B\t\r\n\t-- note\r\nC\r\n\tGO\xC2\xA0\r\nD",
     {" A  B \r\nC\r\n", "D"}},
    {"other non-ASCII stays", "SELECT '\xC3\xA4\xC2\xA1'", {"SELECT '\xC3\xA4\xC2\xA1'"}},
    {"dbo in brackets passes",
     "CREATE PROCEDURE [dbo].[X]\r\nAS SELECT 1\r\nGO",
     {"CREATE PROCEDURE [dbo].[X]\r\nAS SELECT 1\r\n"}},
    {"dbo. prefix passes", "CREATE VIEW dbo.V AS SELECT 1", {"CREATE VIEW dbo.V AS SELECT 1"}},
    {"DBO anywhere in the line passes",
     "create trigger T on DBO.Tab for insert",
     {"create trigger T on DBO.Tab for insert"}},
    {"missing dbo stops, earlier statements stay",
     "A\r\nGO\r\nB\r\nCREATE PROCEDURE X\r\nAS SELECT 1\r\nGO\r\nC",
     {"A\r\n"},
     missingDbo("CREATE PROCEDURE X")},
    {"missing dbo in lower case and after a tab",
     "create\tfunction F() RETURNS INT",
     {},
     missingDbo("create function F() RETURNS INT")},
    {"indented CREATE is not checked", " CREATE PROCEDURE X", {" CREATE PROCEDURE X"}},
    {"CREATE OR ALTER is not checked", "CREATE OR ALTER PROCEDURE X", {"CREATE OR ALTER PROCEDURE X"}},
    {"two spaces after CREATE are not checked", "CREATE  PROCEDURE X", {"CREATE  PROCEDURE X"}},
    {"CREATE TABLE is not checked", "CREATE TABLE X (A INT)", {"CREATE TABLE X (A INT)"}},
    {"commented CREATE is not checked",
     "-- CREATE PROCEDURE X\r\n/*\r\nCREATE VIEW V\r\n*/\r\nA",
     {"A"}},
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, CollectsStatementsAndMessage) {
  const SplitCase& c = GetParam();
  dbu::CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message = kUntouched;

  const bool completed = runner.gbStart(c.script, true, message);

  EXPECT_EQ(completed, c.message == kUntouched) << "false only when the dbo check stopped it";
  const Statements* list = runner.poStatementsCollection();
  ASSERT_NE(list, nullptr) << "a collecting run leaves a list";
  EXPECT_EQ(*list, c.statements);
  EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Scripts, SplitTest, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Statements the session executed without failing, in order.
Statements executed(const suite::ScriptedSession& session) {
  Statements out;
  for (const auto& r : session.transcript().records())
    if (r.operation == "Execute" && !r.error) out.push_back(r.arguments.at(0).asString());
  return out;
}

// Every call the session received, as "Operation(first argument)".
Statements calls(const suite::ScriptedSession& session) {
  Statements out;
  for (const auto& r : session.transcript().records())
    out.push_back(r.operation + "(" + (r.arguments.empty() ? "" : r.arguments[0].toString()) + ")");
  return out;
}

// Execute fails for every statement containing `fragment` (every statement when empty).
void failWhenContains(suite::ScriptedSession& session, const std::string& fragment,
                      const ComError& error) {
  session.injectFailure({"Execute",
                         fragment.empty() ? suite::StatementMatch::any()
                                          : suite::StatementMatch::pattern(fragment),
                         suite::ScriptedSession::kEveryOccurrence, error.number(),
                         error.description(), error.source()});
}

// A runner wired to a recording session, as its owner wires it.
class ScriptRunnerTest : public testing::Test {
 protected:
  void SetUp() override {
    dbu::setComponentNameForTesting("QEVyDBU2602");
    runner.poDBU(session);
  }
  void TearDown() override { dbu::setComponentNameForTesting(""); }

  std::shared_ptr<suite::ScriptedSession> session = std::make_shared<suite::ScriptedSession>();
  dbu::CScriptRunner runner;
  std::string message;
};

TEST_F(ScriptRunnerTest, CheckOnlyExecutesNothingButStillChecksDbo) {
  runner.gbStart("A\r\nGO\r\nB\r\nGO\r\n", true, message);
  EXPECT_TRUE(calls(*session).empty());
  EXPECT_EQ(message, "");

  EXPECT_FALSE(runner.gbStart("A\r\nGO\r\nCREATE VIEW V AS SELECT 1\r\n", true, message));
  EXPECT_TRUE(calls(*session).empty());
  EXPECT_EQ(message, missingDbo("CREATE VIEW V AS SELECT 1"));
}

TEST_F(ScriptRunnerTest, ExecutesEachStatementInOrderWithoutCollecting) {
  EXPECT_TRUE(runner.gbStart("A\r\nGO\r\nB1\r\nB2\r\ngo\r\nC", false, message));

  EXPECT_EQ(executed(*session), (Statements{"A\r\n", "B1\r\nB2\r\n", "C"}));
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);
}

TEST_F(ScriptRunnerTest, MissingDboKeepsEarlierStatementsExecutedAndCollected) {
  runner.pbSaveStatementsInCollection(true);

  EXPECT_FALSE(runner.gbStart("A\r\nGO\r\nB\r\nCREATE FUNCTION F\r\nGO\r\nC", false, message));

  EXPECT_EQ(executed(*session), Statements{"A\r\n"});
  EXPECT_EQ(*runner.poStatementsCollection(), Statements{"A\r\n"});
  EXPECT_EQ(message, missingDbo("CREATE FUNCTION F"));
}

TEST_F(ScriptRunnerTest, CollectingAppendsToPresentListUntilReset) {
  runner.pbSaveStatementsInCollection(true);
  runner.gbStart("A\r\nGO\r\nB", true, message);
  runner.gbStart("C\r\nGO\r\n", true, message);
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"A\r\n", "B", "C\r\n"}));

  runner.gResetStatementsCollection();
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);

  runner.gbStart("D", true, message);
  EXPECT_EQ(*runner.poStatementsCollection(), Statements{"D"});
}

TEST_F(ScriptRunnerTest, ListStaysAbsentWhileNotCollecting) {
  runner.gbStart("A\r\nGO\r\nB", true, message);
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);

  runner.pbSaveStatementsInCollection(true);
  runner.gbStart("-- nothing", true, message);
  ASSERT_NE(runner.poStatementsCollection(), nullptr);
  EXPECT_TRUE(runner.poStatementsCollection()->empty());
}

struct RaiseCase {
  const char* name;
  std::string sessionSource;
  std::string expectedSource;
};

std::ostream& operator<<(std::ostream& os, const RaiseCase& c) { return os << c.name; }

TEST_F(ScriptRunnerTest, ExecutionErrorIsRaisedWithSourceChain) {
  const RaiseCase cases[] = {
      {"plain source", "Session",
       "002608141102|QEVyDBU2602|Session\r\nQEVyDBU2602.CScriptRunner.gbStart"},
      {"source already prefixed", "002608141102|QEVyDBU2602|Inner",
       "002608141102|QEVyDBU2602|Inner\r\nQEVyDBU2602.CScriptRunner.gbStart"},
  };
  for (const RaiseCase& c : cases) {
    auto failing = std::make_shared<suite::ScriptedSession>();
    failWhenContains(*failing, "BAD", ComError(kSyntaxError, c.sessionSource, "Incorrect syntax"));
    dbu::CScriptRunner r;
    r.poDBU(failing);
    r.pbSaveStatementsInCollection(true);

    EXPECT_COM_ERROR(r.gbStart("A\r\nGO\r\nBAD\r\nGO\r\nC", false, message), kSyntaxError,
                     c.expectedSource, "Incorrect syntax")
        << c;
    EXPECT_EQ(executed(*failing), Statements{"A\r\n"}) << c;
    EXPECT_EQ(*r.poStatementsCollection(), Statements{"A\r\n"}) << c;
  }
}

TEST_F(ScriptRunnerTest, ExecutingWithoutSessionRaisesObjectNotSet) {
  dbu::CScriptRunner unwired;
  EXPECT_COM_ERROR(unwired.gbStart("A", false, message), automation::errnum::kObjectNotSet,
                   "002608141102|QEVyDBU2602|QEVyDBU2602\r\nQEVyDBU2602.CScriptRunner.gbStart",
                   "Objektvariable oder With-Blockvariable nicht festgelegt");
}

TEST_F(ScriptRunnerTest, SingleStatementOnAbsentListIsFalseWithoutMessage) {
  message = kUntouched;
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(1, message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(calls(*session).empty());
}

struct SingleCase {
  const char* name;
  std::int32_t number;
  bool fails;  // the session fails the statement with failNumber
  std::int32_t failNumber;
  bool expectedResult;
  std::string expectedMessage;
};

std::ostream& operator<<(std::ostream& os, const SingleCase& c) { return os << c.name; }

// Statements: 1 "SELECT 1\r\n", 2 "  update Statistics T  \r\n", 3 "SELECT 3".
TEST_F(ScriptRunnerTest, SingleStatementFromCollection) {
  const SingleCase cases[] = {
      {"executes", 1, false, 0, true, ""},
      {"last position", 3, false, 0, true, ""},
      {"beyond the list", 4, false, 0, false, ""},
      {"position 0", 0, false, 0, false, "Fehler: Index au\u00DFerhalb des g\u00FCltigen Bereichs; Fehlernummer: 9"},
      {"negative position", -1, false, 0, false,
       "Fehler: Index au\u00DFerhalb des g\u00FCltigen Bereichs; Fehlernummer: 9"},
      {"failing statement", 1, true, kSyntaxError, false,
       "Fehler: Broken; Fehlernummer: -2147217900"},
      {"no command text is ignored", 1, true, kNoCommandText, true, ""},
      {"failing statistics is a warning", 2, true, kSyntaxError, true,
       "Fehler: Broken; Fehlernummer: -2147217900; Statement: update Statistics T  \r\n"},
      {"no command text on statistics is ignored", 2, true, kNoCommandText, true, ""},
  };
  const Statements all{"SELECT 1\r\n", "  update Statistics T  \r\n", "SELECT 3"};
  for (const SingleCase& c : cases) {
    auto s = std::make_shared<suite::ScriptedSession>();
    dbu::CScriptRunner r;
    r.poDBU(s);
    r.pbSaveStatementsInCollection(true);
    r.gbStart("SELECT 1\r\nGO\r\n  update Statistics T  \r\nGO\r\nSELECT 3", true, message);
    ASSERT_EQ(*r.poStatementsCollection(), all);
    if (c.fails) failWhenContains(*s, "", ComError(c.failNumber, "Session", "Broken"));
    message = kUntouched;

    EXPECT_EQ(r.gbStartSingleScriptFromCollection(c.number, message), c.expectedResult) << c;
    EXPECT_EQ(message, c.expectedMessage) << c;
    const bool reachesSession = c.number >= 1 && c.number <= 3;
    EXPECT_EQ(calls(*s), reachesSession ? Statements{"Execute(" + all[c.number - 1] + ")"}
                                         : Statements{})
        << c;
  }
}

}  // namespace
