// The ODBC session against drivers that run here: SQLite's ODBC driver for
// connecting, values and errors; a scripted driver for batches with several
// results and messages (SQLite's driver takes one statement per call);
// FreeTDS against a closed port and a silent listener on loopback.
#include "suite/OdbcSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "suite/ScriptedSession.h"
#include "suite/SqlServerText.h"
#include "support/ComErrorAssert.h"
#include "support/PrintVariant.h"

namespace {

using automation::Variant;
using suite::OdbcSession;
namespace fs = std::filesystem;

// The password contains ';' and '}', so writing it into a connection text needs braces and "}}"
// for its '}'. That makes it a good probe for leaks.
constexpr const char* kSecret = "s3;cr}et";

// Each half is checked on its own, so the secret is caught both as written and in its escaped form
// "s3;cr}}et", which still contains "s3;cr".
bool mentionsSecret(const std::string& text) {
  return text.find("s3;cr") != std::string::npos || text.find("cr}et") != std::string::npos;
}

// Fixture with an SQLite database file named after the process and the test, so tests never share
// one. An old file is deleted before connecting.
class SqliteSession : public ::testing::Test {
 protected:
  SqliteSession() {
    database_ = fs::temp_directory_path() / ("odbc-session-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    fs::remove(database_);
    OdbcSession::Options options;
    options.connection = std::string("DRIVER=") + SQLITE_ODBC_DRIVER + ";Database=" + database_.string();
    options.dataPath = "/srv/kanzlei/daten";
    session = std::make_shared<OdbcSession>(options, log);
  }
  ~SqliteSession() override {
    // The session is dropped first, so the driver has closed the database before the file is
    // deleted.
    session.reset();
    fs::remove(database_);
  }

  fs::path database_;
  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::shared_ptr<OdbcSession> session;
};

// GetRows must give the same Variant that ScriptedSession::rows builds for these rows. BIT columns
// become booleans, DATETIME and DATE become OLE dates, and SQL NULL becomes Variant::null. Only
// the three Execute calls count as executed statements.
TEST_F(SqliteSession, GetRowsGivesColumnsFirstWithTypesNullsAndUmlauts) {
  session->Execute(
      "CREATE TABLE Kunden (id INTEGER, name VARCHAR(50), aktiv BIT, saldo FLOAT, "
      "angelegt DATETIME, stichtag DATE)");
  session->Execute("INSERT INTO Kunden VALUES (1, 'Müller – Größe 5 €', 1, 4.5, "
                   "'2026-07-01 10:11:12', '2026-01-31')");
  session->Execute("INSERT INTO Kunden VALUES (2, NULL, 0, NULL, NULL, NULL)");

  const Variant rows = session->GetRows("SELECT id, name, aktiv, saldo, angelegt, stichtag FROM Kunden ORDER BY id");
  const auto date = [](int y, int mo, int d, int h, int mi, int s) {
    return Variant::date(automation::makeOleDate({y, mo, d, h, mi, s}));
  };
  const Variant expected = suite::ScriptedSession::rows({
      {1, "Müller – Größe 5 €", Variant::boolean(true), 4.5, date(2026, 7, 1, 10, 11, 12), date(2026, 1, 31, 0, 0, 0)},
      {2, Variant::null(), Variant::boolean(false), Variant::null(), Variant::null(), Variant::null()},
  });
  EXPECT_EQ(rows, expected) << suite::describeValue(rows);
  EXPECT_EQ(session->executedStatements(), 3u);
}

// MAX over no row is NULL, and GetMaxId turns that into 0. With no rows, GetValue and GetRows give
// an empty Variant. GetValue answers with the first column of the first row. SQLDate writes a
// CONVERT with style 120. A table name containing ';' is refused with 5, and a string instead of a
// date with 13.
TEST_F(SqliteSession, SingleValuesExistenceAndEmptyResults) {
  session->Execute("CREATE TABLE Einstellungen (Ein_Id INTEGER, Ein_Name VARCHAR(40))");
  EXPECT_EQ(session->GetMaxId("Einstellungen", "Ein_Id"), 0);  // MAX over no row is NULL
  EXPECT_FALSE(session->Exists("SELECT 1 FROM Einstellungen"));
  EXPECT_EQ(session->GetValue("SELECT Ein_Name FROM Einstellungen"), Variant());
  EXPECT_EQ(session->GetRows("SELECT * FROM Einstellungen"), Variant());

  session->Execute("INSERT INTO Einstellungen VALUES (41, 'InfoSetupTyp')");
  session->Execute("INSERT INTO Einstellungen VALUES (7, 'Übersicht')");
  EXPECT_EQ(session->GetMaxId("Einstellungen", "Ein_Id"), 41);
  EXPECT_TRUE(session->Exists("SELECT 1 FROM Einstellungen WHERE Ein_Id = 7"));
  EXPECT_EQ(session->GetValue("SELECT Ein_Name, Ein_Id FROM Einstellungen ORDER BY Ein_Id"), Variant("Übersicht"));
  EXPECT_EQ(session->DataPath(), "/srv/kanzlei/daten");
  EXPECT_EQ(session->SQLDate(Variant::date(automation::makeOleDate({2026, 2, 3, 4, 5, 6})), 0),
            "CONVERT(DATETIME, '2026-02-03 04:05:06', 120)");
  EXPECT_COM_ERROR_NUMBER(session->GetMaxId("Einstellungen; DROP TABLE x", "Ein_Id"), 5);
  EXPECT_COM_ERROR_NUMBER(session->SQLDate(Variant("2026-02-03"), 0), 13);
}

// The description is the driver's message followed by its SQLSTATE and native error. The failed
// statement is not counted.
TEST_F(SqliteSession, AFailingStatementRaisesWithStateNativeErrorAndMessage) {
  EXPECT_COM_ERROR(session->Execute("INSERT INTO Fehlt VALUES (1)"), OdbcSession::kStatementFailed,
                   "DBUSession", "[SQLite]no such table: Fehlt (1) (SQLSTATE HY000, Fehler 1)");
  EXPECT_EQ(session->executedStatements(), 0u);
  // The session stays usable after an error.
  EXPECT_EQ(session->GetValue("SELECT 40 + 2"), Variant(42));
}

// The log holds exactly the connect record and the Execute record. This connection text has no
// secret, so it is logged in full.
TEST_F(SqliteSession, CallsAreRecordedWithTheConnectionMasked) {
  session->Execute("CREATE TABLE t (a INTEGER)");
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "DBUSession.Connect(\"DRIVER=" + std::string(SQLITE_ODBC_DRIVER) + ";Database=" +
                          database_.string() + "\", 15)");
  EXPECT_EQ(lines[1], "DBUSession.Execute(\"CREATE TABLE t (a INTEGER)\")");
}

// --- the scripted driver: batches ------------------------------------------------

class ScriptedDriverSession : public ::testing::Test {
 protected:
  // The scripted driver runs the small commands of each batch, such as count, print, rows and
  // error. Messages from print are collected in messages.
  ScriptedDriverSession() {
    OdbcSession::Options options;
    options.connection = std::string("DRIVER=") + FAKE_ODBC_DRIVER;
    session = std::make_shared<OdbcSession>(options, log);
    session->setMessageSink([this](const std::string& text) { messages.push_back(text); });
  }

  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::shared_ptr<OdbcSession> session;
  std::vector<std::string> messages;
};

// Each message goes both to the sink and to the log. The log record reads "raises Message" and
// sits at depth 1, nested under the Execute call. That makes four lines: connect, execute and two
// messages.
TEST_F(ScriptedDriverSession, MessagesOfABatchGoToTheSinkAndTheTrace) {
  session->Execute("count; print Zeile 1; count; print Zeile 2");
  EXPECT_EQ(messages, (std::vector<std::string>{"[fakeodbc]Zeile 1", "[fakeodbc]Zeile 2"}));
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "DBUSession.Execute(\"count; print Zeile 1; count; print Zeile 2\")");
  EXPECT_EQ(lines[2], "DBUSession raises Message(\"[fakeodbc]Zeile 1\")");
  EXPECT_EQ(log->records()[2].depth, 1);
}

