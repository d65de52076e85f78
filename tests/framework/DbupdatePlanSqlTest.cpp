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

// The script splits back into its batches: run's lock and version read
// first, every statement the session executed in order among the questions
// and the session's own batches, the record of the newest build last (with
// the open-transaction check that follows it).
TEST_F(DbupdatePlanSqlTest, TheScriptSplitsBackIntoItsBatchesTheStatementsThatRanAmongThem) {
  struct Case {
    const char* name;
    std::string args;
    std::string last;  // run's record of the newest build, before the last open-transaction check and the run history's end
  } cases[] = {
      {"every build", "", "INSERT INTO dbo.DBUpdateVersionLog (dsVersion, dsKind, ddRecorded) VALUES (N'26.02.24', N'2x3', GETDATE())\r\n"},
      {"from 26.02.22", "--from 26.02.22", "INSERT INTO dbo.DBUpdateVersionLog (dsVersion, dsKind, ddRecorded) VALUES (N'26.02.24', N'2x3', GETDATE())\r\n"},
      // Type 1 keeps no version log.
      {"as installation type 1", "--installation-type 1",
       "IF EXISTS (SELECT 1 FROM dbo.DBUpdateVersion WHERE dlVersion = 260224) UPDATE dbo.DBUpdateVersion SET "
       "dsVersion = '26.02.24', ddRecorded = GETDATE() WHERE dlVersion = 260224 ELSE INSERT INTO "
       "dbo.DBUpdateVersion (dlVersion, dsVersion, ddRecorded) VALUES (260224, '26.02.24', GETDATE())\r\n"},
  };
  for (const auto& c : cases) {
    const fs::path sql = dir_.path() / "update.sql", trace = dir_.path() / "trace.jsonl";
    const auto r = run("plan -q --sql " + sql.string() + " --trace " + trace.string() + " " + c.args);
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    const auto ran = executed(trace);
    ASSERT_GT(ran.size(), 10u) << c.name;
    const auto batches = splitBack(sql);
    ASSERT_GT(batches.size(), ran.size() + 2) << c.name;
    EXPECT_EQ(batches[0], "SELECT @@SERVERNAME, DB_NAME()\r\n") << batches[0];
    EXPECT_TRUE(batches[1].starts_with("DECLARE @result INT; EXEC @result = sp_getapplock ")) << batches[1];
    EXPECT_TRUE(batches[2].starts_with("IF OBJECT_ID(N'dbo.DBUpdateVersion', N'U') IS NOT NULL")) << batches[2];
    // The backup check and the run history's row before the update; the row completed at its end.
    // (A database recorded within the release: after the look-up of its version log row.)
    const std::size_t at = batches[3].starts_with("IF OBJECT_ID(N'dbo.DBUpdateVersionLog', N'U') IS NOT NULL") ? 4 : 3;
    EXPECT_TRUE(batches[at].starts_with("IF HAS_PERMS_BY_NAME(N'msdb.dbo.backupset', N'OBJECT', N'SELECT') = 1 "))
        << batches[at];
    EXPECT_TRUE(batches[at + 2].starts_with("INSERT INTO dbo.DBUpdateRunHistory ")) << batches[at + 2];
    EXPECT_TRUE(batches.back().starts_with("UPDATE dbo.DBUpdateRunHistory SET ddEnded = GETDATE(), dsOutcome = "
                                           "N'completed', "))
        << c.name << ": " << batches.back();
    EXPECT_EQ(batches[batches.size() - 2], "SELECT @@TRANCOUNT\r\n") << c.name;
    EXPECT_EQ(batches[batches.size() - 3], c.last) << c.name;
    std::size_t found = 0;
    for (const auto& batch : batches)
      if (found < ran.size() && batch == ran[found]) ++found;
    EXPECT_EQ(found, ran.size()) << c.name << ": statement " << found + 1 << " is missing or out of order";
    const std::string text = testsupport::readFile(sql);
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF-- Batches of a database update, written by dbupdate plan from a dry run"))
        << c.name;
    EXPECT_EQ(count(text, "\r\nGO\r\n"), batches.size()) << c.name;
    EXPECT_EQ(text.find("Check this batch"), std::string::npos) << c.name;
    EXPECT_NE(text.find("\r\n-- To run it by hand: sqlcmd -b -i "), std::string::npos);
    EXPECT_NE(text.find("\r\n-- The dry run assumed:\r\n--   scenario: the built-in one\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("-- End of the dry run: " + std::to_string(batches.size()) + " batches.\r\n")) << c.name;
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
  EXPECT_NE(text.find("\r\n-- Asked, answer assumed: 260222\r\nIF OBJECT_ID(N'dbo.DBUpdateVersion'"),
            std::string::npos);
  EXPECT_NE(text.find("\r\n-- Asked, answer assumed: 0 (no transaction open)\r\nSELECT @@TRANCOUNT\r\nGO\r\n"),
            std::string::npos);
}

// The session's own operations, one by one, as the ODBC session sends them.
TEST_F(DbupdatePlanSqlTest, TheSessionsOwnOperationsAreItsBatches) {
  const fs::path sql = dir_.path() / "update.sql";
  ASSERT_EQ(run("plan -q --from 260201 --sql " + sql.string()).exitCode, 0);
  const std::string text = testsupport::readFile(sql);
  for (const char* batch : {
           // build 2: the remark column widened, from the type assumed
           "\r\nSELECT TYPE_NAME(c.system_type_id), c.max_length, c.is_nullable, c.collation_name FROM sys.columns "
           "AS c WHERE c.object_id = OBJECT_ID(N'[Offener_Posten_Bemerkung]') AND c.name = N'dcBemerkung'\r\nGO\r\n",
           "\r\nALTER TABLE [Offener_Posten_Bemerkung] ALTER COLUMN [dcBemerkung] NVARCHAR(1024) COLLATE "
           "Latin1_General_CI_AS NULL\r\nGO\r\n",
           // build 3: the key dropped and added again
           "\r\nALTER TABLE [AnzAuftrag] DROP CONSTRAINT [FK_AnzAuftrag_Kunden_v4_flIdDebitor]\r\nGO\r\n",
           "\r\nALTER TABLE [AnzAuftrag] ADD CONSTRAINT [FK_AnzAuftrag_Kunden_v4_flIdDebitor] FOREIGN KEY "
           "([flIdDebitor]) REFERENCES [Kunden_v4] ([Kun_Id]) ON UPDATE CASCADE\r\nGO\r\n",
           // the version log row of build 2
           "\r\nINSERT INTO dbo.DBUpdateVersionLog (dsVersion, dsKind, ddRecorded) VALUES (N'26.02.2', N'2x3', "
           "GETDATE())\r\nGO\r\n",
       })
    EXPECT_NE(text.find(batch), std::string::npos) << batch;
  EXPECT_NE(text.find("\r\nUPDATE STATISTICS ["), std::string::npos);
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
  EXPECT_NE(text.find("-- In the dry run this batch failed: error -2147217900 Ungültiger Spaltenname (SQLSTATE "
                      "42000, Fehler 50000)\r\n"),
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
