// dbupdate as a user runs it: exit codes, what it prints, the trace it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

using Result = testsupport::ProgramResult;

class DbupdateTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& content = {}) { return tmp_.file(name, content); }
  static std::string read(const fs::path& p) { return testsupport::readFile(p); }
  Result run(const std::string& arguments) {
    return testsupport::runProgram(std::string(DBUPDATE) + " " + arguments, tmp_);
  }

  testsupport::TempDir tmp_{"dbupdate-test"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(DbupdateTest, PlanRunsEveryBuildWithoutControlCharactersInAPipe) {
  Result r = run("plan --log " + file("update.log").string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Aktualisierung auf Build '26.02.1'\n"), std::string::npos);
  EXPECT_NE(r.out.find("Datenbankupdate '26.02.24' abgeschlossen - 6 Aufgaben --> OK"), std::string::npos);
  EXPECT_NE(r.out.find("Summary: 24 builds run, "), std::string::npos) << r.out;
  for (char c : r.out)
    ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "control character " << int(c);
  const std::string log = read(dir_ / "update.log");
  EXPECT_NE(log.find("\tDatenbankupdate\tDatenbankupdate '26.02.23' abgeschlossen - 10 Aufgaben\t--> OK\n"),
            std::string::npos);
}

TEST_F(DbupdateTest, TraceHoldsEveryStatementInCallOrder) {
  const fs::path trace = file("trace.jsonl");
  Result r = run("plan --from 260222 --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(trace);
  std::uint64_t previous = 0;
  std::vector<std::string> statements;
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    EXPECT_GT(j["seq"].get<std::uint64_t>(), previous);
    previous = j["seq"].get<std::uint64_t>();
    if (j["object"] == "DBUSession" && j["operation"] == "Execute")
      statements.push_back(j["arguments"][0]["String"].get<std::string>());
  }
  // Build 23: the System area's statements, two statements of the script and the
  // version records; build 24: its script.
  ASSERT_GE(statements.size(), 4u);
  EXPECT_NE(statements[0].find("UPDATE Person_v4 "), std::string::npos) << statements[0];
  const auto script = std::find_if(statements.begin(), statements.end(), [](const std::string& s) {
    return s.find("diHerkunft") != std::string::npos;
  });
  ASSERT_NE(script, statements.end());
  ASSERT_NE(script + 1, statements.end());
  EXPECT_NE(script[1].find("REp_MossSteuersaetzePersist"), std::string::npos);
  EXPECT_NE(statements.back().find("RechnungDocumentGuidStorno"), std::string::npos);
}

TEST_F(DbupdateTest, InjectedFailureExitsOneWithTheWholeChain) {
  const fs::path scenario = file("fail.json", R"({
    "from": 260222,
    "answers": [{"operation": "GetValue", "pattern": "^SELECT TOP 1 GebV_Id ", "answer": 3}],
    "failures": [{"operation": "Execute", "pattern": "diHerkunft", "number": -2147217900,
                  "description": "Ungültiger Spaltenname", "source": "Microsoft OLE DB Provider for SQL Server"}]
  })");
  Result r = run("plan --scenario " + scenario.string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("error 50001"), std::string::npos) << r.err;
  for (const char* line : {"    mImportSQLScripts\n", "    QEVyDBU2602.CDBUpdate_SQL.gUpdateBuild(260223)\n",
                           "    QEVyDBU2602.CDBUpdate.mUpdateBuild (23)\n", "    QEVyDBU2602.CDBUpdate.gDBU\n",
                           "Fehler: Ungültiger Spaltenname; Fehlernummer: -2147217900"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(r.out.find("Build '26.02.24'"), std::string::npos) << "a build after the failure ran";
}

TEST_F(DbupdateTest, BadInputExitsTwo) {
  const fs::path broken = file("broken.json", "{\n  \"from\": 260200,\n  \"form\": 1\n}\n");
  Result r = run("plan --scenario " + broken.string());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(broken.string() + ":3:3: unknown member \"form\""), std::string::npos) << r.err;
  EXPECT_EQ(run("plan --no-such-option").exitCode, 2);
  EXPECT_EQ(run("tasks").exitCode, 2);  // --from is required
  EXPECT_EQ(run("scripts --build 7").exitCode, 2);
}

TEST_F(DbupdateTest, TasksPrintsABareNumber) {
  EXPECT_EQ(run("tasks --from 260210").out, "14\n");
  EXPECT_EQ(run("tasks --from 260300").out, "0\n");
}

TEST_F(DbupdateTest, ScriptsListsAndSplitsAsTheRunnerDoes) {
  Result list = run("scripts");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("DBU260203  20 statements\n"), std::string::npos) << list.out;

  Result build = run("scripts --build 3 --json");
  ASSERT_EQ(build.exitCode, 0) << build.err;
  auto j = nlohmann::json::parse(build.out);
  EXPECT_EQ(j["statements"].size(), 20u);
  EXPECT_EQ(j["message"], "");

  const fs::path script = file("new.sql", "SELECT 1\r\nGO\r\nCREATE PROCEDURE X AS SELECT 2\r\nGO\r\n");
  Result checked = run("scripts --json --file " + script.string());
  EXPECT_EQ(checked.exitCode, 2);
  auto k = nlohmann::json::parse(checked.out);
  EXPECT_EQ(k["statements"], nlohmann::json::array({"SELECT 1\r\n"}));
  EXPECT_EQ(k["message"], "In der Zeile \r\nCREATE PROCEDURE X AS SELECT 2\r\nfehlt die DBO-Angabe!\r\n");
}

TEST_F(DbupdateTest, WriteErrorsOfLogAndTraceFailTheRun) {
  // A full disk must not lose the log or the trace silently.
  for (const char* option : {"--log", "--trace"}) {
    Result r = run(std::string("plan --from 260223 ") + option + " /dev/full");
    EXPECT_EQ(r.exitCode, 1) << option;
    EXPECT_NE(r.err.find("dbupdate: /dev/full: No space left on device"), std::string::npos)
        << option << "\n" << r.err;
  }
  Result r = run("plan --log " + dir_.string() + "/no/such/folder/update.log");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

TEST_F(DbupdateTest, BadOptionsAndFilesExitTwoWithTheReason) {
  struct Case {
    std::string arguments;
    std::string message;
  };
  const fs::path notALibrary = file("not-a-library.so", "text");
  const Case cases[] = {
      {"plan --from 260210 --target 260205", "the target 260205 lies below the database's version 260210"},
      {"plan --target 0", "--target"},
      {"plan --target -3", "--target"},
      {"run --dsn Kanzlei --from 260210 --target 260205",
       "the target 260205 lies below the database's version 260210"},
      {"run --dsn Kanzlei --from -1", "--from"},
      {"plan --from -1", "--from"},
      {"plan --component " + dir_.string() + "/missing.so", "missing.so does not exist"},
      {"plan --component " + notALibrary.string(), "the update component cannot be loaded"},
      {"scripts --file " + dir_.string(), dir_.string() + ": Is a directory"},
      {"scripts --file " + dir_.string() + "/missing.sql", "missing.sql: No such file or directory"},
      {"scripts --file " + file("x.sql", "SELECT 1").string() + " --encoding latin-9", "unknown encoding"},
  };
  for (const auto& c : cases) {
    Result r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.err.find("Update failed"), std::string::npos) << c.arguments;
  }
}

TEST_F(DbupdateTest, ScriptFilesAreReadStrictly) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    int exitCode;
    nlohmann::json statements;  // or the error's text
  };
  const Case cases[] = {
      {"UTF-8 mark skipped", "\xEF\xBB\xBFGO\r\nSELECT '\xC3\xA4'\r\n", "utf-8", 0, {"SELECT '\u00E4'\r\n"}},
      {"UTF-8 mark decides", "\xEF\xBB\xBF-- x\r\nSELECT 1", "windows-1252", 0, {"SELECT 1"}},
      {"invalid UTF-8", "SELECT 1\r\nSELECT '\xC3('\r\n", "utf-8", 2, "invalid UTF-8 at byte offset 18"},
      {"UTF-16 LE", std::string("\xFF\xFEG\0O\0\r\0\n\0S\0\xE4\0", 14), "utf-8", 0, {"S\u00E4"}},
      {"UTF-16 BE", std::string("\xFE\xFF\0S\0Q", 6), "windows-1252", 0, {"SQ"}},
      {"UTF-16 cut in half", std::string("\xFF\xFES\0Q", 5), "utf-8", 2, "half a character"},
      {"Windows-1252", "SELECT '\xE4'", "windows-1252", 0, {"SELECT '\u00E4'"}},
  };
  for (const auto& c : cases) {
    const fs::path script = file("s.sql", c.bytes);
    Result r = run("scripts --json --encoding " + std::string(c.encoding) + " --file " + script.string());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    if (c.exitCode == 0)
      EXPECT_EQ(nlohmann::json::parse(r.out)["statements"], c.statements) << c.name;
    else
      EXPECT_NE(r.err.find(c.statements.get<std::string>()), std::string::npos) << c.name << "\n" << r.err;
  }
}