// An error anywhere in the batch fails the whole call, even after results that succeeded. Several
// errors are joined with "\r\n". After a first statement fails, the statements after it do not
// run. "stuck" gives SQLSTATE HY000 with native error 7.
TEST_F(ScriptedDriverSession, AnErrorLaterInTheBatchFailsTheCall) {
  struct Case {
    const char* batch;
    const char* description;
  } cases[] = {
      {"count; count; error 208 Ungültiger Objektname 'x'.; count",
       "[fakeodbc]Ungültiger Objektname 'x'. (SQLSTATE 42000, Fehler 208)"},
      {"count; error 2627 erste; count; error 547 zweite",
       "[fakeodbc]erste (SQLSTATE 42000, Fehler 2627)\r\n[fakeodbc]zweite (SQLSTATE 42000, Fehler 547)"},
      // After a failing first statement the driver manager ends the batch.
      {"error 2627 erste; count", "[fakeodbc]erste (SQLSTATE 42000, Fehler 2627)"},
      {"count; stuck", "[fakeodbc]stuck (SQLSTATE HY000, Fehler 7)"},
  };
  for (const auto& c : cases) {
    EXPECT_COM_ERROR(session->Execute(c.batch), OdbcSession::kStatementFailed, "DBUSession", c.description)
        << c.batch;
  }
  EXPECT_EQ(session->executedStatements(), 0u);
}

