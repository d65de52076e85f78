// The ODBC session through FreeTDS's driver against the scripted SQL Server
// endpoint on loopback: what a real server's token stream brings (several
// results in a batch, row counts, errors and messages inside a batch, long
// texts, dates, NULLs, every column type), the session's own operations
// answered from a scenario, logins that fail, the update lock, a transaction
// left open, and a server that drops, stalls or garbles its answer.
#include <gtest/gtest.h>

#include <chrono>

#include "automation/Text.h"
#include "suite/OdbcSession.h"
#include "suite/SchemaHelper.h"
#include "suite/ScriptedSession.h"
#include "suite/SqlServerText.h"
#include "support/ComErrorAssert.h"
#include "support/PrintVariant.h"
#include "support/endpoint/SqlServerEndpoint.h"

namespace {

using automation::Variant;
using endpoint::Column;
using endpoint::Injection;
using suite::OdbcSession;
using Clock = std::chrono::steady_clock;
namespace tsql = suite::sqlserver;

constexpr const char* kPassword = "Wire;Pa{ss=1 ü";

framework::Scenario scenario(const std::string& json) { return framework::parseScenario(json, "<test>"); }

Variant date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return Variant::date(automation::makeOleDate({y, mo, d, h, mi, s}));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const automation::ComError& e) {
    return std::to_string(e.number()) + " " + e.description();
  }
  return "no error";
}

class WireSession : public ::testing::Test {
 protected:
  WireSession() { database = server.addDatabase("Kanzlei", scenario("{}")); }

  OdbcSession::Options options(const std::string& databaseName = "Kanzlei") const {
    OdbcSession::Options o;
    o.connection = std::string("Driver=") + FREETDS_ODBC_DRIVER + ";Server=127.0.0.1;Port=" +
                   std::to_string(server.port()) + ";Database=" + databaseName + ";UID=dbupdate";
    o.password = kPassword;
    o.loginTimeoutSeconds = 5;
    return o;
  }

  std::shared_ptr<OdbcSession> connect(OdbcSession::Options o) {
    auto session = std::make_shared<OdbcSession>(o, log);
    session->setMessageSink([this](const std::string& text) { messages.push_back(text); });
    return session;
  }
  std::shared_ptr<OdbcSession> connect() { return connect(options()); }

  endpoint::SqlServerEndpoint server{{"dbupdate", kPassword}};
  std::shared_ptr<endpoint::EndpointDatabase> database;
  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::vector<std::string> messages;
};

// --- what a result set brings --------------------------------------------------------

