#include "suite/ScriptedSession.h"

#include <gtest/gtest.h>

#include "support/PrintVariant.h"
#include "support/ComErrorAssert.h"

namespace {

using automation::Variant;
using suite::ScriptedSession;
using suite::StatementMatch;
using Op = ScriptedSession::Operation;

TEST(ScriptedSession, AnswersDefaultsWithoutRules) {
  ScriptedSession db;
  EXPECT_FALSE(db.Exists("SELECT 1 FROM t"));
  EXPECT_TRUE(db.GetValue("SELECT x FROM t").isEmpty());
  EXPECT_TRUE(db.GetRows("SELECT x, y FROM t").isEmpty());
  EXPECT_EQ(db.GetMaxId("Einstellungen", "Ein_Id"), 0);
  EXPECT_EQ(db.DataPath(), "");
}

class SessionRules : public ::testing::Test {
 protected:
  ScriptedSession db;
};

TEST_F(SessionRules, ExactRuleBeatsPatternAddedLater) {
  db.answerValue(StatementMatch::exact("SELECT a FROM t"), Variant(1));
  db.answerValue(StatementMatch::pattern("FROM t"), Variant(2));
  EXPECT_EQ(db.GetValue("SELECT a FROM t"), Variant(1));
  EXPECT_EQ(db.GetValue("SELECT b FROM t"), Variant(2));
  // Exact means byte for byte.
  EXPECT_EQ(db.GetValue("select a FROM t"), Variant(2));
}

TEST_F(SessionRules, LaterPatternOverridesEarlierOneAndExactRuleIsReplaced) {
  db.answerExists(StatementMatch::any(), true);
  db.answerExists(StatementMatch::pattern("Einstellungen"), false);
  db.answerValue(StatementMatch::exact("q"), Variant(1));
  db.answerValue(StatementMatch::exact("q"), Variant(2));
  EXPECT_TRUE(db.Exists("SELECT 1 FROM Dokumentvorlagen"));
  EXPECT_FALSE(db.Exists("SELECT Ein_ID FROM Einstellungen"));
  EXPECT_EQ(db.GetValue("q"), Variant(2));
}

TEST_F(SessionRules, PatternSearchesUnlessAnchored) {
  db.answerExists(StatementMatch::pattern("DokV_Key = 1\\b"), true);
  db.answerValue(StatementMatch::pattern("^select", true), Variant(3));
  db.answerValue(StatementMatch::pattern("^SELECT 1$"), Variant(1));
  EXPECT_TRUE(db.Exists("SELECT DokV_Id FROM Dokumentvorlagen WHERE DokV_Key = 1"));
  EXPECT_FALSE(db.Exists("SELECT DokV_Id FROM Dokumentvorlagen WHERE DokV_Key = 14"));
  EXPECT_EQ(db.GetValue("SELECT 1"), Variant(1));
  EXPECT_EQ(db.GetValue("SELECT 12"), Variant(3));  // the anchored rule does not match
  EXPECT_EQ(db.GetValue("select 1"), Variant(3));   // letter case ignored on request
}

TEST_F(SessionRules, MaxIdMatchesTableAndColumn) {
  db.answerMaxId(StatementMatch::exact("Einstellungen|Ein_Id"), 41);
  db.answerMaxId(StatementMatch::pattern("^Angelegenheit_v4\\|"), 7);
  EXPECT_EQ(db.GetMaxId("Einstellungen", "Ein_Id"), 41);
  EXPECT_EQ(db.GetMaxId("Angelegenheit_v4", "Ang_Id"), 7);
  EXPECT_EQ(db.GetMaxId("Einstellungen", "Ein_Long"), 0);
}

// A table into which each caller inserts a row answers one more id each time.
TEST_F(SessionRules, MaxIdAnswersCallByCall) {
  db.answerMaxIdSequence(StatementMatch::exact("Dokumentvorlagen|DokV_Id"), {1000, 1001, 1005});
  db.answerMaxIdCounting(StatementMatch::exact("tTaetigkeit|idTat"), 700);
  db.answerMaxIdCounting(StatementMatch::exact("Einstellungen|Ein_Id"), 2147483646);
  std::vector<std::int32_t> templates, activities;
  for (int call = 0; call < 5; ++call) {
    templates.push_back(db.GetMaxId("Dokumentvorlagen", "DokV_Id"));
    activities.push_back(db.GetMaxId("tTaetigkeit", "idTat"));
  }
  EXPECT_EQ(templates, (std::vector<std::int32_t>{1000, 1001, 1005, 1005, 1005}));  // the last one stays
  EXPECT_EQ(activities, (std::vector<std::int32_t>{700, 701, 702, 703, 704}));
  EXPECT_EQ(db.GetMaxId("Einstellungen", "Ein_Id"), 2147483646);
  EXPECT_EQ(db.GetMaxId("Einstellungen", "Ein_Id"), 2147483647);
  EXPECT_COM_ERROR(db.GetMaxId("Einstellungen", "Ein_Id"), 6, "DBUSession", "\u00DCberlauf");
  EXPECT_COM_ERROR_NUMBER(db.answerMaxIdSequence(StatementMatch::any(), {}), 5);
}

// A failing call answers nothing and so uses up no answer of a sequence.
TEST_F(SessionRules, FailedMaxIdCallTakesNoAnswer) {
  db.answerMaxIdCounting(StatementMatch::any(), 10);
  db.injectFailure({"GetMaxId", StatementMatch::any(), 1, 50500, "weg", "DBUSession"});
  EXPECT_COM_ERROR_NUMBER(db.GetMaxId("a", "b"), 50500);
  EXPECT_EQ(db.GetMaxId("a", "b"), 10);
  EXPECT_EQ(db.GetMaxId("a", "b"), 11);
}

TEST_F(SessionRules, RowsAreBuiltColumnFirstAndChecked) {
  Variant rows = ScriptedSession::rows({{Variant(1), Variant("a")}, {Variant(2), Variant("b")}});
  db.answerRows(StatementMatch::any(), rows);
  Variant got = db.GetRows("SELECT id, name FROM t");
  ASSERT_TRUE(got.isArray());
  EXPECT_EQ(got.array().count(1), 2u);  // columns
  EXPECT_EQ(got.array().count(2), 2u);  // rows
  EXPECT_EQ(got.array().at(1, 0), Variant("a"));
  EXPECT_EQ(got.array().at(0, 1), Variant(2));

  EXPECT_TRUE(ScriptedSession::rows({}).isEmpty());
  EXPECT_COM_ERROR_NUMBER(ScriptedSession::rows({{Variant(1)}, {Variant(1), Variant(2)}}), 5);
  EXPECT_COM_ERROR_NUMBER(
      db.answerRows(StatementMatch::any(), Variant(automation::VariantArray{Variant(1)})), 5);
}

TEST_F(SessionRules, FailureHitsOnlyTheNthMatchingCall) {
  db.injectFailure({"execute", StatementMatch::pattern("^INSERT"), 2, 50001, "Verletzung", "SQL"});
  db.Execute("INSERT INTO t VALUES (1)");
  db.Execute("UPDATE t SET a = 1");  // does not match, does not count
  EXPECT_COM_ERROR(db.Execute("INSERT INTO t VALUES (2)"), 50001, "SQL", "Verletzung");
  db.Execute("INSERT INTO t VALUES (3)");

  EXPECT_EQ(db.executedStatements(), 3u);
  EXPECT_EQ(db.callCount(Op::Execute), 4u);
}

TEST_F(SessionRules, FailureOnEveryCallAndEachFailureCountsForItself) {
  db.injectFailure({"GetMaxId", StatementMatch::any(), ScriptedSession::kEveryOccurrence, 50500,
                    "weg"});
  db.injectFailure({"Exists", StatementMatch::any(), 1, 11, "erster"});
  db.injectFailure({"Exists", StatementMatch::any(), 2, 12, "zweiter"});

  EXPECT_COM_ERROR(db.GetMaxId("a", "b"), 50500, "DBUSession", "weg");
  EXPECT_COM_ERROR(db.GetMaxId("a", "b"), 50500, "DBUSession", "weg");
  EXPECT_COM_ERROR_NUMBER(db.Exists("q"), 11);
  EXPECT_COM_ERROR_NUMBER(db.Exists("q"), 12);
  EXPECT_FALSE(db.Exists("q"));
}

TEST_F(SessionRules, FailureOfOperationsWithoutStatement) {
  db.injectFailure({"DataPath", StatementMatch::any(), 1, 53, "kein Pfad"});
  db.injectFailure(
      {"AddForeignKey", StatementMatch::exact("Konto|Buchung|Kto_Id|Kto_Id|6"), 1, 50016, "da"});
  EXPECT_COM_ERROR_NUMBER(db.DataPath(), 53);
  db.AddForeignKey("Konto", "Buchung", "Kto_Id", "Kto_Nr", 6);
  EXPECT_COM_ERROR_NUMBER(db.AddForeignKey("Konto", "Buchung", "Kto_Id", "Kto_Id", 6), 50016);
}

TEST_F(SessionRules, BacktrackingPronePatternStillAnswers) {
  // A backtracking engine recurses per character here and never comes back
  // on a long statement; the scenario's patterns must not be able to hang a run.
  db.answerValue(StatementMatch::pattern("^(.|\\s)*ZZZ$"), Variant(1));
  const std::string statement = "SELECT " + std::string(200000, 'a') + "\r\n" + std::string(1000, ' ');
  EXPECT_EQ(db.GetValue(statement), Variant());
  EXPECT_EQ(db.GetValue(statement + "ZZZ"), Variant(1));
}

TEST_F(SessionRules, BadRulesAreRefused) {
  EXPECT_COM_ERROR_NUMBER(db.injectFailure({"Exekute", StatementMatch::any(), 1, 5, "x"}), 5);
  EXPECT_COM_ERROR_NUMBER(db.injectFailure({"Execute", StatementMatch::any(), 1, 0, "x"}), 5);
  EXPECT_COM_ERROR_NUMBER(StatementMatch::pattern("(unclosed"), 5);
}

// The transcript is what plan output and approval tests read: every call in
// order with its arguments, answer and error.
TEST(ScriptedSessionTranscript, RecordsEveryCallInOrder) {
  auto log = std::make_shared<suite::CallLog>();
  ScriptedSession db(log);
  db.setDataPath("/srv/kanzlei/");
  db.setConnectionInfo("Server=db;UID=sa;PWD=geheim");
  db.answerExists(StatementMatch::exact("SELECT 1 FROM a"), true);
  db.answerValue(StatementMatch::pattern("GebV_Id"), Variant(12));
  db.injectFailure({"Execute", StatementMatch::pattern("DELETE"), 1, -2147217908, "Timeout"});

  EXPECT_EQ(db.ConnectionInfo(), "Server=db;UID=sa;PWD=geheim");
  db.DataPath();
  db.Exists("SELECT 1 FROM a");
  db.GetValue("SELECT GebV_Id FROM GebV");
  db.Execute("UPDATE a SET b = 1");
  EXPECT_ANY_THROW(db.Execute("DELETE FROM a"));
  db.UpdateStatistics("a");
  db.WriteVersion("26.02.23", "2x3");
  db.AlterColumnLength("a", "b", 1024);
  db.DropForeignKey("p", "c", "pk", "fk");

  std::vector<std::string> expected = {
      "DBUSession.ConnectionInfo() = \"Server=db;UID=sa;PWD=***\"",
      "DBUSession.DataPath() = \"/srv/kanzlei/\"",
      "DBUSession.Exists(\"SELECT 1 FROM a\") = True",
      "DBUSession.GetValue(\"SELECT GebV_Id FROM GebV\") = 12",
      "DBUSession.Execute(\"UPDATE a SET b = 1\")",
      "DBUSession.Execute(\"DELETE FROM a\") !! -2147217908 \"Timeout\"",
      "DBUSession.UpdateStatistics(\"a\")",
      "DBUSession.WriteVersion(\"26.02.23\", \"2x3\")",
      "DBUSession.AlterColumnLength(\"a\", \"b\", 1024)",
      "DBUSession.DropForeignKey(\"p\", \"c\", \"pk\", \"fk\")",
  };
  EXPECT_EQ(db.transcript().lines(), expected);
  EXPECT_EQ(log->lines(), expected);
  EXPECT_EQ(db.executedStatements(), 1u);
}

TEST(ScriptedSessionEvents, ActionsRaiseEventsNestedUnderTheirCall) {
  ScriptedSession db;
  std::vector<std::string> seen;
  auto c1 = db.StatusInformation.connect([&](const std::string& t) { seen.push_back("info " + t); });
  auto c2 = db.StatusInitialize.connect(
      [&](std::int32_t n) { seen.push_back("init " + std::to_string(n)); });
  auto c3 = db.StatusUpdate.connect([&] { seen.push_back("step"); });
  auto c4 = db.StatusDetailInformation.connect(
      [&](const std::string& t) { seen.push_back("detail " + t); });
  db.onCall("Execute", StatementMatch::pattern("^ALTER"), [](ScriptedSession& s) {
    s.raiseStatusInitialize(2);
    s.raiseStatusInformation("Tabelle wird umgebaut");
  });

  db.Execute("UPDATE t SET a = 1");
  db.Execute("ALTER TABLE t ADD b INT");
  db.raiseStatusUpdate();
  db.raiseStatusDetailInformation("fertig");

  EXPECT_EQ(seen, (std::vector<std::string>{"init 2", "info Tabelle wird umgebaut", "step",
                                            "detail fertig"}));
  EXPECT_EQ(db.transcript().lines(),
            (std::vector<std::string>{
                "DBUSession.Execute(\"UPDATE t SET a = 1\")",
                "DBUSession.Execute(\"ALTER TABLE t ADD b INT\")",
                "DBUSession raises StatusInitialize(2)",
                "DBUSession raises StatusInformation(\"Tabelle wird umgebaut\")",
                "DBUSession raises StatusUpdate()",
                "DBUSession raises StatusDetailInformation(\"fertig\")",
            }));
  EXPECT_EQ(db.transcript().records()[2].depth, 1);
}

TEST(ScriptedSessionSqlDate, GivesCompleteConvertLiteral) {
  ScriptedSession db;
  struct Case {
    automation::DateParts date;
    std::string literal;
  } cases[] = {
      {{2100, 1, 1, 6, 0, 0}, "CONVERT(DATETIME, '2100-01-01 06:00:00', 120)"},
      {{2025, 11, 21, 0, 0, 0}, "CONVERT(DATETIME, '2025-11-21 00:00:00', 120)"},
      {{2025, 1, 1, 18, 59, 59}, "CONVERT(DATETIME, '2025-01-01 18:59:59', 120)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(db.SQLDate(Variant::date(automation::makeOleDate(c.date)), 0), c.literal)
        << c.literal;
}

TEST(ScriptedSessionSqlDate, RaisesTypeMismatchForOtherValues) {
  ScriptedSession db;
  for (const Variant& v : {Variant("2025-01-01"), Variant(45000), Variant(), Variant::null()})
    EXPECT_COM_ERROR(db.SQLDate(v, 0), 13, "DBUSession", "Typen unvertr\u00E4glich")
        << suite::describeValue(v);
}

}  // namespace