// GetValue and GetRows answer from the first result set that has rows, skipping counts and
// messages before it. The rest of the batch is still read, so messages after the answer arrive and
// a later error still fails the call.
TEST_F(ScriptedDriverSession, TheFirstResultSetAnswersAndTheRestIsStillDrained) {
  EXPECT_EQ(session->GetValue("count; print vorher; text erste; rows 3"), Variant("erste"));
  EXPECT_EQ(messages, std::vector<std::string>{"[fakeodbc]vorher"});
  EXPECT_EQ(session->GetRows("count; rows 3; text danach"), suite::ScriptedSession::rows({{1}, {2}, {3}}));
  EXPECT_TRUE(session->Exists("rows 1; count"));
  // "rows 0" is the first result set, and it is empty, so the rows that follow do not make Exists
  // true.
  EXPECT_FALSE(session->Exists("count; rows 0; rows 2"));
  EXPECT_COM_ERROR(session->GetRows("rows 2; error 50000 danach"), OdbcSession::kStatementFailed,
                   "DBUSession", "[fakeodbc]danach (SQLSTATE 42000, Fehler 50000)");
}

// The session keeps one statement handle for batch after batch: whatever way
// a batch ended, the next one reads its own results and nothing of the last.
TEST_F(ScriptedDriverSession, EveryBatchReadsItsOwnResultsWhateverEndedTheOneBefore) {
  // Four batches that end in different ways: fully read, failed after reading, ended by the
  // driver, and stuck. After each one, the next two calls must see only their own results.
  const char* before[] = {"rows 3; text übrig",          // drained to its end
                          "count; error 208 kaputt",     // failed after the drain
                          "error 2627 zuerst; count",    // the driver ended it
                          "count; stuck"};               // could not move on
  for (const char* batch : before) {
    // The error is ignored on purpose, because only the calls that follow are under test.
    try {
      session->GetRows(batch);
    } catch (const automation::ComError&) {
    }
    EXPECT_EQ(session->GetValue("text danach; rows 2"), Variant("danach")) << batch;
    EXPECT_EQ(session->GetRows("rows 2"), suite::ScriptedSession::rows({{1}, {2}})) << batch;
  }
}

// A batch sent while another is being read (from a message's handler) takes a
// handle of its own; the first goes on where it was.
TEST_F(ScriptedDriverSession, ABatchFromAMessagesHandlerLeavesTheOneBeingReadIntact) {
  std::vector<Variant> inner;
  // The handler runs GetValue while the outer GetRows is still reading its batch. The outer call
  // must still return its two rows, and a later call must work normally.
  session->setMessageSink([&](const std::string& text) {
    messages.push_back(text);
    inner.push_back(session->GetValue("text innen; rows 4"));
  });
  EXPECT_EQ(session->GetRows("count; print mitten; rows 2; text danach"),
            suite::ScriptedSession::rows({{1}, {2}}));
  EXPECT_EQ(messages, std::vector<std::string>{"[fakeodbc]mitten"});
  EXPECT_EQ(inner, std::vector<Variant>{Variant("innen")});
  EXPECT_EQ(session->GetValue("text wieder; count"), Variant("wieder"));
}