TEST_F(WireSession, AResultSetWithEveryTypeAndNullsReadsBackAsTheComponentExpects) {
  const std::string longText = std::string(5000, 'x') + "Größe €𝄞";
  using T = Column::Type;
  endpoint::StatementReply reply;
  reply.result = endpoint::ResultSet{
      {{"i", T::Int}, {"b", T::BigInt}, {"s", T::BigInt}, {"bit", T::Bit}, {"f", T::Float},
       {"n", T::NVarChar}, {"m", T::NVarCharMax}, {"d", T::DateTime}, {"g", T::UniqueIdentifier}},
      {{Variant(-7), Variant(5e9), Variant(12), Variant::boolean(true), Variant(4.25), Variant("O'Neill – Müller"),
        Variant(longText), date(2026, 7, 1, 10, 11, 12), Variant("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
       std::vector<Variant>(9, Variant::null())}};
  reply.rowCount = 2;
  database->answerWith("SELECT * FROM Typen", {reply});

  auto session = connect();
  const Variant rows = session->GetRows("SELECT * FROM Typen");
  const Variant expected = suite::ScriptedSession::rows({
      {-7, 5e9, 12, Variant::boolean(true), 4.25, "O'Neill – Müller", Variant(longText),
       date(2026, 7, 1, 10, 11, 12), "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      std::vector<Variant>(9, Variant::null()),
  });
  EXPECT_EQ(rows, expected) << suite::describeValue(rows);
  EXPECT_EQ(session->GetValue("SELECT * FROM Typen"), Variant(-7));
  EXPECT_TRUE(session->Exists("SELECT * FROM Typen"));
}

TEST_F(WireSession, LongTextsDatesAndNullsFromTheScenarioComeBackUnchanged) {
  std::string longText;
  std::string jsonText;
  for (int i = 0; i < 20000; ++i) {
    longText += "Zeile " + std::to_string(i) + " – 𝄞\r\n";
    jsonText += "Zeile " + std::to_string(i) + " – 𝄞\\r\\n";
  }
  database = server.addDatabase("Kanzlei", scenario(R"({"answers": [
    {"operation": "GetRows", "exact": "SELECT texte", "rows": [["kurz"], [")" + jsonText + R"("], [null]]},
    {"operation": "GetRows", "exact": "SELECT daten", "rows": [
      [{"Date": "1753-01-01T00:00:00"}], [{"Date": "1899-12-30T12:00:00"}], [{"Date": "2026-07-01T23:59:59"}], [null]]},
    {"operation": "GetValue", "exact": "SELECT nichts", "answer": null},
    {"operation": "GetValue", "exact": "SELECT leer", "answer": ""}
  ]})"));
  auto session = connect();
  EXPECT_EQ(session->GetRows("SELECT texte"),
            suite::ScriptedSession::rows({{"kurz"}, {Variant(longText)}, {Variant::null()}}));
  EXPECT_EQ(session->GetRows("SELECT daten"),
            suite::ScriptedSession::rows({{date(1753, 1, 1)}, {date(1899, 12, 30, 12)},
                                          {date(2026, 7, 1, 23, 59, 59)}, {Variant::null()}}));
  EXPECT_EQ(session->GetValue("SELECT nichts"), Variant::null());
  EXPECT_EQ(session->GetValue("SELECT leer"), Variant(""));
}

TEST_F(WireSession, EveryResultCountAndMessageOfABatchIsDrainedAndALateErrorFailsTheCall) {
  using T = Column::Type;
  const auto text = [](const char* value) {
    endpoint::StatementReply r;
    r.result = endpoint::ResultSet{{{"t", T::NVarChar}}, {{Variant(value)}}};
    r.rowCount = 1;
    return r;
  };
  endpoint::StatementReply count;
  count.rowCount = 3;
  endpoint::StatementReply print;
  print.messages.push_back({0, 1, 0, "vorher", 1});
  endpoint::StatementReply failing;
  failing.messages.push_back({547, 0, 16, "The INSERT statement conflicted with the FOREIGN KEY constraint.", 4});
  failing.failed = true;
  endpoint::StatementReply warning;
  warning.messages.push_back({50000, 1, 10, "nur ein Hinweis", 5});

  database->answerWith("erste", {count, print, text("erste"), count, text("zweite"), warning});
  database->answerWith("fehler spaet", {text("eins"), count, failing, count});
  endpoint::StatementReply other = failing;
  other.messages.front() = {2627, 1, 14, "Violation of PRIMARY KEY constraint.", 6};
  database->answerWith("zwei fehler", {count, failing, count, other});
  database->answerWith("erst fehler", {failing, count, other});

  auto session = connect();
  EXPECT_EQ(session->GetValue("erste"), Variant("erste"));
  EXPECT_EQ(messages, (std::vector<std::string>{"[FreeTDS][SQL Server]vorher", "[FreeTDS][SQL Server]nur ein Hinweis"}));
  EXPECT_EQ(session->GetRows("erste"), suite::ScriptedSession::rows({{"erste"}}));

  const std::string late = errorOf([&] { session->GetValue("fehler spaet"); });
  EXPECT_TRUE(contains(late, "FOREIGN KEY constraint") && contains(late, "Fehler 547")) << late;
  EXPECT_EQ(std::to_string(OdbcSession::kStatementFailed), late.substr(0, late.find(' ')));
  const std::string two = errorOf([&] { session->Execute("zwei fehler"); });
  EXPECT_TRUE(contains(two, "Fehler 547") && contains(two, "Fehler 2627")) << "both errors: " << two;
  // When the first statement fails, unixODBC ends the batch for its caller: the first error is told.
  const std::string first = errorOf([&] { session->Execute("erst fehler"); });
  EXPECT_TRUE(contains(first, "Fehler 547")) << first;
  EXPECT_EQ(session->executedStatements(), 0u);
  // The connection stays usable.
  EXPECT_EQ(session->GetValue("erste"), Variant("erste"));
}

TEST_F(WireSession, PrintAndRaiserrorReachTheSinkAndTheTraceAndSeverityAboveTenFails) {
  auto session = connect();
  session->Execute("PRINT N'Tabelle ''Kunden'' ergänzt'; RAISERROR('Hinweis 7', 10, 1)");
  // FreeTDS sorts the messages of one call (errors first) and keeps no order among equals.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"[FreeTDS][SQL Server]Hinweis 7",
                                                "[FreeTDS][SQL Server]Tabelle 'Kunden' ergänzt"}));
  std::size_t events = 0;
  for (const auto& r : log->records()) events += r.event && r.operation == "Message" && r.depth == 1;
  EXPECT_EQ(events, 2u);
  const std::string failed = errorOf([&] { session->Execute("PRINT 'davor'; RAISERROR(N'Abbruch', 16, 2)"); });
  EXPECT_TRUE(contains(failed, "Abbruch") && contains(failed, "Fehler 50000")) << failed;
  EXPECT_EQ(messages.back(), "[FreeTDS][SQL Server]davor");
}