TEST_F(DbupdateTest, ScriptFileStatementsAreNumberedWithLfLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;  // Windows-1252
    int exitCode;
    std::string out;
  };
  const Case cases[] = {
      {"last statement without break", "A\r\nGO\r\nB", 0,
       "-- Statement 1 of 2\nA\n-- Statement 2 of 2\nB\n"},
      {"stopped at a CREATE line without dbo",
       "SELECT '\xE4'\r\nGO\r\n\tUPDATE t\nSET a = 1\r\nGO\r\nB\rC\r\nCREATE VIEW V AS SELECT 1\r\nGO\r\n", 2,
       "-- Statement 1 of 2\nSELECT '\u00E4'\n-- Statement 2 of 2\n UPDATE t\nSET a = 1\n"
       "-- The splitter stopped:\nIn der Zeile \nCREATE VIEW V AS SELECT 1\nfehlt die DBO-Angabe!\n"},
  };
  for (const auto& c : cases) {
    Result r = run("scripts --file " + file("s.sql", c.bytes).string());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST_F(DbupdateTest, ScriptsThatCannotBeWrittenFailTheCommand) {
  const fs::path script = file("s.sql", "SELECT 1\r\nGO\r\nSELECT 2\r\n");
  for (const char* json : {"", " --json"}) {
    const std::string command = "scripts --file " + script.string() + json;
    const int status = std::system((std::string(DBUPDATE) + " " + command + " > /dev/full 2> " +
                                    (dir_ / "err.txt").string()).c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << command;
    EXPECT_EQ(read(dir_ / "err.txt"), "dbupdate: standard output: No space left on device\n") << command;
  }
}

TEST_F(DbupdateTest, CheckReportsWhereTheSplitterChangesTheScript) {
  Result clean = run("scripts --check");
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("10 scripts checked: nothing to report"), std::string::npos) << clean.out;

  const fs::path script = file("new.sql", "UPDATE t SET a = 'x/*'\r\nGO 2\r\nSELECT 1 */\r\n");
  Result r = run("scripts --check --file " + script.string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, script.string() +
                       ":1: '/*' inside a string starts a comment: this line and every line up to the "
                       "next '*/' are dropped, to line 3\n");
}

TEST_F(DbupdateTest, SummaryCountsTheUpdatesOwnStatementsInTheSingularWhereOne) {
  const fs::path trace = file("trace.jsonl");
  Result r = run("plan --from 260223 --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(": 1 build (target 260224)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Summary: 1 build run, "), std::string::npos) << r.out;
  std::ifstream in(trace);
  std::size_t executed = 0;
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    if (j["object"] == "DBUSession" && j["operation"] == "Execute" && j["depth"] == 0) ++executed;
  }
  const std::string expected = std::to_string(executed) + (executed == 1 ? " statement" : " statements") +
                               " executed by the scripts and tasks, 0 warnings\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST_F(DbupdateTest, TraceShowsNoSecretOfTheConnection) {
  const fs::path scenario = file("secret.json", R"({"from": 260223,
    "session": {"dataPath": "/d/", "connectionInfo": "Server=db;PWD={S3c}};r3t};Password={a;b}"}})");
  const fs::path trace = file("trace.jsonl");
  Result r = run("plan --scenario " + scenario.string() + " --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string text = read(trace);
  EXPECT_NE(text.find("Server=db;PWD=***;Password=***"), std::string::npos);
  for (const char* secret : {"S3c", "r3t", "a;b"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