// --- the scripted driver playing a server: the session's own operations -------------

namespace tsql = suite::sqlserver;

// Each session reads an answers file when it connects. The file has one line per statement, the
// statement text and its scripted result separated by a tab. Statements that are not in the file
// fail.
class ServerOperations : public ::testing::Test {
 protected:
  using Answers = std::vector<std::pair<std::string, std::string>>;

  // A session whose server answers exactly these statements (others fail).
  std::shared_ptr<OdbcSession> server(const Answers& answers) {
    // The file name depends only on the process id. Each server() call overwrites it and deletes
    // it right after connecting, so sessions must be built one at a time.
    const fs::path file = fs::temp_directory_path() / ("odbc-answers-" + std::to_string(::getpid()) + ".txt");
    {
      std::ofstream out(file);
      for (const auto& [statement, results] : answers) out << statement << '\t' << results << '\n';
    }
    OdbcSession::Options options;
    options.connection = std::string("DRIVER=") + FAKE_ODBC_DRIVER + ";Answers=" + file.string();
    auto session = std::make_shared<OdbcSession>(options);
    fs::remove(file);
    return session;
  }

  // Returns the number of the ComError that the call raised, or 0 when it raised none.
  static std::int32_t outcome(const std::function<void()>& call) {
    try {
      call();
    } catch (const automation::ComError& e) {
      return e.number();
    }
    return 0;
  }

  // The query builders get the same source name as the session, so the statement texts match
  // exactly what the session sends.
  static constexpr const char* s = "DBUSession";
};

// Both operations first check that the columns exist, then read the names of existing keys, and
// only then send ADD or DROP. The numbers come out like this: a missing table or column gives
// 50500, a missing key on drop gives 50504, an existing key on add gives 50003, and server error
// 1776 gives 50016. The server's 3728 and 547 both surface as -2147217900.
TEST_F(ServerOperations, ForeignKeysRaiseTheDocumentedNumbers) {
  const std::string exists = tsql::columnsExistQuery("Kunden_v4", "Kun_Id", "AnzAuftrag", "flIdDebitor", s);
  const std::string names = tsql::foreignKeyNamesQuery("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", s);
  const std::string add = tsql::addForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 6, s);
  const std::string drop = tsql::dropForeignKey("AnzAuftrag", "FK_Alt", s);
  struct Case {
    const char* what;
    bool adding;
    Answers answers;
    std::int32_t number;  // 0: no error
  } cases[] = {
      {"drop: a table or column is missing", false, {{exists, "row 0"}}, 50500},
      {"drop: no such key", false, {{exists, "row 1"}, {names, "count"}}, 50504},
      {"drop: the key goes", false, {{exists, "row 1"}, {names, "text FK_Alt"}, {drop, "count"}}, 0},
      {"drop: the server refuses", false,
       {{exists, "row 1"}, {names, "text FK_Alt"}, {drop, "error 3728 'FK_Alt' is not a constraint."}}, -2147217900},
      {"add: a table or column is missing", true, {{exists, "row 0"}}, 50500},
      {"add: the key exists", true, {{exists, "row 1"}, {names, "text FK_AnzAuftrag_Kunden_v4_flIdDebitor"}}, 50503},
      {"add: the key is created", true, {{exists, "row 1"}, {names, "count"}, {add, "count"}}, 0},
      {"add: no key of the parent matches", true,
       {{exists, "row 1"}, {names, "count"}, {add, "error 1776 There are no primary or candidate keys"}}, 50016},
      {"add: rows without parent", true,
       {{exists, "row 1"}, {names, "count"}, {add, "error 547 The ALTER TABLE statement conflicted"}}, -2147217900},
  };
  for (const auto& c : cases) {
    auto session = server(c.answers);
    const std::int32_t number = outcome([&] {
      if (c.adding)
        session->AddForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 6);
      else
        session->DropForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor");
    });
    EXPECT_EQ(number, c.number) << c.what;
  }
}