// --- the session's own operations, answered from the scenario --------------------------

TEST_F(WireSession, TheScenarioAnswersWhateverOperationAsksAndItsFailuresFire) {
  database = server.addDatabase("Kanzlei", scenario(R"({"answers": [
    {"operation": "GetMaxId", "table": "Einstellungen", "column": "Ein_Id", "answer": 41},
    {"operation": "GetMaxId", "table": "dbo.Register", "column": "Reg_Id", "answer": 7},
    {"operation": "Exists", "pattern": "^SELECT 1 FROM tAuto", "answer": true},
    {"operation": "GetValue", "exact": "SELECT 1 FROM tAutoAufgabe WHERE x = 1", "answer": 9},
    {"operation": "GetRows", "pattern": "^SELECT Ps_Id", "rows": [[1, "Meyer"], [2, "O'Neill"]]},
    {"operation": "GetValue", "pattern": "Setup", "answer": "1"}
  ], "failures": [
    {"operation": "Execute", "pattern": "Fiscora", "number": 208, "description": "Ungültiger Objektname 'Person_v4'."},
    {"operation": "GetMaxId", "exact": "Angelegenheit_v4|Ang_Id", "occurrence": 2, "number": -1, "description": "zweites Mal"}
  ]})"));
  auto session = connect();
  EXPECT_EQ(session->GetMaxId("Einstellungen", "Ein_Id"), 41);
  EXPECT_EQ(session->GetMaxId("dbo.Register", "Reg_Id"), 7);
  EXPECT_EQ(session->GetMaxId("Kunden", "Kun_Id"), 0);
  EXPECT_TRUE(session->Exists("SELECT 1 FROM tAutoAufgabenArt"));
  // An exact GetValue rule beats the Exists pattern: one row, so also "exists".
  EXPECT_EQ(session->GetValue("SELECT 1 FROM tAutoAufgabe WHERE x = 1"), Variant(9));
  EXPECT_TRUE(session->Exists("SELECT 1 FROM tAutoAufgabe WHERE x = 1"));
  EXPECT_EQ(session->GetRows("SELECT Ps_Id, Name FROM Person_v4"),
            suite::ScriptedSession::rows({{1, "Meyer"}, {2, "O'Neill"}}));
  EXPECT_EQ(session->GetValue("SELECT Ein_Wert FROM Einstellungen WHERE Ein_Name = 'InfoSetupTyp'"), Variant("1"));
  EXPECT_FALSE(session->Exists("SELECT 1 FROM Fehlt"));
  EXPECT_EQ(session->GetValue("SELECT 1 FROM Fehlt"), Variant());
  EXPECT_EQ(session->GetRows("SELECT 1 FROM Fehlt"), Variant());
  EXPECT_NO_THROW(session->Execute("UPDATE Person_v4 SET x = 1"));

  const std::string failed = errorOf([&] { session->Execute("SELECT * FROM Fiscora"); });
  EXPECT_TRUE(contains(failed, "Ungültiger Objektname 'Person_v4'.") && contains(failed, "Fehler 208")) << failed;
  EXPECT_NO_THROW(session->Execute("SELECT * FROM Fiscora"));  // the first occurrence only
  EXPECT_EQ(session->GetMaxId("Angelegenheit_v4", "Ang_Id"), 0);
  EXPECT_TRUE(contains(errorOf([&] { session->GetMaxId("Angelegenheit_v4", "Ang_Id"); }), "zweites Mal"));
}

