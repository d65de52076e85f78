// dbupdate as an operator runs it, as whole processes: `run` and `status`
// against the scripted ODBC driver of tests/support playing a SQL Server
// database, `plan` against the scripted session. The installation's
// settings, the version guards, the update log of a failed update and of a
// failed connection line by line, the exit codes, the password (nowhere in
// any output, gone from the environment, the terminal restored), the
// application name, the trace's times, and an implementation the installation
// puts in place through its server registry.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "suite/SchemaHelper.h"
#include "suite/SqlServerText.h"
#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
namespace tsql = suite::sqlserver;
using Result = testsupport::ProgramResult;

constexpr const char* kPassword = "Pa55;w}rt-7";

// The first pass of the e-invoice status reset (build 1 of office organisation).
constexpr const char* kFirstPass =
    "SELECT rv. Rg_Id, rv.Rg_Jahr, rv.Kanz_Id, rv.KanzleiIdFibu, rx.Rechnungsnummer FROM dbo.Rechnung_v4 AS rv "
    "INNER JOIN dbo.Rechnung_X AS rx ON rx.flRg_ID = rv.Rg_Id WHERE rv.Rg_Storno = -1 ";

class DbupdateOperatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "daten");
    fs::create_directories(dir_ / "dok");
  }

  static std::string read(const fs::path& p) { return testsupport::readFile(p); }
  fs::path file(const std::string& name, const std::string& content = {}) { return tmp_.file(name, content); }

  // The database the driver plays: the lock is free, the version record says
  // `recorded` (none: no record), the status queries have answers, every
  // other statement succeeds without a result unless `lines` says otherwise
  // (lines given first win).
  fs::path database(std::optional<std::int32_t> recorded, const std::vector<std::string>& lines = {},
                    bool answerOthers = true) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    text += tsql::reachedQuery() + "\ttable SQL01|Kanzlei\n";
    text += tsql::updateLockQuery("QEVyDBU2602") + "\ttable 0\n";
    text += tsql::updateLockTestQuery("QEVyDBU2602") + "\ttable 1\n";
    // A full backup two hours old.
    text += tsql::newestFullBackupQuery() + "\ttable 1|2026-02-20 02:00:00|120|0\n";
    text += tsql::recordedVersionQuery() + "\t" + (recorded ? "table " + std::to_string(*recorded) : "count") + "\n";
    text += tsql::recordedBuildsQuery(5) +
            "\ttable 260222|26.02.22|2026-02-10 14:02:11/260221|26.02.21|2026-02-01 10:00:00\n";
    text += tsql::versionLogQuery(10) + "\ttable 26.02.22|2x3|2026-02-10 14:02:11\n";
    // No run history yet; the lock's holder as a login without VIEW SERVER STATE sees it.
    text += tsql::runHistoryQuery(10) + "\tcount\n";
    text += tsql::lockHolderQuery("QEVyDBU2602") + "\trow 0|NULL|NULL|NULL|NULL\n";
    // The columns the accounting area widens exist, 255 characters long.
    text += "prefix:SELECT TYPE_NAME(c.system_type_id), c.max_length\ttable nvarchar|510|1|Latin1_General_CI_AS\n";
    // The fee regulation the billing catalogue of build 23 is filed under.
    text += "prefix:SELECT TOP 1 GebV_Id \ttable 3\n";
    if (answerOthers) text += "*\tcount\n";
    return file("answers.txt", text);
  }

  std::string connection(const fs::path& answers, const std::string& server = "Microsoft SQL Server",
                         const std::string& version = "16.00.1000", const std::string& extra = {}) {
    return std::string("Driver=") + FAKE_ODBC_DRIVER + ";Server=sql01;Database=Kanzlei;UID=dbupdate;Answers=" +
           answers.string() + ";Dbms=" + server + ";DbmsVersion=" + version + ";Probe=" +
           (dir_ / "probe.txt").string() + extra;
  }

  // dbupdate with the password in the environment, no terminal, no settings of the machine.
  Result run(const std::string& arguments) {
    return testsupport::runProgram(std::string("env -u DBUPDATE_SETTINGS -u DBUPDATE_INSTALLATION_TYPE "
                                               "-u DBUPDATE_DOCUMENTS -u DBUPDATE_DATA_PATH "
                                               "DBUPDATE_ODBC_DRIVERS=" FAKE_ODBC_DRIVER " QEV_SERVER_REGISTRY=") +
                                       (dir_ / "servers.reg").string() + " DBUPDATE_PASSWORD='" + kPassword + "' " +
                                       DBUPDATE + " " + arguments,
                                   tmp_);
  }

  // The same without $DBUPDATE_PASSWORD (cron, CI).
  Result runWithoutPassword(const std::string& arguments) {
    return testsupport::runProgram(std::string("env -u DBUPDATE_SETTINGS -u DBUPDATE_INSTALLATION_TYPE "
                                               "-u DBUPDATE_DOCUMENTS -u DBUPDATE_DATA_PATH -u DBUPDATE_PASSWORD "
                                               "DBUPDATE_ODBC_DRIVERS=" FAKE_ODBC_DRIVER " QEV_SERVER_REGISTRY=") +
                                       (dir_ / "servers.reg").string() + " " + DBUPDATE + " " + arguments,
                                   tmp_);
  }

  std::string realRun(const fs::path& answers, const std::string& more) {
    return "run --connection '" + connection(answers) + "' --data-path " + (dir_ / "daten").string() +
           " --documents '" + (dir_ / "dok").string() + "/{office}/{year}' " + more;
  }

  static bool holdsPassword(const std::string& text) {
    return text.find("Pa55") != std::string::npos || text.find("w}rt") != std::string::npos;
  }

  // The statements of a trace's Execute calls, and the operations called.
  static std::vector<std::string> executed(const fs::path& trace) {
    std::vector<std::string> statements;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line);
      if (j["object"] == "DBUSession" && j["operation"] == "Execute" && !j.contains("error"))
        statements.push_back(j["arguments"][0]["String"].get<std::string>());
    }
    return statements;
  }
  static std::size_t calls(const fs::path& trace, const std::string& object, const std::string& operation) {
    std::size_t n = 0;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line);
      if (j["object"] == object && j["operation"] == operation) ++n;
    }
    return n;
  }
  static bool anyStartsWith(const std::vector<std::string>& statements, const std::string& prefix) {
    for (const auto& s : statements)
      if (s.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // The log's lines as (time, kind, text); each line must have that form.
  struct LogLine {
    std::string kind, text;
  };
  static std::vector<LogLine> logLines(const fs::path& log) {
    static const std::regex form(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\t([a-z]+)\t([^\t]*))");
    std::vector<LogLine> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, form)) << "not time, kind, text: " << line;
      if (!m.empty()) lines.push_back({m[2], m[3]});
    }
    return lines;
  }

  testsupport::TempDir tmp_{"dbupdate-operator-test"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(DbupdateOperatorTest, InstallationTypesOneAndTwoEndToEnd) {
  struct Case {
    const char* type;
    bool serverTask;       // kind 7 registered and scheduled
    bool versionLog;       // WriteVersion for every recorded build
    const char* giftTax;   // Reg_Id of the gift-tax template
    const char* inheritanceTax;
  } cases[] = {
      {"0", true, true, "113", "113"},
      {"1", false, false, "113", "113"},
      {"2", true, true, "2006", "2005"},
  };
  for (const auto& c : cases) {
    const fs::path trace = dir_ / (std::string("trace-") + c.type + ".jsonl");
    // Kind 7 gets the key 9 once registered.
    const fs::path answers = database(260200, {"prefix:SELECT aaa.idAutoAufgabenArt FROM tAutoAufgabenArt\ttable 9"});
    Result r = run(realRun(answers, std::string("--installation-type ") + c.type + " --trace " +
                                                 trace.string() + " --log " + (dir_ / "update.log").string()));
    ASSERT_EQ(r.exitCode, 0) << c.type << "\n" << r.err << r.out;
    EXPECT_NE(r.out.find("Summary: 24 builds run, "), std::string::npos) << r.out;
    const auto statements = executed(trace);
    EXPECT_EQ(anyStartsWith(statements, "INSERT INTO tAutoAufgabenArt "), c.serverTask) << c.type;
    EXPECT_EQ(anyStartsWith(statements, "INSERT INTO tAutoAufgabe("), c.serverTask) << c.type;
    EXPECT_EQ(calls(trace, "DBUSession", "WriteVersion"), c.versionLog ? 24u : 0u) << c.type;
    EXPECT_EQ(calls(trace, "DBUPublics", "SetBuildVersion"), 24u) << c.type;
    // Template rows: DokV_Id, then Reg_Id; the gift tax comes first, then KFX (1200), then inheritance tax.
    std::vector<std::string> registers;
    for (const auto& s : statements)
      if (s.rfind("INSERT INTO Dokumentvorlagen (DokV_Id, Reg_Id, App_Id", 0) == 0 &&
          s.find(", 1000015, -1, '") != std::string::npos) {
        const auto values = s.find("VALUES (");
        const auto first = s.find(", ", values);
        registers.push_back(s.substr(first + 2, s.find(", ", first + 2) - first - 2));
      }
    ASSERT_GE(registers.size(), 3u) << c.type;
    EXPECT_EQ(registers[0], c.giftTax) << c.type;
    EXPECT_EQ(registers[1], "1200") << c.type;
    EXPECT_EQ(registers[2], c.inheritanceTax) << c.type;
    const std::string log = read(dir_ / "update.log");
    EXPECT_NE(log.find(std::string("\theader\tinstallation type (--installation-type): ") + c.type + ", "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\theader\tdocuments folder (--documents): " + (dir_ / "dok").string() +
                       "/{office}/{year} (office 1, year 2025: " + (dir_ / "dok").string() + "/1/2025/)"),
              std::string::npos)
        << log;
    fs::remove(dir_ / "update.log");
  }
}

TEST_F(DbupdateOperatorTest, ADocumentsLayoutWithPlaceholdersFindsTheReturnFile) {
  // Cancelled invoice 4711 of office 5, 2025, number RE-17, e-invoice status 30.
  const fs::path answers =
      database(260200, {std::string("prefix:") + kFirstPass + "\ttable 4711|2025|5|0|RE-17"});
  const std::string layout = (dir_ / "dok").string() + "/Kanzlei-{office:3}/Jahr {year}";
  const std::string reset = "UPDATE dbo.Rechnung_X SET eRechnungStatus = 0 WHERE flRg_ID = 4711";
  auto runWith = [&](const std::string& name) {
    const fs::path trace = dir_ / name;
    Result r = run("run --connection '" + connection(answers) + "' --data-path " + (dir_ / "daten").string() +
                   " --installation-type 0 --documents '" + layout + "' --trace " + trace.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return executed(trace);
  };
  // The return folder without the invoice's file: its status is reset.
  const fs::path folder = dir_ / "dok" / "Kanzlei-005" / "Jahr 2025" / "Rechnungen" / "VRP_Rueck";
  fs::create_directories(folder);
  EXPECT_TRUE(anyStartsWith(runWith("without.jsonl"), reset));
  // With it, found through the layout: the status stays.
  std::ofstream(folder / "RE-17_vrp_rueck_1.xml") << "<rueck/>";
  EXPECT_FALSE(anyStartsWith(runWith("with.jsonl"), reset));
}

TEST_F(DbupdateOperatorTest, SettingsComeFromASettingsFileAndTheEnvironment) {
  const fs::path settings = file("dbupdate.conf", "installation-type = 1\ndata-path = " + (dir_ / "daten").string() +
                                                      "\ndocuments = " + (dir_ / "dok").string() + "/{office}/{year}\n");
  const fs::path log = dir_ / "update.log";
  Result r = run("run --connection '" + connection(database(260222)) + "' --settings " + settings.string() +
                 " --log " + log.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string text = read(log);
  EXPECT_NE(text.find("\theader\tinstallation type (" + settings.string() + ":1): 1, without automatic server tasks"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\theader\tsettings file: " + settings.string()), std::string::npos) << text;
  fs::remove(log);
  r = run("run --connection '" + connection(database(260222)) + "' --settings " + settings.string() +
          " --installation-type 2 --log " + log.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  text = read(log);
  EXPECT_NE(text.find("\theader\tinstallation type (--installation-type): 2, "), std::string::npos) << text;
  fs::remove(log);
  r = run("run --connection '" + connection(database(260222)) + "' --data-path " + (dir_ / "daten").string() +
          " --log " + log.string());
  EXPECT_EQ(r.exitCode, 2) << r.err;
  r = testsupport::runProgram("DBUPDATE_SETTINGS=" + settings.string() + " DBUPDATE_INSTALLATION_TYPE=2 " +
                                  "DBUPDATE_ODBC_DRIVERS=" FAKE_ODBC_DRIVER " DBUPDATE_PASSWORD=x " + DBUPDATE + " run --connection '" +
                                  connection(database(260222)) + "' --log " + log.string(),
                              tmp_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(read(log).find("\theader\tinstallation type ($DBUPDATE_INSTALLATION_TYPE): 2, "), std::string::npos);
}

TEST_F(DbupdateOperatorTest, RefusalsBeforeTheUpdateExitTwoAndChangeNothing) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> recorded;
    std::string arguments;  // after the connection
    std::string message;
  } cases[] = {
      {"no installation type", 260222, "--data-path " + (dir_ / "daten").string(),
       "run needs the installation type (--installation-type, $DBUPDATE_INSTALLATION_TYPE or installation-type in "
       "the settings file); it decides what build 1 writes:\n  0  standard"},
      {"installation type 3", 260222, "--installation-type 3", "the installation type \"3\" (--installation-type) is none of these"},
      {"empty data path", 260222, "--installation-type 0 --data-path ''", "the data folder is empty (--data-path)"},
      {"missing data path", 260222, "--installation-type 0 --data-path " + (dir_ / "nowhere").string(),
       "the data folder " + (dir_ / "nowhere").string() + " (--data-path) is no existing folder"},
      {"missing documents folder", 260222,
       "--installation-type 0 --documents '" + (dir_ / "nowhere").string() + "/{office}/{year}'",
       "the documents folder " + (dir_ / "nowhere").string() + " (root of "},
      {"build 1 without documents folder", 260200, "--installation-type 0",
       "build 26.02.1 resets the e-invoice status of cancelled invoices whose return file of the online portal is "
       "missing"},
      {"--from differs from the record", 260200, "--installation-type 0 --from 260223",
       "the database is recorded at 26.02.0 (260200), --from says 260223. --from is the version of a database "
       "without a version record"},
      {"no record, no --from", std::nullopt, "--installation-type 0",
       "the database has no version record (dbo.DBUpdateVersion is missing or empty); give its version with --from"},
      {"older release", 250410, "--installation-type 0",
       "the database is recorded at 25.04.10, a version of release 25.04; this component updates release 26.02"},
      {"later release", 270100, "--installation-type 0",
       "the database is recorded at 27.01.0, a version of the later release 27.01"},
      {"--force-from without --from", 260200, "--installation-type 0 --force-from", "--force-from requires --from"},
  };
  for (const auto& c : cases) {
    const fs::path trace = dir_ / "trace.jsonl";
    Result r = run("run --connection '" + connection(database(c.recorded)) + "' " + c.arguments + " --trace " +
                   trace.string());
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    if (fs::exists(trace)) {
      EXPECT_TRUE(executed(trace).empty()) << c.name;
      EXPECT_EQ(calls(trace, "DBUPublics", "SetBuildVersion"), 0u) << c.name;
    }
    EXPECT_FALSE(holdsPassword(r.out + r.err)) << c.name;
    fs::remove(trace);
  }
}

TEST_F(DbupdateOperatorTest, ForceFromRunsFromTheGivenVersionAndTheLogSaysSo) {
  const fs::path log = dir_ / "update.log";
  Result r = run(realRun(database(260200), "--installation-type 0 --from 260223 --force-from --log " + log.string()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Update from 260223 to 260224: 1 build"), std::string::npos) << r.out;
  EXPECT_NE(read(log).find("\tnote\t--from 260223 overrides the version record 26.02.0 (--force-from): the "
                           "builds up to 26.02.23 are taken as done\n"),
            std::string::npos)
      << read(log);
  EXPECT_NE(read(log).find("\theader\tupdate: from 26.02.23 (--from with --force-from) to 26.02.24, 1 build"),
            std::string::npos)
      << read(log);
}

TEST_F(DbupdateOperatorTest, ADatabaseAboveTheNewestBuildIsToldSo) {
  Result r = run(realRun(database(260230), "--installation-type 0"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("the database is recorded at 26.02.30, newer than 26.02.24, the newest build of this "
                       "component: nothing to do"),
            std::string::npos)
      << r.out;
}

TEST_F(DbupdateOperatorTest, TheLogOfAFailedUpdateEndsWithTheWholeChainInPlainWordsAndAClosingLine) {
  const fs::path log = dir_ / "update.log";
  const fs::path answers =
      database(260222, {"prefix:IF NOT EXISTS (SELECT 1 FROM sys.columns WHERE object_id = "
                        "OBJECT_ID(N'dbo.tKontoauszug') AND name = N'diHerkunft')\terror 207 Invalid column name "
                        "'diHerkunft'."});
  Result r = run(realRun(answers, "--installation-type 0 --log " + log.string()));
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::string plain =
      "Build 26.02.23 failed in its embedded script: [fakeodbc]Invalid column name 'diHerkunft'. (SQLSTATE "
      "42000, Fehler 207) (error -2147217900) (statement: IF NOT EXISTS (SELECT 1 FROM sys.columns WHERE "
      "object_id = OBJECT_ID(N'dbo.tKontoauszug') AND name = N'diHerkunft')";
  EXPECT_NE(r.err.find(plain), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The database is recorded at 26.02.22. Fix the cause and run again; the update resumes at "
                       "26.02.23.\n"),
            std::string::npos)
      << r.err;

  const auto lines = logLines(log);
  ASSERT_GE(lines.size(), 20u);
  // The header comes first and says what ran where.
  std::vector<std::string> header;
  for (const auto& l : lines) {
    if (l.kind != "header") break;
    header.push_back(l.text);
  }
  ASSERT_GE(header.size(), 10u);
  EXPECT_EQ(header[0].rfind("dbupdate 26.814.1102, component QEVyDBU2602 26.814.1102 (", 0), 0u) << header[0];
  EXPECT_EQ(header[1], "command: run, real update (the database is changed)");
  EXPECT_EQ(header[2].rfind("started: ", 0), 0u);
  EXPECT_EQ(header[3].rfind("host: ", 0), 0u) << header[3];
  EXPECT_NE(header[3].find(", OS user: "), std::string::npos) << header[3];
  EXPECT_EQ(header[4].rfind("connection: Driver=", 0), 0u);
  EXPECT_EQ(header[5].rfind("installation type (--installation-type): 0, standard", 0), 0u) << header[5];
  const std::string all = read(log);
  for (const char* expected :
       {"\theader\timplementation of the property-string format (srvPropBag.PrCPropBagClass): built-in PropertyBag",
        "\theader\timplementation of the default property strings of new templates, register lookup "
        "(QEVyDBUPublics.DBUPublics): built-in SchemaHelper",
        "\theader\timplementation of the document-folder layout (srvKern.KernOfficeClass): built-in KernOffice",
        "\theader\tserver: Microsoft SQL Server 16.00.1000\n",
        "\theader\tupdate: from 26.02.22 (the version record) to 26.02.24, 2 builds, target 26.02.24\n",
        "\tstatus\tAktualisierung auf Build '26.02.23'\n"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  // The last entries: the error with its chain, the failure in plain words, the closing line.
  std::size_t i = lines.size();
  ASSERT_EQ(lines[--i].kind, "end");
  EXPECT_EQ(lines[i].text.rfind("failed: 0 builds completed, ", 0), 0u) << lines[i].text;
  EXPECT_NE(lines[i].text.find(" statements, 0 warnings, "), std::string::npos) << lines[i].text;
  ASSERT_EQ(lines[--i].kind, "failure");
  EXPECT_EQ(lines[i].text.rfind(plain, 0), 0u) << lines[i].text;
  std::vector<std::string> chain;
  while (i > 0 && lines[i - 1].kind == "error") chain.insert(chain.begin(), lines[--i].text);
  ASSERT_GE(chain.size(), 7u);
  EXPECT_EQ(chain[0], "Fehler 50001");
  EXPECT_EQ(chain[1], "source: mImportSQLScripts");
  EXPECT_EQ(chain[2], "source: QEVyDBU2602.CDBUpdate_SQL.gUpdateBuild(260223)");
  EXPECT_EQ(chain[3], "source: QEVyDBU2602.CDBUpdate.mUpdateBuild (23)");
  EXPECT_EQ(chain[4], "source: QEVyDBU2602.CDBUpdate.gDBU");
  EXPECT_EQ(chain[5].rfind("description: Fehler bei gUpdateBuild(260223): Fehler: [fakeodbc]Invalid column name", 0),
            0u)
      << chain[5];
  EXPECT_EQ(chain[6].rfind("   Statement: IF NOT EXISTS", 0), 0u) << chain[6];  // a continuation line
  EXPECT_EQ(lines[i - 1].kind, "entry");  // what ran before
  for (const std::string& output : {r.out, r.err, all}) EXPECT_FALSE(holdsPassword(output)) << output;
}

TEST_F(DbupdateOperatorTest, AFailedConnectionStillWritesTheHeaderAndTheFailure) {
  const fs::path log = dir_ / "update.log";
  Result r = run(realRun(database(260222), "--installation-type 0 --log " + log.string()) + " --connection-fails");
  // An unknown option is bad usage: nothing is written.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(fs::exists(log));

  r = run("run --connection '" + connection(database(260222), "Microsoft SQL Server", "16.00.1000", ";Fail=1") +
          "' --data-path " + (dir_ / "daten").string() + " --installation-type 2 --log " + log.string());
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("Could not connect to Driver="), std::string::npos) << r.err;
  const auto lines = logLines(log);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines.front().kind, "header");
  EXPECT_EQ(lines.front().text.rfind("dbupdate ", 0), 0u);
  std::size_t i = lines.size();
  EXPECT_EQ(lines[--i].kind, "end");
  EXPECT_EQ(lines[i].text.rfind("failed: 0 builds completed, 0 statements, 0 warnings, ", 0), 0u) << lines[i].text;
  EXPECT_EQ(lines[--i].kind, "failure");
  EXPECT_EQ(lines[i].text.rfind("Could not connect to Driver=", 0), 0u);
  EXPECT_NE(lines[i].text.find("Nothing was changed."), std::string::npos);
  EXPECT_EQ(lines[--i].kind, "error");
  EXPECT_EQ(lines[i].text.rfind("description: Keine Verbindung zu 'Driver=", 0), 0u) << lines[i].text;
  EXPECT_EQ(lines[--i].text, "source: DBUSession");
  EXPECT_EQ(lines[--i].text, "Fehler -2147467259");
  EXPECT_EQ(lines[i - 1].kind, "header");
  // The driver quoted the whole connection string, password included; nothing shows it.
  for (const std::string& output : {r.out, r.err, read(log)}) EXPECT_FALSE(holdsPassword(output)) << output;

  // status says it as plainly, with run's advice, and no update failed.
  Result status = run("status --connection '" +
                      connection(database(260222), "Microsoft SQL Server", "16.00.1000", ";Fail=1") + "'");
  EXPECT_EQ(status.exitCode, 3) << status.err;
  EXPECT_EQ(status.err.rfind("Connection failed: error -2147467259\n", 0), 0u) << status.err;
  EXPECT_NE(status.err.find("Could not connect to Driver="), std::string::npos) << status.err;
  EXPECT_NE(status.err.find(". Check the server name and port, the database, the user and the password"),
            std::string::npos)
      << status.err;
  EXPECT_EQ(status.err.find("Update failed"), std::string::npos) << status.err;
  EXPECT_FALSE(holdsPassword(status.err)) << status.err;
}

// Without $DBUPDATE_PASSWORD and without a terminal to ask at (cron, CI), no
// login is tried with an empty password (with many targets, a lockout under
// CHECK_POLICY); integrated login needs none.
TEST_F(DbupdateOperatorTest, WithoutAPasswordNothingLogsInUnlessTheLoginIsIntegrated) {
  const fs::path log = dir_ / "update.log";
  auto statusWith = [&](const std::string& extra) {
    return "status --connection '" + connection(database(260222), "Microsoft SQL Server", "16.00.1000", extra) + "'";
  };
  struct Case {
    const char* name;
    std::string arguments;
    bool logsIn;
  } cases[] = {
      {"run", realRun(database(260222), "--installation-type 0 --log " + log.string()), false},
      {"status", statusWith(""), false},
      {"Trusted_Connection=no", statusWith(";Trusted_Connection=no"), false},
      {"Trusted_Connection=yes", statusWith(";Trusted_Connection=yes"), true},
      {"Integrated Security=SSPI", statusWith(";Integrated Security=SSPI"), true},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "probe.txt");
    const Result r = runWithoutPassword(c.arguments);
    EXPECT_EQ(r.exitCode, c.logsIn ? 0 : 2) << c.name << "\n" << r.err;
    EXPECT_EQ(fs::exists(dir_ / "probe.txt"), c.logsIn) << c.name;  // the driver writes it when it connects
    EXPECT_EQ(r.err.find("dbupdate: no password for Driver=") != std::string::npos, !c.logsIn) << c.name << r.err;
  }
  const auto lines = logLines(log);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back().text.rfind("refused: 0 builds completed", 0), 0u) << lines.back().text;
  EXPECT_EQ(lines[lines.size() - 2].text.rfind("no password for Driver=", 0), 0u) << lines[lines.size() - 2].text;
}

// A log that cannot be written (a full disk) does not hide that the database
// was updated, nor what the exit code then says.
TEST_F(DbupdateOperatorTest, AnOutputLostByASuccessfulUpdateIsNamedWithWhatTheExitCodeSays) {
  const Result r = run(realRun(database(260222), "--installation-type 0 --log /dev/full"));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("dbupdate: --log could not be written completely: /dev/full: No space left on device\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("dbupdate: the update itself succeeded (2 builds run; the database is recorded at "
                       "26.02.24); exit code 1 says that the output named above is incomplete\n"),
            std::string::npos)
      << r.err;
}

TEST_F(DbupdateOperatorTest, OnlySqlServer2012OrLaterIsUpdated) {
  struct Case {
    const char* name;
    const char* version;
    const char* message;
  } cases[] = {
      {"PostgreSQL", "16.2", "the server is PostgreSQL 16.2, not Microsoft SQL Server; the update's statements are "
                             "written for SQL Server only. Nothing was changed."},
      {"Microsoft SQL Server", "10.50.1600",
       "the server is Microsoft SQL Server 10.50.1600; the update needs SQL Server 2012 (version 11) or later"},
      {"", "", "the server is an unnamed server, not Microsoft SQL Server"},
  };
  for (const auto& c : cases) {
    const fs::path trace = dir_ / "trace.jsonl";
    Result r = run("run --connection '" + connection(database(260222), c.name, c.version) + "' --data-path " +
                   (dir_ / "daten").string() + " --installation-type 0 --trace " + trace.string());
    EXPECT_EQ(r.exitCode, 3) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    // Not even the lock was asked for.
    EXPECT_EQ(calls(trace, "DBUSession", "GetValue"), 0u) << c.name;
  }
  Result status = run("status --connection '" + connection(database(260222), "PostgreSQL", "16.2") + "'");
  EXPECT_EQ(status.exitCode, 3);
}

TEST_F(DbupdateOperatorTest, AHeldUpdateExitsFour) {
  const fs::path log = dir_ / "update.log";
  Result r = run(realRun(database(260222, {tsql::updateLockQuery("QEVyDBU2602") + "\ttable -1"}),
                         "--installation-type 0 --log " + log.string()));
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("another update of this database is running"), std::string::npos) << r.err;
  const auto lines = logLines(log);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back().kind, "end");
  EXPECT_EQ(lines.back().text.rfind("refused: ", 0), 0u);
  EXPECT_EQ(lines[lines.size() - 2].kind, "failure");

  // status says that an update is running, shows what it read, and exits 4 too.
  const fs::path held = database(260222, {tsql::updateLockTestQuery("QEVyDBU2602") + "\ttable 0"}, false);
  Result status = run("status --connection '" + connection(held) + "'");
  EXPECT_EQ(status.exitCode, 4) << status.err;
  const std::string running =
      "another update of this database is running (it holds the lock 'QEVyDBU2602'): the version and the pending "
      "builds below change while it runs";
  EXPECT_NE(status.out.find(")\nUpdate running: " + running +
                            "\nLock: who holds it cannot be shown: this login lacks VIEW SERVER STATE, without which "
                            "the server shows no other connection's locks\nReached: server SQL01, database Kanzlei\n"),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.err.find("dbupdate: " + running), std::string::npos) << status.err;
  status = run("status --json --connection '" + connection(held) + "'");
  EXPECT_EQ(status.exitCode, 4);
  EXPECT_EQ(nlohmann::json::parse(status.out)["updateRunning"], true);
  status = run("status --json --connection '" + connection(database(260222, {}, false)) + "'");
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(status.out)["updateRunning"], false);
}

TEST_F(DbupdateOperatorTest, StatusOfADatabaseAt260222ReadsOnly) {
  // No answer for any other statement: anything else status sent would fail it.
  const fs::path answers = database(260222, {}, false);
  Result r = run("status --connection '" + connection(answers) + "' --installation-type 2");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* line :
       {"Connected to Driver=", "(Microsoft SQL Server 16.00.1000)\nReached: server SQL01, database Kanzlei\nDriver: ",
        "Database version: 26.02.22 (260222)\n",
        "Component: QEVyDBU2602 26.814.1102 (", ", release 26.02, newest build 26.02.24\n",
        "Pending: 2 builds (plTasks): 26.02.23, 26.02.24\n", "Installation type (--installation-type): 2, as 0",
        "Documents folder: not set\n", "Recorded builds, newest first:\n  26.02.22  2026-02-10 14:02:11\n"
        "  26.02.21  2026-02-01 10:00:00\n",
        "Version log, newest first:\n  26.02.22  2x3  2026-02-10 14:02:11\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  r = run("status --connection '" + connection(answers) + "' --json");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["recorded"], 260222);
  EXPECT_EQ(j["component"]["release"], "26.02");
  EXPECT_EQ(j["component"]["newest"], 260224);
  EXPECT_EQ(j["pending"]["builds"], 2);
  EXPECT_EQ(j["pending"]["versions"], nlohmann::json::array({260223, 260224}));
  EXPECT_EQ(j["server"]["name"], "Microsoft SQL Server");
  EXPECT_EQ(j["recordedBuilds"].size(), 2u);
  EXPECT_EQ(j["recordedBuilds"][0]["version"], 260222);
  EXPECT_EQ(j["versionLog"][0]["kind"], "2x3");
  EXPECT_TRUE(j["settings"]["installationType"].is_null());
  EXPECT_FALSE(holdsPassword(r.out + r.err));

  // A database without a record.
  r = run("status --connection '" + connection(database(std::nullopt, {}, false)) + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Database version: no version record\nComponent: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Pending: unknown; the database has no version record: a run needs --from"), std::string::npos)
      << r.out;
}

TEST_F(DbupdateOperatorTest, TheConnectionNamesTheApplication) {
  const fs::path answers = database(260222, {}, false);
  ASSERT_EQ(run("status --connection '" + connection(answers) + "'").exitCode, 0);
  EXPECT_NE(read(dir_ / "probe.txt").find("connection=Driver="), std::string::npos);
  EXPECT_NE(read(dir_ / "probe.txt").find(";APP={dbupdate}"), std::string::npos) << read(dir_ / "probe.txt");
  // The user's own name stays the only one.
  ASSERT_EQ(run("status --connection '" + connection(answers, "Microsoft SQL Server", "16.00.1000", ";APP=Kanzleitool") +
                "'")
                .exitCode,
            0);
  const std::string probe = read(dir_ / "probe.txt");
  EXPECT_NE(probe.find(";APP=Kanzleitool"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("dbupdate}"), std::string::npos) << probe;
}

TEST_F(DbupdateOperatorTest, ThePasswordLeavesTheEnvironmentOnceRead) {
  ASSERT_EQ(run("status --connection '" + connection(database(260222, {}, false)) + "'").exitCode, 0);
  const std::string probe = read(dir_ / "probe.txt");
  EXPECT_NE(probe.find("getenv=(unset)\n"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("DBUPDATE_PASSWORD="), std::string::npos) << probe;
  EXPECT_FALSE(holdsPassword(probe)) << probe;
}

TEST_F(DbupdateOperatorTest, HelpListsTheExitCodes) {
  Result r = run("--help");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* line : {"Exit codes:\n", "  0  success\n", "  1  the update failed", "  2  bad usage or bad input",
                           "  3  cannot connect or log in", "  4  another update of the database is running"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(DbupdateOperatorTest, TraceEntriesCarryTimeAndDuration) {
  const fs::path trace = dir_ / "trace.jsonl";
  Result r = run("plan --from 260222 --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::regex start(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d)");
  std::ifstream in(trace);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    auto j = nlohmann::json::parse(line);
    ASSERT_TRUE(j.contains("start") && j.contains("ms")) << line;
    EXPECT_TRUE(std::regex_match(j["start"].get<std::string>(), start)) << line;
    EXPECT_GE(j["ms"].get<double>(), 0.0) << line;
  }
  EXPECT_GT(lines, 100u);
}

TEST_F(DbupdateOperatorTest, ProblemReportsCountAsWarnings) {
  // Two cancelled invoices with status 30 and no documents folder: each gets a problem report.
  const fs::path scenario = file("reports.json", R"({
    "from": 260200,
    "answers": [
      {"operation": "GetValue", "pattern": "^SELECT TOP 1 GebV_Id ", "answer": 3},
      {"operation": "Exists", "pattern": "^SELECT rv. Rg_Id.*Rg_Storno = -1 ", "answer": true},
      {"operation": "GetRows", "pattern": "^SELECT rv. Rg_Id.*Rg_Storno = -1 ",
       "rows": [[4711, 2025, 1, 0, "RE-1"], [4712, 2025, 1, 0, "RE-2"]]}
    ]
  })");
  const fs::path log = dir_ / "update.log";
  Result r = run("plan --scenario " + scenario.string() + " --log " + log.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The two reports and the entry marked "--> WARNUNG" (no automatic server task kind 7).
  EXPECT_NE(r.out.find(", 3 warnings\n"), std::string::npos) << r.out;
  const auto lines = logLines(log);
  std::size_t problems = 0, warnings = 0;
  for (const auto& l : lines) {
    if (l.kind == "problem" && l.text.rfind("  ", 0) != 0) {
      ++problems;
      EXPECT_EQ(l.text, "Problembericht: Fehler 76");
    }
    if (l.kind == "warning") ++warnings;
  }
  EXPECT_EQ(problems, 2u);
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(lines.back().kind, "end");
  EXPECT_NE(lines.back().text.find(", 3 warnings, "), std::string::npos) << lines.back().text;
  // The report's own lines follow as continuation lines.
  EXPECT_NE(read(log).find("\tproblem\tProblembericht: Fehler 76\n"), std::string::npos) << read(log);
  EXPECT_NE(read(log).find("\tproblem\t    Kein Dokumentenverzeichnis eingerichtet (Kanzlei 1, Jahr 2025)\n"),
            std::string::npos)
      << read(log);
}

TEST_F(DbupdateOperatorTest, PlanTakesTheSettingsAndRefusesAnEmptyDataPathBeforeTheUpdate) {
  const fs::path trace = dir_ / "trace.jsonl";
  Result r = run("plan --from 260200 --installation-type 1 --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(anyStartsWith(executed(trace), "INSERT INTO tAutoAufgabenArt "));
  // A dry run's folders stay virtual: none of these exists.
  r = run("plan --from 260222 --data-path /nowhere/daten --documents '/nowhere/{office}/{year}'");
  EXPECT_EQ(r.exitCode, 0) << r.err;

  const fs::path scenario = file("empty.json", R"({"from": 260200, "session": {"dataPath": ""}})");
  fs::remove(trace);
  r = run("plan --scenario " + scenario.string() + " --trace " + trace.string());
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("the data folder is empty (scenario " + scenario.string() + ")"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(trace) && !executed(trace).empty()) << "statements ran before the refusal";
  r = run("plan --data-path ''");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("the data folder is empty (--data-path)"), std::string::npos) << r.err;
}

TEST_F(DbupdateOperatorTest, AnImplementationRegisteredByTheInstallationServesInsteadOfTheBuiltInOne) {
  // The installation's other software reads property strings in its own format:
  // its property bag is registered under the suite's program id.
  std::ofstream(dir_ / "servers.reg") << "[srvPropBag.PrCPropBagClass]\n"
                                         "clsid = {5C0FFEE0-0000-4000-8000-00000000B001}\n"
                                         "library = " << REPLACEMENT_PROPBAG << "\n";
  const fs::path trace = dir_ / "trace.jsonl", log = dir_ / "update.log";
  const fs::path scenario = file("templates.json", R"({"from": 260200, "target": 260201,
    "answers": [{"operation": "GetValue", "pattern": "^SELECT TOP 1 GebV_Id ", "answer": 3}]})");
  Result r = run("plan --scenario " + scenario.string() + " --trace " + trace.string() + " --log " + log.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(read(log).find("\theader\timplementation of the property-string format (srvPropBag.PrCPropBagClass): "
                           "the installation's own, " + std::string(REPLACEMENT_PROPBAG) +
                           " ({5C0FFEE0-0000-4000-8000-00000000B001}, server registry " +
                           (dir_ / "servers.reg").string() + ")\n"),
            std::string::npos)
      << read(log);
  // The new templates carry property strings in the installation's format.
  std::size_t templates = 0;
  for (const auto& s : executed(trace))
    if (s.rfind("INSERT INTO Dokumentvorlagen (", 0) == 0) {
      ++templates;
      EXPECT_NE(s.find("'XB1|"), std::string::npos) << s.substr(0, 400);
      EXPECT_EQ(s.find("'PB1;"), std::string::npos) << s.substr(0, 400);
    }
  EXPECT_GT(templates, 100u);

  // Without the registration the built-in format serves.
  fs::remove(dir_ / "servers.reg");
  fs::remove(trace);
  r = run("plan --scenario " + scenario.string() + " --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const auto& s : executed(trace))
    if (s.rfind("INSERT INTO Dokumentvorlagen (", 0) == 0) {
      EXPECT_NE(s.find("'PB1;"), std::string::npos);
    }
}

// The password prompt on a real terminal: echo is off while it waits and on
// again however it is left.
class PasswordPromptTest : public DbupdateOperatorTest {
 protected:
  struct Terminal {
    pid_t child = -1;
    int master = -1;
    // Held open here: the terminal's mode is reset when its last user closes it.
    int slave = -1;
    std::string screen;
  };

  // Starts `dbupdate status` on a new pseudo-terminal without a password in the environment.
  Terminal start() {
    Terminal t;
    const std::string conn = connection(database(260222, {}, false));
    t.child = ::forkpty(&t.master, nullptr, nullptr, nullptr);
    if (t.child == 0) {
      ::unsetenv("DBUPDATE_PASSWORD");
      ::setenv("QEV_SERVER_REGISTRY", (dir_ / "servers.reg").c_str(), 1);
      ::setenv("DBUPDATE_ODBC_DRIVERS", FAKE_ODBC_DRIVER, 1);
      ::execl(DBUPDATE, DBUPDATE, "status", "--connection", conn.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    t.slave = ::open(::ptsname(t.master), O_RDWR | O_NOCTTY);
    return t;
  }

  // Reads what the terminal shows until `text` is on it (or 10 s pass).
  static bool waitFor(Terminal& t, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ::fcntl(t.master, F_SETFL, O_NONBLOCK);
    while (t.screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      char buf[512];
      const ssize_t n = ::read(t.master, buf, sizeof buf);
      if (n > 0) t.screen.append(buf, static_cast<std::size_t>(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return t.screen.find(text) != std::string::npos;
  }

  static bool echoOn(const Terminal& t) {
    termios mode{};
    return ::tcgetattr(t.slave, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  }

  // Waits for the program's end and reads what it still showed.
  static int finish(Terminal& t) {
    int status = 0;
    ::waitpid(t.child, &status, 0);
    char buf[512];
    for (ssize_t n; (n = ::read(t.master, buf, sizeof buf)) > 0;) t.screen.append(buf, static_cast<std::size_t>(n));
    return status;
  }
};

TEST_F(PasswordPromptTest, EchoComesBackOnEveryWayOut) {
  struct Case {
    const char* name;
    std::string input;  // typed at the prompt; empty: a signal instead
    int signal;
  } cases[] = {
      {"an answer", "geheim\n", 0},
      {"Ctrl-C", "\x03", 0},
      {"SIGTERM", "", SIGTERM},
      {"SIGHUP", "", SIGHUP},
      {"end of input", "\x04", 0},
  };
  for (const auto& c : cases) {
    Terminal t = start();
    ASSERT_TRUE(waitFor(t, "(empty for none): ")) << c.name << ": " << t.screen;
    EXPECT_FALSE(echoOn(t)) << c.name << ": echo is on at the prompt";
    if (c.signal)
      ::kill(t.child, c.signal);
    else
      ASSERT_EQ(::write(t.master, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    const int status = finish(t);
    EXPECT_TRUE(echoOn(t)) << c.name << ": echo stays off after the program ended";
    const int ending = c.signal ? c.signal : std::string(c.name) == "Ctrl-C" ? SIGINT : 0;
    if (ending) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending) << c.name;
    }
    EXPECT_EQ(t.screen.find("geheim"), std::string::npos) << c.name << ": the password was echoed";
    ::close(t.slave);
    ::close(t.master);
  }
}

}  // namespace

// The backup check on a terminal: a backup older than the limit is asked
// about (default no); without a terminal the run is refused with exit code 5.
class BackupPromptTest : public PasswordPromptTest {
 protected:
  // A database at 260222 whose newest full backup is 19 days old.
  fs::path oldBackup() {
    return database(260222, {tsql::newestFullBackupQuery() + "\ttable 1|2026-02-01 02:00:00|27360|1"});
  }

  Terminal startRun(const fs::path& answers) {
    Terminal t;
    const std::string conn = connection(answers);
    const std::string data = (dir_ / "daten").string(), documents = (dir_ / "dok").string() + "/{office}/{year}";
    t.child = ::forkpty(&t.master, nullptr, nullptr, nullptr);
    if (t.child == 0) {
      ::setenv("DBUPDATE_PASSWORD", kPassword, 1);
      ::setenv("QEV_SERVER_REGISTRY", (dir_ / "servers.reg").c_str(), 1);
      ::setenv("DBUPDATE_ODBC_DRIVERS", FAKE_ODBC_DRIVER, 1);
      ::unsetenv("DBUPDATE_SETTINGS");
      ::execl(DBUPDATE, DBUPDATE, "run", "--connection", conn.c_str(), "--installation-type", "0", "--data-path",
              data.c_str(), "--documents", documents.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    t.slave = ::open(::ptsname(t.master), O_RDWR | O_NOCTTY);
    return t;
  }
};

TEST_F(BackupPromptTest, AnOldBackupIsAskedAboutOnATerminalAndRefusedWithoutOne) {
  const std::string question =
      "Backup: the newest full backup finished 2026-02-01 02:00:00 (server time), 19 days ago (copy-only), older "
      "than 24 hours. Update without a recent backup? [y/N] ";
  struct Case {
    const char* name;
    const char* answer;
    int exitCode;
    const char* says;
  } cases[] = {
      {"yes", "y\r", 0, "Summary: 2 builds run"},
      {"the default", "\r", 5, "the operator chose not to go on. Make a full backup first"},
      {"no", "n\r", 5, "the operator chose not to go on."},
  };
  for (const auto& c : cases) {
    Terminal t = startRun(oldBackup());
    ASSERT_TRUE(waitFor(t, question)) << c.name << ": " << t.screen;
    ASSERT_EQ(::write(t.master, c.answer, std::strlen(c.answer)), static_cast<ssize_t>(std::strlen(c.answer)));
    const int status = finish(t);
    ::close(t.slave);
    ::close(t.master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << c.name << ": " << status << "\n" << t.screen;
    EXPECT_NE(t.screen.find(c.says), std::string::npos) << c.name << "\n" << t.screen;
  }
  // Ctrl-C at the question ends the run at once, not after Enter.
  {
    Terminal t = startRun(oldBackup());
    ASSERT_TRUE(waitFor(t, question)) << t.screen;
    ASSERT_EQ(::write(t.master, "\x03", 1), 1);
    // Ended within 5 s, left waitable for finish().
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      siginfo_t info{};
      ended = ::waitid(P_PID, static_cast<id_t>(t.child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
      if (!ended) ::usleep(25000);
    }
    EXPECT_TRUE(ended) << "after Ctrl-C the run still waits for Enter";
    if (!ended) {
      ASSERT_EQ(::write(t.master, "\r", 1), 1);
    }
    const int status = finish(t);
    ::close(t.slave);
    ::close(t.master);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) || (WIFEXITED(status) && WEXITSTATUS(status) == 130))
        << status << "\n" << t.screen;
    EXPECT_NE(t.screen.find("Interrupted by SIGINT (Ctrl-C) before the update began. Nothing was changed."),
              std::string::npos)
        << t.screen;
  }
  // Without a terminal: refused, nothing asked, nothing written.
  const fs::path trace = dir_ / "refused.jsonl";
  const Result r = run(realRun(oldBackup(), "--installation-type 0 --trace " + trace.string()));
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_EQ(r.err.find("[y/N]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("19 days ago (copy-only), older than 24 hours (backup-max-age 24 (default)). Make a full "
                       "backup first"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(executed(trace).empty());
}