// The type answer holds type, length, nullable and collation, separated by '|'. nvarchar lengths
// count bytes, so 2048 already means 1024 characters and nothing is altered. 510 is less, so ALTER
// runs and keeps the collation and NULL. varbinary has no collation and keeps NOT NULL. int has no
// length to change and gives 5.
TEST_F(ServerOperations, ColumnLengthsKeepTypeCollationAndNullability) {
  const std::string query = tsql::columnTypeQuery("Offener_Posten_Bemerkung", "dcBemerkung", s);
  const auto alter = [](const char* type) {
    return "ALTER TABLE [Offener_Posten_Bemerkung] ALTER COLUMN [dcBemerkung] " + std::string(type);
  };
  struct Case {
    const char* what;
    Answers answers;
    std::int32_t number;
  } cases[] = {
      {"missing column", {{query, "count"}}, 50500},
      {"already 1024: nothing to do", {{query, "row nvarchar|2048|1|Latin1_General_CI_AS"}}, 0},
      {"nvarchar widened", {{query, "row nvarchar|510|1|Latin1_General_CI_AS"},
                            {alter("NVARCHAR(1024) COLLATE Latin1_General_CI_AS NULL"), "count"}}, 0},
      {"varbinary, not null", {{query, "row varbinary|100|0|NULL"}, {alter("VARBINARY(1024) NOT NULL"), "count"}}, 0},
      {"no length to change", {{query, "row int|4|1|NULL"}}, 5},
  };
  for (const auto& c : cases) {
    auto session = server(c.answers);
    EXPECT_EQ(outcome([&] { session->AlterColumnLength("Offener_Posten_Bemerkung", "dcBemerkung", 1024); }),
              c.number)
        << c.what;
  }
}

// "row NULL" gives 0. "rows 41" yields the rows 1 to 41, and the first row, 1, is the answer.
// WriteVersion sends its CREATE and INSERT and then asks for the transaction count, which must be
// answered too or the call would fail.
TEST_F(ServerOperations, MaxIdStatisticsAndVersionLog) {
  auto session = server({
      {tsql::maxIdQuery("Einstellungen", "Ein_Id", s), "row NULL"},
      {tsql::maxIdQuery("Register", "Reg_Id", s), "rows 41"},
      {tsql::updateStatistics("Dokumentvorlagen", s), "count"},
      {tsql::createVersionLogTable(), "count"},
      {tsql::insertVersionLog("26.02.23", "2x3"), "count"},
      {tsql::transactionCountQuery(), "table 0"},  // asked after the row
  });
  EXPECT_EQ(session->GetMaxId("Einstellungen", "Ein_Id"), 0);
  EXPECT_EQ(session->GetMaxId("Register", "Reg_Id"), 1);  // the first of the rows
  EXPECT_NO_THROW(session->UpdateStatistics("Dokumentvorlagen"));
  EXPECT_NO_THROW(session->WriteVersion("26.02.23", "2x3"));
}