TEST_F(WireSession, VersionsLockStatisticsColumnsAndForeignKeysKeepTheirStatePerDatabase) {
  auto other = server.addDatabase("Zweite", scenario(R"({"from": 260222})"));
  database = server.addDatabase("Kanzlei", scenario(R"({"from": 260200})"));
  auto session = connect();
  auto helper = std::make_shared<suite::SchemaHelper>();
  helper->Init(session);
  EXPECT_EQ(session->GetValue(tsql::recordedVersionQuery()), Variant(260200));
  helper->SetBuildVersion(260201, "26.02.1");
  session->WriteVersion("26.02.1", "2x3");
  helper->SetBuildVersion(260202, "26.02.2");
  EXPECT_EQ(session->GetValue(tsql::recordedVersionQuery()), Variant(260202));
  EXPECT_EQ(database->recordedVersions(), (std::vector<std::int32_t>{260200, 260201, 260202}));
  EXPECT_EQ(database->versionLog(), (std::vector<std::pair<std::string, std::string>>{{"26.02.1", "2x3"}}));
  EXPECT_EQ(other->recordedVersions(), std::vector<std::int32_t>{260222});

  EXPECT_NO_THROW(session->UpdateStatistics("Angelegenheit_v4"));
  EXPECT_NO_THROW(session->AlterColumnLength("Offener_Posten_Bemerkung", "dcBemerkung", 1024));
  EXPECT_NO_THROW(session->AlterColumnLength("Offener_Posten_Bemerkung", "dcBemerkung", 1024));  // nothing to do
  EXPECT_NO_THROW(session->DropForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor"));
  EXPECT_EQ(errorOf([&] { session->DropForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor"); }).substr(0, 5),
            "50504");
  EXPECT_NO_THROW(session->AddForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 6));
  EXPECT_EQ(errorOf([&] { session->AddForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 6); }).substr(0, 5),
            "50503");
}

TEST_F(WireSession, TheUpdateLockIsHeldByOneConnectionUntilItCloses) {
  const std::string lock = tsql::updateLockQuery("QEVyDBU2602");
  auto first = connect();

  auto second = connect();
  EXPECT_EQ(first->GetValue(lock), Variant(0));
  EXPECT_EQ(second->GetValue(lock), Variant(-1));
  first.reset();
  for (int i = 0; i < 100 && database->lockHolder(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(second->GetValue(lock), Variant(0));
}

TEST_F(WireSession, ABuildThatLeavesATransactionOpenIsRolledBackAndNotRecorded) {
  database = server.addDatabase("Kanzlei", scenario(R"({"from": 260200})"));
  auto session = connect();
  auto helper = std::make_shared<suite::SchemaHelper>();
  helper->Init(session);
  helper->SetBuildVersion(260201, "26.02.1");
  session->Execute("BEGIN TRANSACTION; UPDATE Kunden_v4 SET x = 1");
  const std::string failed = errorOf([&] { helper->SetBuildVersion(260202, "26.02.2"); });
  EXPECT_TRUE(contains(failed, "Build 26.02.2 hat eine Transaktion offen gelassen (@@TRANCOUNT = 1)")) << failed;
  EXPECT_EQ(database->recordedVersions(), (std::vector<std::int32_t>{260200, 260201}));
  EXPECT_EQ(session->GetValue(tsql::transactionCountQuery()), Variant(0));

  // The endpoint can leave one open too: then the recording fails the same way.
  database->inject(database->batchCount() + 1, endpoint::parseInjection("opentran"));
  session->Execute("UPDATE Kunden_v4 SET x = 2");
  EXPECT_TRUE(contains(errorOf([&] { helper->SetBuildVersion(260202, "26.02.2"); }), "offen gelassen"));
  helper->SetBuildVersion(260202, "26.02.2");
  EXPECT_EQ(database->recordedVersions(), (std::vector<std::int32_t>{260200, 260201, 260202}));
}

// --- logins -----------------------------------------------------------------------------

TEST_F(WireSession, AWrongLoginOrAnUnknownDatabaseFailsWithTheServersNumberAndNoPassword) {
  struct Case {
    const char* what;
    std::string database, password;
    std::string number;
  } cases[] = {
      {"wrong password", "Kanzlei", "falsch-Geheim", "Fehler 18456"},
      {"unknown database", "Fehlt", kPassword, "Fehler 4060"},
  };
  for (const auto& c : cases) {
    auto o = options(c.database);
    o.password = c.password;
    const std::string failed = errorOf([&] { connect(o); });
    EXPECT_TRUE(contains(failed, std::to_string(OdbcSession::kConnectionFailed))) << c.what << ": " << failed;
    EXPECT_TRUE(contains(failed, c.number)) << c.what << ": " << failed;
    EXPECT_FALSE(contains(failed, "Geheim") || contains(failed, "Pa{ss")) << c.what << ": " << failed;
  }
  for (const auto& line : log->lines()) EXPECT_FALSE(contains(line, "Geheim") || contains(line, "Pa{ss")) << line;

  // A password that is a word of the driver's message is masked only where the
  // message quotes the connection text: "[FreeTDS][SQL ***]" would give it away.
  auto o = options();
  o.password = "Server";
  const std::string failed = errorOf([&] { connect(o); });
  EXPECT_TRUE(contains(failed, "[FreeTDS][SQL Server]Login failed for user 'dbupdate'.")) << failed;
  EXPECT_FALSE(contains(failed, "***")) << failed;
}

TEST(WireLogin, PasswordsReachTheServerAsTheyAreGiven) {
  // '}' goes unbraced where that reads the same: FreeTDS 1.3 keeps "}}" as two braces.
  for (const std::string password : {"plain", "a;b", "a}b", "x}}y", "{start", " rand ", "a=b;c", "ü€𝄞", "ende}"}) {
    endpoint::SqlServerEndpoint server{{"dbupdate", password}};
    server.addDatabase("Kanzlei", scenario("{}"));
    OdbcSession::Options o;
    o.connection = std::string("Driver=") + FREETDS_ODBC_DRIVER + ";Server=127.0.0.1;Port=" +
                   std::to_string(server.port()) + ";Database=Kanzlei;UID=dbupdate";
    o.password = password;
    o.loginTimeoutSeconds = 5;
    EXPECT_NO_THROW(OdbcSession session(o)) << password;
    ASSERT_EQ(server.logins().size(), 1u) << password;
    EXPECT_EQ(server.logins().front().password, password);
  }
}

TEST(WireLogin, ASilentServerEndsAtTheLoginTimeoutEvenWhenTheDriverIgnoresIt) {
  endpoint::SqlServerEndpoint::Options silent{"dbupdate", kPassword};
  silent.silentLogin = true;
  endpoint::SqlServerEndpoint server(silent);
  for (const char* version : {"", ";TDS_Version=auto"}) {
    OdbcSession::Options o;
    o.connection = std::string("Driver=") + FREETDS_ODBC_DRIVER + ";Server=127.0.0.1;Port=" +
                   std::to_string(server.port()) + ";Database=Kanzlei;UID=dbupdate" + version;
    o.password = kPassword;
    o.loginTimeoutSeconds = 2;
    const auto start = Clock::now();
    const std::string failed = errorOf([&] { OdbcSession session(o); });
    const auto took = Clock::now() - start;
    EXPECT_TRUE(contains(failed, std::to_string(OdbcSession::kConnectionFailed))) << version << ": " << failed;
    EXPECT_LT(took, std::chrono::seconds(5)) << version << ": login timeout 2 s";
  }
}

// --- a server that fails at the wire ----------------------------------------------------

TEST_F(WireSession, ADroppedConnectionAGarbledAnswerAndAStallEachFailTheCallClearly) {
  struct Case {
    const char* fault;
    int queryTimeout;
    std::string says;
  } cases[] = {
      {"error:2627:14:Verletzung der PRIMARY KEY-Einschränkung", 0, "Fehler 2627"},
      {"drop", 0, "08S01"},
      {"malformed", 0, "08S01"},
      {"stall", 2, "HYT00"},
      {"hang", 2, "HYT00"},
  };
  for (const auto& c : cases) {
    auto o = options();
    o.queryTimeoutSeconds = c.queryTimeout;
    auto session = connect(o);
    database->inject(database->batchCount() + 1, endpoint::parseInjection(c.fault));
    const auto start = Clock::now();
    const std::string failed = errorOf([&] { session->Execute("UPDATE Kunden_v4 SET x = 1"); });
    EXPECT_TRUE(contains(failed, std::to_string(OdbcSession::kStatementFailed))) << c.fault << ": " << failed;
    EXPECT_TRUE(contains(failed, c.says)) << c.fault << ": " << failed;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << c.fault;
    EXPECT_EQ(session->executedStatements(), 0u) << c.fault;
  }
}

}  // namespace
