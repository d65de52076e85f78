/*
 * Drives CScriptRunner against a ScriptedSession that records every call and fails on request.
 * gbStart splits a script at GO lines in any case and drops comment-only parts. It checks each
 * statement for a missing dbo, and executes each in order unless the check-only flag is set. With
 * collecting on, statements go into a list that grows across calls until reset.
 * gbStartSingleScriptFromCollection runs one listed statement by its position from 1. The tests
 * pin the result, the message, the calls the session received and the source chain of raised
 * errors.
 */
#include "scripts/CScriptRunner.h"

#include <gtest/gtest.h>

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

// Put into the message before a call, to show whether the runner writes it.
constexpr const char* kUntouched = "message from before";
// Error numbers the session fails with. A single statement that fails with kNoCommandText counts
// as a success.
constexpr std::int32_t kNoCommandText = -2147217908;
constexpr std::int32_t kSyntaxError = -2147217900;

// For example, missingDbo("CREATE VIEW V AS SELECT 1") gives the fixed text with that line between
// CR LF pairs.
std::string missingDbo(const std::string& line) {
  return "In der Zeile \r\n" + line + "\r\nfehlt die DBO-Angabe!\r\n";
}

// Statements the session executed without failing, in order.
Statements executed(const suite::ScriptedSession& session) {
  // A failed Execute is left out, so a statement that was tried but failed does not show here.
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
  // kEveryOccurrence makes each matching Execute fail, not just the first.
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
    // Source chains in raised errors start with this component name. TearDown clears it again.
    dbu::setComponentNameForTesting("QEVyDBU2602");
    runner.poDBU(session);
  }
  void TearDown() override { dbu::setComponentNameForTesting(""); }

  std::shared_ptr<suite::ScriptedSession> session = std::make_shared<suite::ScriptedSession>();
  dbu::CScriptRunner runner;
  std::string message;
};

TEST_F(ScriptRunnerTest, CompletedRunIsTrueAndLeavesTheMessageAsItWas) {
  runner.pbSaveStatementsInCollection(true);
  message = kUntouched;

  // The GO line goes, but its line break stays with the statement before it. The comment line is
  // dropped, which leaves "A\r\n" and "B".
  EXPECT_TRUE(runner.gbStart("A\r\nGO\r\n-- note\r\nB", true, message));

  EXPECT_EQ(message, kUntouched);
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"A\r\n", "B"}));
}

TEST_F(ScriptRunnerTest, CheckOnlyExecutesNothingButStillChecksDbo) {
  // Check-only mode makes no call, and a script that passes leaves the message empty.
  runner.gbStart("A\r\nGO\r\nB\r\nGO\r\n", true, message);
  EXPECT_TRUE(calls(*session).empty());
  EXPECT_EQ(message, "");

  // The dbo check still fails the script in check-only mode. The message names the offending line
  // without its line break.
  EXPECT_FALSE(runner.gbStart("A\r\nGO\r\nCREATE VIEW V AS SELECT 1\r\n", true, message));
  EXPECT_TRUE(calls(*session).empty());
  EXPECT_EQ(message, missingDbo("CREATE VIEW V AS SELECT 1"));
}

TEST_F(ScriptRunnerTest, ExecutesEachStatementInOrderWithoutCollecting) {
  // A lower-case "go" also splits. B1 and B2 have no GO between them, so they stay one statement.
  EXPECT_TRUE(runner.gbStart("A\r\nGO\r\nB1\r\nB2\r\ngo\r\nC", false, message));

  EXPECT_EQ(executed(*session), (Statements{"A\r\n", "B1\r\nB2\r\n", "C"}));
  // Without collecting, the list is null, not empty.
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);
}

TEST_F(ScriptRunnerTest, MissingDboKeepsEarlierStatementsExecutedAndCollected) {
  runner.pbSaveStatementsInCollection(true);

  // The check stops at the statement holding CREATE FUNCTION. A has already run and been
  // collected, while that statement and C are neither. The message quotes only the offending line,
  // not the whole statement.
  EXPECT_FALSE(runner.gbStart("A\r\nGO\r\nB\r\nCREATE FUNCTION F\r\nGO\r\nC", false, message));

  EXPECT_EQ(executed(*session), Statements{"A\r\n"});
  EXPECT_EQ(*runner.poStatementsCollection(), Statements{"A\r\n"});
  EXPECT_EQ(message, missingDbo("CREATE FUNCTION F"));
}

// Each call appends to the present list. Reset sets it back to null, and the next collecting call
// starts a new list.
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
  // With collecting on, a comment-only script still creates the list, empty.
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
  // A plain source gets the component prefix. A source that already has it is not prefixed again.
  // Either way, CR LF and the runner's own method name follow.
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

    // BAD raises the error, so only A is executed and collected, and C is never sent.
    EXPECT_COM_ERROR(r.gbStart("A\r\nGO\r\nBAD\r\nGO\r\nC", false, message), kSyntaxError,
                     c.expectedSource, "Incorrect syntax")
        << c;
    EXPECT_EQ(executed(*failing), Statements{"A\r\n"}) << c;
    EXPECT_EQ(*r.poStatementsCollection(), Statements{"A\r\n"}) << c;
  }
}

TEST_F(ScriptRunnerTest, ExecutingWithoutSessionRaisesObjectNotSet) {
  dbu::CScriptRunner unwired;
  // Executing with no session raises kObjectNotSet, with the component name as the source.
  EXPECT_COM_ERROR(unwired.gbStart("A", false, message), automation::errnum::kObjectNotSet,
                   "002608141102|QEVyDBU2602|QEVyDBU2602\r\nQEVyDBU2602.CScriptRunner.gbStart",
                   "Objektvariable oder With-Blockvariable nicht festgelegt");
}

TEST_F(ScriptRunnerTest, SingleStatementOnAbsentListIsFalseWithoutMessage) {
  message = kUntouched;
  // Asking an absent list gives false, clears the message to empty and makes no call.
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
  // Positions count from 1, so 4 is beyond the list and gives false with no message. 0 and -1 give
  // the index error text. A failing statement gives the error text and false. kNoCommandText is
  // ignored. A failing statistics statement still returns true, with the error text, "; Statement:
  // " and the statement without its leading blanks.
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
    // The list is filled by a check-only run, so the session holds no calls before the single
    // statement runs. The failure is injected only afterwards.
    r.gbStart("SELECT 1\r\nGO\r\n  update Statistics T  \r\nGO\r\nSELECT 3", true, message);
    ASSERT_EQ(*r.poStatementsCollection(), all);
    if (c.fails) failWhenContains(*s, "", ComError(c.failNumber, "Session", "Broken"));
    message = kUntouched;

    EXPECT_EQ(r.gbStartSingleScriptFromCollection(c.number, message), c.expectedResult) << c;
    EXPECT_EQ(message, c.expectedMessage) << c;
    // Only positions 1 to 3 reach the session, and each time as exactly one Execute of the stored
    // statement.
    const bool reachesSession = c.number >= 1 && c.number <= 3;
    EXPECT_EQ(calls(*s), reachesSession ? Statements{"Execute(" + all[c.number - 1] + ")"}
                                         : Statements{})
        << c;
  }
}

}  // namespace