// Both attempts fail: the first through the scripted driver's Fail key, the second because there
// is no driver library. Each failure must give kConnectionFailed and a description that starts
// with the connection text. Neither that description nor either of the two log lines may contain
// the password.
TEST(OdbcSessionConnect, AFailedConnectionNamesTheMaskedTextAndNeverThePassword) {
  auto log = std::make_shared<suite::CallLog>();
  std::vector<std::string> seen;
  auto subscription = log->subscribe([&](const suite::CallRecord& r) {
    seen.push_back(suite::describeCall(r));
  });
  struct Case {
    std::string connection;
    std::string startsWith;
  } cases[] = {
      // The scripted driver quotes the whole connection string, password included.
      {std::string("DRIVER=") + FAKE_ODBC_DRIVER + ";UID=sa;Fail=1",
       std::string("Keine Verbindung zu 'DRIVER=") + FAKE_ODBC_DRIVER + ";UID=sa;Fail=1': [fakeodbc]Login failed for '"},
      {"DRIVER=/nonexistent/libdriver.so;UID=sa", "Keine Verbindung zu 'DRIVER=/nonexistent/libdriver.so;UID=sa': "},
  };
  for (const auto& c : cases) {
    OdbcSession::Options options;
    options.connection = c.connection;
    options.password = kSecret;
    try {
      OdbcSession session(options, log);
      ADD_FAILURE() << "connected: " << c.connection;
    } catch (const automation::ComError& e) {
      EXPECT_EQ(e.number(), OdbcSession::kConnectionFailed);
      // rfind with position 0 only finds a match at the very start, so this is a starts-with
      // check.
      EXPECT_EQ(e.description().rfind(c.startsWith, 0), 0u) << e.description();
      EXPECT_FALSE(mentionsSecret(e.description())) << e.description();
    }
  }
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& line : seen) EXPECT_FALSE(mentionsSecret(line)) << line;

  // A very short password is masked where the driver quotes it, not inside other words.
  OdbcSession::Options shortPassword;
  // "ai" also occurs inside "Fail". It must be masked only as the value after PWD= in the driver's
  // quote, and left alone inside the key name.
  shortPassword.connection = std::string("DRIVER=") + FAKE_ODBC_DRIVER + ";Fail=1";
  shortPassword.password = "ai";
  EXPECT_COM_ERROR(OdbcSession session(shortPassword), OdbcSession::kConnectionFailed, "DBUSession",
                   "Keine Verbindung zu '" + shortPassword.connection + "': [fakeodbc]Login failed for '" +
                       shortPassword.connection + ";PWD=***;' (SQLSTATE 28000, Fehler 18456)");
}

// FreeTDS, named either as a driver or as a library path, gets TDS_Version=7.4 unless a
// tds_version key is already there, in any case. Other drivers get the text unchanged.
// carriesPassword finds PWD or Password as ODBC reads keys, so a key inside braces does not count.
// A DSN containing ';' is refused with 5, and so is setting both a DSN and a connection text.
TEST(OdbcSessionConnect, ConnectionTextsForTheDriver) {
  struct Case {
    std::string connection;
    std::string forDriver;
  } cases[] = {
      {"Driver=FreeTDS;Server=db;Port=1433;", "Driver=FreeTDS;Server=db;Port=1433;TDS_Version=7.4"},
      {"Driver={FreeTDS};Server=db;tds_version=7.3", "Driver={FreeTDS};Server=db;tds_version=7.3"},
      {"DRIVER=/usr/lib/odbc/libtdsodbc.so;Server=db", "DRIVER=/usr/lib/odbc/libtdsodbc.so;Server=db;TDS_Version=7.4"},
      {"Driver={ODBC Driver 18 for SQL Server};Server=db", "Driver={ODBC Driver 18 for SQL Server};Server=db"},
  };
  for (const auto& c : cases) {
    OdbcSession::Options options;
    options.connection = c.connection;
    EXPECT_EQ(OdbcSession::driverConnectionText(options), c.forDriver) << c.connection;
  }
  EXPECT_TRUE(OdbcSession::carriesPassword("Driver=FreeTDS;UID=sa;pwd={a;b}"));
  EXPECT_TRUE(OdbcSession::carriesPassword("Driver=FreeTDS; Password = x"));
  EXPECT_FALSE(OdbcSession::carriesPassword("Driver={Pwd=x};Server=db;UID=sa"));
  OdbcSession::Options dsn;
  dsn.dsn = "Kanzlei;PWD=x";
  EXPECT_COM_ERROR_NUMBER(OdbcSession::driverConnectionText(dsn), 5);
  OdbcSession::Options both;
  both.dsn = "Kanzlei";
  both.connection = "Driver=FreeTDS";
  EXPECT_COM_ERROR_NUMBER(OdbcSession session(both), 5);
}

// --- FreeTDS on loopback -------------------------------------------------------

