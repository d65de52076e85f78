// The recipes for an existing scheduler that starts one shard per node:
// deploy/kubernetes (an Indexed Job, JOB_COMPLETION_INDEX giving --shard) and
// deploy/slurm (a job array, SLURM_ARRAY_TASK_ID giving it). Their files are
// checked by the tools that read such files, and their shards are run as the
// scheduler would run them (the Job's container script with the index of each
// pod, the batch script with each array task's variables), against the
// scripted ODBC driver, then merged by `dbupdate summary`.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "suite/SqlServerText.h"
#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
namespace tsql = suite::sqlserver;
using Result = testsupport::ProgramResult;

// Every recipe path starts from SOURCE_DIR, the source tree given at build time, so the checks and
// runs read the deploy files themselves.
const fs::path kSource = SOURCE_DIR;
const fs::path kManifest = kSource / "deploy" / "kubernetes" / "dbupdate-job.yaml";
const fs::path kBatchScript = kSource / "deploy" / "slurm" / "dbupdate-array.sbatch";
// The manifest checker is a Node script run as a command line, and callers append the manifest
// path. With --recipe it prints the Job's shard count, its SHARDS value and its container script
// as JSON.
const std::string kChecker = "node " + (kSource / "tools" / "manifestcheck" / "check.mjs").string();

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a fresh temporary folder. targets writes the targets file; environment plus the
// scheduler's variables make each shard's command; shards runs all of them at once; and
// expectMerged checks the merged summary.
class DeployRecipe : public ::testing::Test {
 protected:
  Result sh(const std::string& commandLine) { return testsupport::runProgram(commandLine, tmp_); }

  // A targets file of `names` at the scripted driver, each password in an
  // owner-only file as the recipes take them; `failing` fails at build 23.
  fs::path targets(const std::vector<std::string>& names, const std::string& failing) {
    // The targets file names the data path daten and documents under dok relative to this folder,
    // and the password files are written into pw, so all three folders must exist first.
    fs::create_directories(dir_ / "daten");
    fs::create_directories(dir_ / "pw");
    fs::create_directories(dir_ / "dok");
    std::string text = "installation-type = 0\ndata-path = daten\ndocuments = dok/{office}/{year}\n";
    for (const auto& name : names) {
      std::string answers;
      // Only the failing target gets this answer. Its column check returns error 207, which makes
      // its update fail while the other targets run on.
      if (name == failing)
        answers += "prefix:IF NOT EXISTS (SELECT 1 FROM sys.columns WHERE object_id = OBJECT_ID(N'dbo.tKontoauszug') "
                   "AND name = N'diHerkunft')\terror 207 Invalid column name 'diHerkunft'.\n";
      answers += tsql::reachedQuery() + "\ttable SQL01|" + name + "\n";
      answers += tsql::updateLockQuery("QEVyDBU2602") + "\ttable 0\n";
      answers += tsql::newestFullBackupQuery() + "\ttable 1|2026-02-20 02:00:00|120|0\n";  // two hours old
      // 260222 is the recorded version of every target; expectMerged checks it as each target's
      // from.
      answers += tsql::recordedVersionQuery() + "\ttable 260222\n";
      answers += "prefix:SELECT TYPE_NAME(c.system_type_id), c.max_length\ttable nvarchar|510|1|Latin1_General_CI_AS\n";
      answers += "prefix:SELECT TOP 1 GebV_Id \ttable 3\n*\tcount\n";
      // Each password is Geheim- followed by the target's name, so expectMerged can search every
      // output for Geheim. The file is made readable by its owner alone, as the recipes take it.
      const fs::path password = tmp_.file("pw/" + name, "Geheim-" + name + "\n");
      fs::permissions(password, fs::perms::owner_read);
      // The connection string carries no password: it names the scripted driver, the target's
      // database and its answers file, and the password comes from password-file.
      text += "[" + name + "]\nconnection = Driver=" FAKE_ODBC_DRIVER ";Server=sql01;Database=" + name +
              ";UID=dbupdate;Answers=" + tmp_.file(name + ".answers", answers).string() +
              ";Dbms=Microsoft SQL Server;DbmsVersion=16.00.1000\npassword-file = " + password.string() + "\n";
    }
    // The file lands in the test folder as kanzleien.conf, the path environment passes to every
    // shard as TARGETS_FILE.
    return tmp_.file("kanzleien.conf", text);
  }

  // What every shard's process gets besides the scheduler's variables.
  std::string environment() const {
    // The settings variables are removed so nothing from the test's own environment reaches a
    // shard. DBUPDATE_PASSWORD holds a value that is no target's password, so only the password
    // files give the right ones. The trailing space lets callers append more assignments and the
    // command.
    return "cd " + dir_.string() +
           " && env -u DBUPDATE_SETTINGS -u DBUPDATE_INSTALLATION_TYPE -u DBUPDATE_DOCUMENTS -u DBUPDATE_DATA_PATH "
           "DBUPDATE_PASSWORD=not-this-one DBUPDATE_ODBC_DRIVERS=" FAKE_ODBC_DRIVER " QEV_SERVER_REGISTRY=" +
           (dir_ / "servers.reg").string() + " TARGETS_FILE=" + (dir_ / "kanzleien.conf").string() + " ";
  }

