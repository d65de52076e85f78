// `dbupdate run --targets` as an operator runs it, as whole processes whose
// children are the real `dbupdate run` against the scripted ODBC driver of
// tests/support: two shards run by GNU parallel and merged by `dbupdate
// summary`, a target whose update fails beside others that complete, the
// refusals before anything runs, and the password nowhere but where it
// belongs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "suite/SqlServerText.h"
#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
namespace tsql = suite::sqlserver;
using Result = testsupport::ProgramResult;

constexpr const char* kPassword = "Fl33t;Pa{ss";

class DbupdateFleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "daten");
    fs::create_directories(dir_ / "dok");
  }

  // A database at 260222 as the scripted driver plays it; `lines` first.
  fs::path answers(const std::string& name, const std::vector<std::string>& lines = {}) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    text += tsql::reachedQuery() + "\ttable SQL01|Kanzlei\n";
    text += tsql::updateLockQuery("QEVyDBU2602") + "\ttable 0\n";
    // A full backup two hours old.
    text += tsql::newestFullBackupQuery() + "\ttable 1|2026-02-20 02:00:00|120|0\n";
    text += tsql::recordedVersionQuery() + "\ttable 260222\n";
    text += "prefix:SELECT TYPE_NAME(c.system_type_id), c.max_length\ttable nvarchar|510|1|Latin1_General_CI_AS\n";
    text += "prefix:SELECT TOP 1 GebV_Id \ttable 3\n";
    text += "*\tcount\n";
    return tmp_.file(name + ".answers", text);
  }

  std::string section(const std::string& name, const fs::path& answers) {
    return "[" + name + "]\nconnection = Driver=" FAKE_ODBC_DRIVER ";Server=sql01;Database=" + name +
           ";UID=dbupdate;Answers=" + answers.string() +
           ";Dbms=Microsoft SQL Server;DbmsVersion=16.00.1000;Probe=" + (dir_ / ("probe-" + name)).string() + "\n";
  }

  fs::path targets(const std::string& sections) {
    return tmp_.file("kanzleien.conf", "installation-type = 0\ndata-path = daten\ndocuments = dok/{office}/{year}\n"
                                       "password-env = FLEET_PW\n" + sections);
  }

  Result dbupdate(const std::string& arguments) {
    return testsupport::runProgram("cd " + dir_.string() +
                                       " && env -u DBUPDATE_SETTINGS -u DBUPDATE_INSTALLATION_TYPE "
                                       "-u DBUPDATE_DOCUMENTS -u DBUPDATE_DATA_PATH -u DBUPDATE_PASSWORD "
                                       "DBUPDATE_ODBC_DRIVERS=" FAKE_ODBC_DRIVER " QEV_SERVER_REGISTRY=" + (dir_ / "servers.reg").string() + " FLEET_PW='" +
                                       kPassword + "' " + arguments,
                                   tmp_);
  }

  static bool holdsPassword(const std::string& text) {
    return text.find("Fl33t") != std::string::npos || text.find("Pa{ss") != std::string::npos;
  }

  // Every file below `dir` but the driver's probes, read whole.
  static std::string everything(const fs::path& dir) {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename().string().rfind("probe-", 0) != 0 &&
          e.path().filename() != "kanzleien.conf")
        all += testsupport::readFile(e.path());
    return all;
  }

  testsupport::TempDir tmp_{"dbupdate-fleet-test"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(DbupdateFleetTest, TwoShardsRunByGnuParallelMergeIntoOneSummary) {
  std::string sections;
  for (int i = 1; i <= 6; ++i) sections += section("kanzlei-" + std::to_string(i), answers("k" + std::to_string(i)));
  const fs::path file = targets(sections);
  const Result r = dbupdate("parallel --will-cite --line-buffer --tag '" DBUPDATE " run --targets " + file.string() +
                            " --jobs 2 --shard {}/2 --output runs' ::: 1 2");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1\tUpdating 3 targets (shard 1/2 of the 6 in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2\t3 targets: 3 updated in "), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(dir_ / "runs" / "summary-1-of-2.json"));
  ASSERT_TRUE(fs::exists(dir_ / "runs" / "summary-2-of-2.json"));

  const Result merged = dbupdate(DBUPDATE " summary runs");
  EXPECT_EQ(merged.exitCode, 0) << merged.out << merged.err;
  for (int i = 1; i <= 6; ++i)
    EXPECT_NE(merged.out.find("kanzlei-" + std::to_string(i) + "  26.02.22  26.02.24       2"), std::string::npos)
        << merged.out;
  EXPECT_NE(merged.out.find("6 targets: 6 updated in "), std::string::npos) << merged.out;
  EXPECT_NE(merged.out.find("Merged 2 summaries\n"), std::string::npos) << merged.out;

  const Result json = dbupdate(DBUPDATE " summary --json runs/summary-1-of-2.json");
  EXPECT_EQ(json.exitCode, 1) << "shard 2 of 2 is missing";
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["missingShards"], nlohmann::json::array({"2/2"}));
  EXPECT_EQ(doc["targets"].size(), 3u);
  EXPECT_EQ(doc["targets"][0]["result"], "updated");
  EXPECT_EQ(doc["targets"][0]["from"], 260222);
  EXPECT_EQ(doc["targets"][0]["to"], 260224);

  // The password reached each driver, and nothing else: no output, log, trace or summary.
  for (int i = 1; i <= 6; ++i) {
    const std::string probe = testsupport::readFile(dir_ / ("probe-kanzlei-" + std::to_string(i)));
    EXPECT_NE(probe.find("PWD="), std::string::npos) << probe;
    EXPECT_EQ(probe.find("FLEET_PW"), std::string::npos) << "another target's variable reached the child: " << probe;
  }
  EXPECT_FALSE(holdsPassword(everything(dir_ / "runs")));
  EXPECT_FALSE(holdsPassword(r.out + r.err + merged.out + merged.err + json.out));
}

TEST_F(DbupdateFleetTest, AFailingTargetGetsItsOwnLineWhileTheOthersComplete) {
  const std::string failing = "prefix:IF NOT EXISTS (SELECT 1 FROM sys.columns WHERE object_id = "
                              "OBJECT_ID(N'dbo.tKontoauszug') AND name = N'diHerkunft')\terror 207 Invalid column "
                              "name 'diHerkunft'.";
  const fs::path file = targets(section("a", answers("a")) + section("b", answers("b", {failing})) +
                                section("c", answers("c")));
  const Result r = dbupdate(DBUPDATE " run --targets " + file.string() + " --jobs 2");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("b       26.02.22  26.02.24       0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("failed  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Build 26.02.23 failed in its embedded script: [fakeodbc]Invalid column name 'diHerkunft'."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("3 targets: 2 updated, 1 failed in "), std::string::npos) << r.out;
  const auto doc = nlohmann::json::parse(testsupport::readFile(dir_ / "dbupdate-kanzleien" / "summary.json"));
  EXPECT_EQ(doc["upToDate"], false);
  EXPECT_EQ(doc["targets"][1]["name"], "b");
  EXPECT_EQ(doc["targets"][1]["result"], "failed");
  EXPECT_EQ(doc["targets"][1]["exitCode"], 1);
  EXPECT_TRUE(fs::exists(dir_ / "dbupdate-kanzleien" / "b" / "update.log"));
  EXPECT_TRUE(fs::exists(dir_ / "dbupdate-kanzleien" / "b" / "trace.jsonl"));
  EXPECT_FALSE(holdsPassword(everything(dir_ / "dbupdate-kanzleien") + r.out + r.err));
}

TEST_F(DbupdateFleetTest, BadUsageAndABadTargetsFileAreRefusedBeforeAnythingRuns) {
  const fs::path good = targets(section("a", answers("a")));
  const fs::path bad = tmp_.file("bad.conf", "[a]\nconnection = Driver=X;UID=u;PWD=Fl33t\n");
  // Every child would refuse to run without an installation type: refused once, up front.
  const fs::path typeless = tmp_.file("typeless.conf", "data-path = daten\npassword-env = FLEET_PW\n" +
                                                           section("a", answers("a")) + section("b", answers("b")) +
                                                           "[c]\ndsn = c\ninstallation-type = 1\n");
  struct Case {
    std::string arguments, message;
  } cases[] = {
      {"run --targets " + bad.string(), "connection: the connection string carries a password"},
      {"run --targets " + good.string() + " --connection 'Driver=X'", "give no --connection or --dsn beside it"},
      {"run --targets " + good.string() + " --from 260200", "not --from"},
      {"run --targets " + good.string() + " --log x.log", "give no --log or --trace"},
      {"run --targets " + good.string() + " --shard 3/2", "--shard \"3/2\": give I/N"},
      {"run --targets " + good.string() + " --jobs 0", "--jobs"},
      {"run --targets " + good.string() + " --installation-type 7", "installation type"},
      {"run --targets missing.conf", "targets file missing.conf"},
      {"run --targets " + typeless.string(), "run needs the installation type, and 2 of 3 targets get none (a, b)"},
  };
  for (const auto& c : cases) {
    const Result r = dbupdate(std::string(DBUPDATE) + " " + c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_FALSE(holdsPassword(r.out + r.err)) << c.arguments;
    EXPECT_FALSE(fs::exists(dir_ / "dbupdate-kanzleien")) << c.arguments;
    EXPECT_FALSE(fs::exists(dir_ / "dbupdate-bad")) << c.arguments;
    EXPECT_FALSE(fs::exists(dir_ / "dbupdate-typeless")) << c.arguments;
  }
  const fs::path pw = tmp_.file("a.pw", "x\n");
  fs::permissions(pw, fs::perms::owner_read | fs::perms::group_read);
  const fs::path open = tmp_.file("open.conf", section("a", answers("a")) + "password-file = a.pw\n");
  const Result r = dbupdate(std::string(DBUPDATE) + " run --targets " + open.string());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("the password file of a may be read or written by others (mode 440)"), std::string::npos)
      << r.err;
}

TEST_F(DbupdateFleetTest, AnOutputFolderInUseOrOpenToOthersIsRefused) {
  const fs::path file = targets(section("a", answers("a")));
  fs::create_directories(dir_ / "runs");
  fs::permissions(dir_ / "runs", fs::perms::owner_all);
  const std::string run = std::string(DBUPDATE) + " run --targets " + file.string() + " --output runs";
  // Another run holds the folder's lock.
  const Result held = dbupdate("flock runs/.dbupdate-run.lock " + run);
  EXPECT_EQ(held.exitCode, 4) << held.out << held.err;
  EXPECT_NE(held.err.find("another dbupdate run --targets, or a target still running from one that was killed, "
                          "writes to runs; run again once it has ended"),
            std::string::npos)
      << held.err;
  EXPECT_FALSE(fs::exists(dir_ / "runs" / "a"));

  fs::permissions(dir_ / "runs", fs::perms::all);
  const Result open = dbupdate(run);
  EXPECT_EQ(open.exitCode, 2) << open.out << open.err;
  EXPECT_NE(open.err.find("runs: others may write to the folder (mode 0777)"), std::string::npos) << open.err;
  EXPECT_FALSE(fs::exists(dir_ / "runs" / "a"));
}

}  // namespace
