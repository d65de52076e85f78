// `dbupdate plan --sql`: the statements of a dry run as a script a database
// administrator reads and runs by hand, which `dbupdate scripts` splits back
// into the statements that ran.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

class DbupdatePlanSqlTest : public ::testing::Test {
 protected:
  testsupport::ProgramResult run(const std::string& args) {
    return testsupport::runProgram(std::string(DBUPDATE) + " " + args, dir_);
  }
  // Statements the session executed, by the trace, as the script writes them
  // (CR LF line breaks) and the splitter hands them back (each line with its break).
  static std::vector<std::string> executed(const fs::path& trace) {
    std::vector<std::string> statements;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      const auto j = nlohmann::json::parse(line);
      if (j["object"] != "DBUSession" || j["operation"] != "Execute") continue;
      std::string sql = j["arguments"][0]["String"].get<std::string>(), text;
      for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') continue;
        text += sql[i] == '\n' ? std::string("\r\n") : std::string(1, sql[i]);
      }
      while (text.ends_with("\r\n")) text.resize(text.size() - 2);
      statements.push_back(text + "\r\n");
    }
    return statements;
  }
  std::vector<std::string> splitBack(const fs::path& script) {
    const auto r = run("scripts --json --file " + script.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out)["statements"].get<std::vector<std::string>>();
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }

  testsupport::TempDir dir_{"dbupdate-plansql"};
};

TEST_F(DbupdatePlanSqlTest, TheScriptSplitsBackIntoTheStatementsThatRan) {
  struct Case {
    const char* name;
    std::string args;
  } cases[] = {
      {"every build", ""},
      {"from 26.02.22", "--from 26.02.22"},
      {"as installation type 1", "--installation-type 1"},
  };
  for (const auto& c : cases) {
    const fs::path sql = dir_.path() / "update.sql", trace = dir_.path() / "trace.jsonl";
    const auto r = run("plan -q --sql " + sql.string() + " --trace " + trace.string() + " " + c.args);
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    const auto ran = executed(trace);
    ASSERT_GT(ran.size(), 10u) << c.name;
    EXPECT_EQ(splitBack(sql), ran) << c.name;
    const std::string text = testsupport::readFile(sql);
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF-- Statements of a database update, written by dbupdate plan from a dry run"))
        << c.name;
    EXPECT_EQ(count(text, "\r\nGO\r\n"), ran.size()) << c.name;
    EXPECT_EQ(text.find("Check this statement"), std::string::npos) << c.name;
    EXPECT_NE(text.find("\r\n-- The dry run assumed:\r\n--   scenario: the built-in one\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with(" statements.\r\n")) << c.name;
  }
}

TEST_F(DbupdatePlanSqlTest, BuildsTasksAndTheAnswersAssumedAreComments) {
  const fs::path sql = dir_.path() / "update.sql";
  ASSERT_EQ(run("plan -q --from 260222 --sql " + sql.string()).exitCode, 0);
  const std::string text = testsupport::readFile(sql);
  EXPECT_NE(text.find("--   the database's version: 26.02.22 (260222, from --from)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("-- Update from 26.02.22 to 26.02.24: 2 builds, target 26.02.24\r\n"), std::string::npos);
  EXPECT_EQ(count(text, "\r\n-- ==== Aktualisierung auf Build '26.02.2"), 2u);
  EXPECT_NE(text.find("\r\n-- Task: "), std::string::npos);
  EXPECT_NE(text.find("\r\n-- Asked GetMaxId: highest "), std::string::npos);
  EXPECT_NE(text.find("\r\n--   answer assumed: "), std::string::npos);
}

TEST_F(DbupdatePlanSqlTest, AFailedDryRunEndsTheScriptWhereItFailed) {
  const fs::path scenario = dir_.file("fail.json", R"({
    "from": 260222,
    "answers": [{"operation": "GetValue", "pattern": "^SELECT TOP 1 GebV_Id ", "answer": 3}],
    "failures": [{"operation": "Execute", "pattern": "diHerkunft", "number": -2147217900,
                  "description": "Ungültiger Spaltenname", "source": "Microsoft OLE DB Provider for SQL Server"}]
  })");
  const fs::path sql = dir_.path() / "update.sql";
  const auto r = run("plan -q --scenario " + scenario.string() + " --sql " + sql.string());
  EXPECT_EQ(r.exitCode, 1);
  const std::string text = testsupport::readFile(sql);
  EXPECT_NE(text.find("-- In the dry run this statement failed: error -2147217900 Ungültiger Spaltenname\r\n"),
            std::string::npos)
      << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  EXPECT_NE(text.find("\r\n-- The dry run failed here, with error 50001: "), std::string::npos);
  EXPECT_EQ(text.find("Build '26.02.24'"), std::string::npos);
}

TEST_F(DbupdatePlanSqlTest, TheScriptOverwritesNoInputAndNoOtherOutput) {
  const fs::path scenario = dir_.file("s.json", R"({"from": 260223})");
  const fs::path log = dir_.path() / "update.log";
  struct Case {
    const char* name;
    std::string args;
  } cases[] = {
      {"the scenario", "--scenario " + scenario.string() + " --sql " + scenario.string()},
      {"the log", "--log " + log.string() + " --sql " + log.string()},
  };
  for (const auto& c : cases) {
    const auto r = run("plan -q " + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_NE(r.err.find("--sql"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(testsupport::readFile(scenario), R"({"from": 260223})") << c.name;
  }
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