  // The shards at once, as the scheduler starts them; each one's exit code.
  std::vector<int> shards(const std::vector<std::string>& commandLines) {
    std::string all;
    // Each command runs in a background subshell, with its output in shardN.out and its exit code
    // echoed into shardN.rc. For two commands a and b the line becomes ( a > shard0.out 2>&1; echo
    // $? > shard0.rc ) & ( b ... ) & wait;
    for (std::size_t i = 0; i < commandLines.size(); ++i)
      all += "( " + commandLines[i] + " > shard" + std::to_string(i) + ".out 2>&1; echo $? > shard" +
             std::to_string(i) + ".rc ) & ";
    // wait makes the shell return only after every shard has ended, so all the .rc files exist
    // before they are read. The shell's own exit code is that of wait, not of any shard.
    const Result r = sh("cd " + dir_.string() + " && { " + all + "wait; }");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> codes;
    for (std::size_t i = 0; i < commandLines.size(); ++i) {
      codes.push_back(std::stoi(testsupport::readFile(dir_ / ("shard" + std::to_string(i) + ".rc"))));
      // The tests count 0 (all updated) and 1 (a target failed) as outcomes; any higher code
      // reports that shard's output as a failure.
      if (codes.back() > 1) ADD_FAILURE() << testsupport::readFile(dir_ / ("shard" + std::to_string(i) + ".out"));
    }
    return codes;
  }

  // The shards' folders merged: every target once, no shard missing.
  void expectMerged(const fs::path& runs, std::size_t count, const std::vector<std::string>& names,
                    const std::string& failing) {
    // The glob picks every shard-* folder the shards wrote under runs. Exit code 1 is expected
    // because one target failed.
    const Result r = sh("cd " + dir_.string() + " && " DBUPDATE " summary --json " + runs.string() + "/shard-*");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // There must be one source per shard, and no shard index missing from the merge.
    EXPECT_EQ(doc["sources"].size(), count) << r.out;
    EXPECT_EQ(doc["missingShards"], nlohmann::json::array()) << r.out;
    ASSERT_EQ(doc["targets"].size(), names.size()) << r.out;
    for (const auto& t : doc["targets"]) {
      // Only the target named as failing may be failed, and each target must report from 260222,
      // the recorded version its answers give.
      EXPECT_EQ(t["result"], t["name"] == failing ? "failed" : "updated") << t.dump();
      EXPECT_EQ(t["from"], 260222) << t.dump();
    }
    // The summary's output and every file under runs are joined and searched for Geheim, the start
    // of every password that targets writes.
    std::string everything = r.out;
    for (const auto& e : fs::recursive_directory_iterator(runs))
      if (e.is_regular_file()) everything += testsupport::readFile(e.path());
    EXPECT_FALSE(contains(everything, "Geheim")) << "no password in any output";
  }

  testsupport::TempDir tmp_{"dbupdate-deploy-recipe"};
  // dir_ refers to tmp_'s path and is declared after it, so tmp_ is built first.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(DeployRecipe, TheManifestsAndTheBatchScriptPassTheirChecks) {
  // The four checks are yamllint in strict mode with the repository's config over the whole deploy
  // folder, the manifest checker, bash's syntax check and shellcheck. Each must exit 0, so all
  // four tools must be on PATH.
  for (const std::string& check : {
           "yamllint -s -c " + (kSource / "deploy" / ".yamllint").string() + " " + (kSource / "deploy").string(),
           kChecker + " " + kManifest.string(),
           "bash -n " + kBatchScript.string(),
           "shellcheck " + kBatchScript.string(),
       }) {
    const Result r = sh(check);
    EXPECT_EQ(r.exitCode, 0) << check << "\n" << r.out << r.err;
  }
}