// A listener that completes TCP handshakes (the kernel does) and never answers.
class SilentListener {
 public:
  // Binding port 0 lets the kernel pick a free port, and getsockname reads it back. Listening
  // without ever calling accept completes the handshakes and sends no data.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Tries to connect with a one-second login timeout. It returns the ComError and sets took to the
// elapsed time. If a connection succeeds, it throws runtime_error instead.
automation::ComError connectFreeTds(int port, std::chrono::steady_clock::duration& took) {
  OdbcSession::Options options;
  options.connection = std::string("Driver=") + FREETDS_ODBC_DRIVER +
                       ";Server=127.0.0.1;Port=" + std::to_string(port) + ";Database=x;UID=sa";
  options.password = kSecret;
  options.loginTimeoutSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  try {
    OdbcSession session(options);
  } catch (const automation::ComError& e) {
    took = std::chrono::steady_clock::now() - start;
    return e;
  }
  throw std::runtime_error("connected to nothing");
}

// Microsoft's drivers 18 and 17 and the older "SQL Server" driver, as an
// operator on Windows writes their texts: a login integrated with Windows
// needs no password, a SQL login does; Encrypt and TrustServerCertificate go
// to the driver unchanged.
TEST(OdbcSessionConnect, TextsOfMicrosoftsDriversWithTheirKeywords) {
  // integratedLogin is true for Trusted_Connection=yes in any case, and for
  // Authentication=ActiveDirectoryIntegrated. It is false for a UID with Trusted_Connection=no or
  // with a password-based Authentication. For all of these drivers the text goes to the driver
  // unchanged.
  struct Case {
    std::string connection;
    bool integrated;
  } cases[] = {
      {"Driver={ODBC Driver 18 for SQL Server};Server=sql01;Database=Kanzlei;Trusted_Connection=yes;Encrypt=yes", true},
      {"Driver={ODBC Driver 17 for SQL Server};Server=sql01;Trusted_Connection=Yes;TrustServerCertificate=yes", true},
      {"Driver={SQL Server};Server=sql01\\KANZLEI;Database=Kanzlei;Trusted_Connection=yes", true},
      {"Driver={ODBC Driver 18 for SQL Server};Server=sql01;Authentication=ActiveDirectoryIntegrated;Encrypt=strict",
       true},
      {"Driver={ODBC Driver 18 for SQL Server};Server=sql01;UID=dbupdate;Encrypt=yes;TrustServerCertificate=no", false},
      {"Driver={ODBC Driver 18 for SQL Server};Server=sql01;UID=a@b.de;Authentication=ActiveDirectoryPassword", false},
      {"Driver={ODBC Driver 17 for SQL Server};Server=sql01;UID=dbupdate;Authentication=SqlPassword", false},
      {"Driver={SQL Server};Server=sql01;Trusted_Connection=no;UID=sa", false},
  };
  for (const auto& c : cases) {
    OdbcSession::Options options;
    options.connection = c.connection;
    EXPECT_EQ(OdbcSession::integratedLogin(options), c.integrated) << c.connection;
    EXPECT_EQ(OdbcSession::driverConnectionText(options), c.connection) << c.connection;
  }
}

// Nothing is expected to listen on loopback port 1, so the attempt must fail quickly with "Unable
// to connect" and without the password.
TEST(OdbcSessionFreeTds, AClosedPortFailsAtOnceWithAClearError) {
  std::chrono::steady_clock::duration took{};
  const auto e = connectFreeTds(1, took);
  EXPECT_EQ(e.number(), OdbcSession::kConnectionFailed);
  EXPECT_NE(e.description().find("Unable to connect"), std::string::npos) << e.description();
  EXPECT_FALSE(mentionsSecret(e.description()));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// The listener accepts the TCP connection and never answers, so only the login timeout ends the
// attempt, with SQLSTATE HYT00, well within the slack.
TEST(OdbcSessionFreeTds, ASilentServerFailsAfterTheLoginTimeout) {
  SilentListener listener;
  std::chrono::steady_clock::duration took{};
  const auto e = connectFreeTds(listener.port(), took);
  EXPECT_EQ(e.number(), OdbcSession::kConnectionFailed);
  EXPECT_NE(e.description().find("SQLSTATE HYT00"), std::string::npos) << e.description();
  EXPECT_LT(took, std::chrono::seconds(15));  // login timeout 1 s, generous slack
}

}  // namespace