// The check refuses a Job that breaks the recipe, each fault named.
TEST_F(DeployRecipe, TheManifestCheckRefusesAJobThatBreaksTheRecipe) {
  const std::string manifest = testsupport::readFile(kManifest);
  const struct {
    std::string from, to, problem;
  } cases[] = {
      {"completions: 4 ", "completions: 3 ", "SHARDS must equal completions"},
      {"completions: 4 ", "completions: \"4\" ", "data/spec/completions must be integer"},
      {"completionMode: Indexed", "completionMode: NonIndexed", "completionMode must be Indexed"},
      {"backoffLimitPerIndex: 0", "backoffLimit: 6", "backoffLimitPerIndex must be 0"},
      {"            - name: SHARDS\n", "            - name: DBUPDATE_PASSWORD\n              value: Geheim\n"
                                       "            - name: SHARDS\n",
       "no password in the environment (DBUPDATE_PASSWORD)"},
      {"---\napiVersion: v1\nkind: ConfigMap", "---\napiVersion: v1\nkind: Secret\nmetadata:\n  name: p\n"
                                               "stringData:\n  schulz: Geheim\n---\napiVersion: v1\nkind: ConfigMap",
       "never written into a manifest"},
      {"UID=dbupdate\n    password-file = /run/qev/passwords/schulz", "UID=dbupdate;PWD=Geheim",
       "kanzleien.conf holds a password"},
  };
  for (const auto& c : cases) {
    // Each case swaps the first occurrence of from for to. The assertion stops the test if the
    // manifest no longer holds from, so a case cannot pass without breaking something.
    const auto at = manifest.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    // The replacement is made on a copy, so every case starts from the unchanged manifest;
    // bad.yaml is rewritten for each case.
    const fs::path bad = tmp_.file("bad.yaml", std::string(manifest).replace(at, c.from.size(), c.to));
    const Result r = sh(kChecker + " " + bad.string());
    // The checker must refuse with exit code 1 and name the problem in its standard output.
    EXPECT_EQ(r.exitCode, 1) << c.to << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.out, c.problem)) << c.to << "\n" << r.out << r.err;
  }
}

TEST_F(DeployRecipe, AnIndexedJobsPodsAsShardsMergeIntoOneSummary) {
  const std::vector<std::string> names{"bauer", "fischer", "koch", "lange", "meyer", "schulz", "weber"};
  targets(names, "koch");
  // The checker's --recipe output supplies the shard count, the SHARDS value and the container
  // script, so the test runs what the manifest holds.
  const Result recipe = sh(kChecker + " --recipe " + kManifest.string());
  ASSERT_EQ(recipe.exitCode, 0) << recipe.err;
  const auto job = nlohmann::json::parse(recipe.out);
  const int count = job["shards"].get<int>();
  // At least two shards are needed, or nothing would be split.
  ASSERT_GE(count, 2);
  // The container's script as the pod runs it: its environment from the
  // manifest, the targets file and the shared volume moved into the test's folder.
  std::vector<std::string> pods;
  // Pods get indexes 0 to count-1. PATH puts the built dbupdate's folder first so the script finds
  // that program, and OUTPUT_DIR moves the shared volume into the test folder.
  for (int index = 0; index < count; ++index)
    pods.push_back(environment() + "SHARDS=" + job["env"]["SHARDS"].get<std::string>() + " OUTPUT_DIR=" +
                   (dir_ / "runs").string() + " PATH=" + fs::path(DBUPDATE).parent_path().string() +
                   ":/usr/bin:/bin JOB_COMPLETION_INDEX=" + std::to_string(index) + " sh -c '" +
                   job["script"].get<std::string>() + "'");
  const std::vector<int> codes = shards(pods);
  // Exactly one shard, the one holding the failing target, exits 1; every other shard exits 0.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), 1) << "the shard of the failing target, and no other";
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), count - 1);
  expectMerged(dir_ / "runs", static_cast<std::size_t>(count), names, "koch");
}

TEST_F(DeployRecipe, ASlurmArraysTasksAsShardsMergeIntoOneSummary) {
  const std::vector<std::string> names{"bauer", "fischer", "koch", "lange", "meyer", "schulz", "weber"};
  targets(names, "schulz");
  std::smatch m;
  const std::string script = testsupport::readFile(kBatchScript);
  // The array's bounds come from the batch script's #SBATCH --array=first-last line; for example,
  // --array=0-3 gives first 0, last 3 and count 4.
  ASSERT_TRUE(std::regex_search(script, m, std::regex(R"(#SBATCH --array=(\d+)-(\d+)\n)"))) << script;
  const int first = std::stoi(m[1]), last = std::stoi(m[2]), count = last - first + 1;
  ASSERT_GE(count, 2);
  std::vector<std::string> tasks;
  // Each task gets the array variables for its id, running from first to last, and is handed the
  // program to run as DBUPDATE.
  for (int id = first; id <= last; ++id)
    tasks.push_back(environment() + "DBUPDATE=" DBUPDATE " OUTPUT_DIR=" + (dir_ / "runs").string() +
                    " SLURM_ARRAY_TASK_ID=" + std::to_string(id) + " SLURM_ARRAY_TASK_MIN=" + std::to_string(first) +
                    " SLURM_ARRAY_TASK_MAX=" + std::to_string(last) + " SLURM_ARRAY_TASK_COUNT=" +
                    std::to_string(count) + " SLURM_CPUS_PER_TASK=2 bash " + kBatchScript.string());
  const std::vector<int> codes = shards(tasks);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), 1) << "the shard of the failing target, and no other";
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), count - 1);
  expectMerged(dir_ / "runs", static_cast<std::size_t>(count), names, "schulz");
}

}  // namespace
