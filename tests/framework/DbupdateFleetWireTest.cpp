// `dbupdate run --targets` end to end: the whole process, its children the
// real `dbupdate run` through FreeTDS, many databases at the scripted SQL
// Server endpoint of this process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "suite/OdbcSession.h"
#include "suite/SqlServerText.h"
#include "support/ScopedEnv.h"
#include "support/WireRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WireWorld;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool holdsPassword(const std::string& text) { return contains(text, "Pa{ss") || contains(text, "Wire;"); }

std::vector<std::int32_t> allBuilds() {
  std::vector<std::int32_t> builds;
  for (std::int32_t v = 260200; v <= 260224; ++v) builds.push_back(v);
  return builds;
}

class DbupdateFleetWire : public ::testing::Test {
 protected:
  // A targets file of `names` at the endpoint; the password in $FLEET_WIRE_PW.
  fs::path targetsFile(const std::vector<std::string>& names) {
    std::string text = "installation-type = 0\ndata-path = " + world.dataPath().string() + "\ndocuments = " +
                       world.documentsRoot().string() + "/{office}/{year}\nquery-timeout = 10\n"
                       "password-env = FLEET_WIRE_PW\n";
    for (const auto& n : names) text += "[" + n + "]\nconnection = " + world.connection(n) + "\n";
    return world.tmp().file("kanzleien.conf", text);
  }

  // dbupdate in the test's folder, in a session of its own; the process list
  // of that session alone sampled while it runs (other tests run beside this one).
  testsupport::ProgramResult dbupdate(const std::string& arguments) {
    const fs::path ps = world.tmp().path() / "ps.txt";
    // In the environment, not on the shell's command line, which the process list would show.
    testsupport::ScopedEnv password("FLEET_WIRE_PW", WireWorld::kPassword);
    // Not started as a group's leader, setsid makes the session without a fork: its id is $!.
    testsupport::ScopedEnv command("FLEET_WIRE_COMMAND", arguments);
    return testsupport::runProgram(
        "cd " + world.tmp().path().string() +
            " && { setsid sh -c \"$FLEET_WIRE_COMMAND\" & pid=$!; while kill -0 $pid 2>/dev/null; do ps -o args= -s "
            "$pid >> " + ps.string() + "; sleep 0.2; done; wait $pid; }",
        world.tmp());
  }

  nlohmann::json summary(const fs::path& file) { return nlohmann::json::parse(testsupport::readFile(file)); }

  static const nlohmann::json& target(const nlohmann::json& doc, const std::string& name) {
    for (const auto& t : doc["targets"])
      if (t["name"] == name) return t;
    throw std::runtime_error("no target " + name);
  }

  // The files below the test's folder that hold the password: every log, trace,
  // output and summary dbupdate wrote, and the process list sampled.
  std::vector<std::string> holdingPassword() {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(world.tmp().path()))
      if (e.is_regular_file() && holdsPassword(testsupport::readFile(e.path()))) files.push_back(e.path().string());
    return files;
  }

  WireWorld world{"dbupdate-fleet-wire"};
};

// Under the sanitizers fewer databases, each kind of fault still among them.
#ifdef DBU_FLEET_SAMPLE
constexpr int kDatabases = 30;
#else
constexpr int kDatabases = 100;
#endif

// A hundred databases, four at a time; one in ten fails by a fault of its own
// (an error token, a dropped connection, a stall) while the others complete,
// and the same command again completes them.
TEST_F(DbupdateFleetWire, AHundredDatabasesTenFailingAndTheRerunCompletesThem) {
  std::vector<std::string> names;
  std::map<std::string, std::string> faults;
  const char* kinds[] = {"error:547:16:The INSERT statement conflicted with the FOREIGN KEY", "drop", "stall"};
  for (int i = 0; i < kDatabases; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%03d", i);
    names.push_back(name);
    auto database = world.addDatabase(name);
    if (i % 10 == 3) {
      const std::string kind = kinds[(i / 10) % 3];
      database->inject(201 + static_cast<std::size_t>(i), endpoint::parseInjection(kind));
      faults[name] = kind;
    }
  }
  const std::size_t failing = faults.size(), completing = names.size() - failing;
  const std::string total = std::to_string(names.size());
  const fs::path file = targetsFile(names);
  const auto first = dbupdate(DBUPDATE " run --targets " + file.string() + " --jobs 4 --output runs");
  EXPECT_EQ(first.exitCode, 1) << first.out << first.err;
  EXPECT_TRUE(contains(first.out, total + " targets: " + std::to_string(completing) + " updated, " +
                                      std::to_string(failing) + " failed in "))
      << first.out;
  auto doc = summary(world.tmp().path() / "runs" / "summary.json");
  EXPECT_EQ(doc["counts"]["upToDate"], completing);
  EXPECT_EQ(doc["counts"]["failed"], failing);
  EXPECT_EQ(doc["upToDate"], false);
  for (const auto& name : names) {
    const auto& t = target(doc, name);
    EXPECT_EQ(t["from"], 260200) << name;
    EXPECT_EQ(t["to"], 260224) << name;
    EXPECT_GT(t["peakKiB"].get<int>(), 0) << name;
    auto it = faults.find(name);
    if (it == faults.end()) {
      EXPECT_EQ(t["result"], "updated") << name;
      EXPECT_EQ(t["builds"], 24) << name;
      EXPECT_EQ(t["failure"], nullptr) << name;
      EXPECT_EQ(world.server().database(name)->recordedVersions(), allBuilds()) << name;
      continue;
    }
    EXPECT_EQ(t["result"], "failed") << name;
    EXPECT_EQ(t["exitCode"], 1) << name;
    const std::string failure = t["failure"].get<std::string>();
    EXPECT_TRUE(failure.rfind("Build 26.02.", 0) == 0) << name << ": " << failure;
    if (it->second.rfind("error", 0) == 0) {
      EXPECT_TRUE(contains(failure, "The INSERT statement conflicted")) << failure;
    }
    if (it->second == "stall") {
      EXPECT_TRUE(contains(failure, "Zeitgrenze von 10 s")) << failure;
    }
    EXPECT_TRUE(contains(first.out, name + "    26.02.0   26.02.24")) << name;
  }

  const auto second = dbupdate(DBUPDATE " run --targets " + file.string() + " --jobs 4 --output runs");
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_TRUE(contains(second.out, total + " targets: " + std::to_string(failing) + " updated, " +
                                       std::to_string(completing) + " up to date in "))
      << second.out;
  doc = summary(world.tmp().path() / "runs" / "summary.json");
  EXPECT_EQ(doc["upToDate"], true);
  for (const auto& [name, kind] : faults) {
    const auto& t = target(doc, name);
    EXPECT_EQ(t["result"], "updated") << name;
    EXPECT_GT(t["from"].get<int>(), 260200) << name << ": resumed where it stopped";
    EXPECT_EQ(world.server().database(name)->recordedVersions(), allBuilds()) << name;
    EXPECT_TRUE(fs::exists(world.tmp().path() / "runs" / name / "trace.1.jsonl")) << name;
  }
  EXPECT_EQ(target(doc, "k000")["result"], "up to date");
  EXPECT_EQ(target(doc, "k000")["builds"], 0);

  EXPECT_FALSE(holdsPassword(first.out + first.err + second.out + second.err));
  EXPECT_TRUE(contains(testsupport::readFile(world.tmp().path() / "ps.txt"), " run --connection=Driver=FreeTDS"))
      << "the process list was sampled while children ran";
  EXPECT_EQ(holdingPassword(), std::vector<std::string>{});
}

// Two shards by GNU parallel, merged; a database whose lock another update
// holds is `locked`, and runs once that update has ended.
TEST_F(DbupdateFleetWire, TwoShardsByGnuParallelAndAHeldLock) {
  std::vector<std::string> names{"alpha", "beta", "gamma", "delta", "epsilon"};
  for (const auto& n : names) world.addDatabase(n);
  suite::OdbcSession::Options options;
  options.connection = world.connection("gamma");
  options.password = WireWorld::kPassword;
  auto holder = std::make_shared<suite::OdbcSession>(options);
  ASSERT_EQ(holder->GetValue(suite::sqlserver::updateLockQuery("QEVyDBU2602")), automation::Variant(0));

  const fs::path file = targetsFile(names);
  const auto shards = dbupdate("parallel --will-cite --line-buffer --tag '" DBUPDATE " run --targets " +
                               file.string() + " --jobs 2 --shard {}/2 --output runs' ::: 1 2");
  EXPECT_EQ(shards.exitCode, 1) << shards.out << shards.err;
  auto merged = dbupdate(DBUPDATE " summary --json runs");
  EXPECT_EQ(merged.exitCode, 1);
  auto doc = nlohmann::json::parse(merged.out);
  EXPECT_EQ(doc["targets"].size(), 5u);
  EXPECT_EQ(doc["missingShards"], nlohmann::json::array());
  EXPECT_EQ(target(doc, "gamma")["result"], "locked");
  EXPECT_EQ(target(doc, "gamma")["exitCode"], 4);
  EXPECT_TRUE(contains(target(doc, "gamma")["failure"].get<std::string>(),
                       "another update of this database is running"));
  EXPECT_EQ(doc["counts"]["upToDate"], 4);

  holder.reset();
  for (int i = 0; i < 100 && world.server().database("gamma")->lockHolder(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto again = dbupdate("parallel --will-cite --line-buffer --tag '" DBUPDATE " run --targets " +
                              file.string() + " --jobs 2 --shard {}/2 --output runs' ::: 1 2");
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  merged = dbupdate(DBUPDATE " summary runs");
  EXPECT_EQ(merged.exitCode, 0) << merged.out;
  EXPECT_TRUE(contains(merged.out, "5 targets: 1 updated, 4 up to date in ")) << merged.out;
  EXPECT_TRUE(contains(merged.out, "Merged 2 summaries\n")) << merged.out;
  for (const auto& n : names) EXPECT_EQ(world.server().database(n)->recordedVersions(), allBuilds()) << n;
  EXPECT_FALSE(holdsPassword(shards.out + shards.err + again.out + merged.out));
  EXPECT_EQ(holdingPassword(), std::vector<std::string>{});
}

// The run killed outright (SIGKILL) while a target waits for a statement
// that never ends: the child does not outlive it; it ends within its grace
// and the database's update lock is free again.
TEST_F(DbupdateFleetWire, NoChildOutlivesARunThatIsKilled) {
  world.addDatabase("stuck")->inject(300, endpoint::parseInjection("stall"));
  // No query timeout: the statement would wait for ever.
  const fs::path file = world.tmp().file(
      "stuck.conf", "installation-type = 0\ndata-path = " + world.dataPath().string() + "\ndocuments = " +
                        world.documentsRoot().string() + "/{office}/{year}\npassword-env = FLEET_WIRE_PW\n[stuck]\n"
                        "connection = " + world.connection("stuck") + "\n");
  testsupport::ScopedEnv password("FLEET_WIRE_PW", WireWorld::kPassword);
  const fs::path pid = world.tmp().path() / "parent.pid";
  ASSERT_EQ(std::system(("cd " + world.tmp().path().string() + " && { " DBUPDATE " run --targets " + file.string() +
                         " --grace 1 --output runs > run.txt 2>&1 & echo $! > " + pid.string() + "; }")
                            .c_str()),
            0);
  const auto& database = world.server().database("stuck");
  for (int i = 0; i < 1000 && !database->lockHolder(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(database->lockHolder()) << "the target did not start";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // at its statement that never ends
  ::kill(std::stoi(testsupport::readFile(pid)), SIGKILL);
  for (int i = 0; i < 1500 && database->lockHolder(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(database->lockHolder()) << "the target outlived its run and still holds the update lock";
}

// A full disk under the output folder: the update that fills it is still
// shown as what it did (from its child's report, as its log and trace cannot
// hold it), with its lost outputs said, and no more targets start. The disk
// is a small tmpfs in a mount namespace of the run's own (unshare -rm).
TEST_F(DbupdateFleetWire, AFullDiskStopsTheRunAndTheUpdateThatFilledItIsShownAsItWent) {
  const fs::path disk = world.tmp().path() / "disk";
  fs::create_directories(disk);
  const std::string mount = "mount -t tmpfs -o size=256k,mode=0700 none " + disk.string();
  if (std::system(("unshare -rm sh -c '" + mount + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no small file system to fill: unshare -rm (a user and mount namespace) is not allowed here";
  std::vector<std::string> names{"k0", "k1", "k2", "k3"};
  for (const auto& n : names) world.addDatabase(n);
  const auto untouched = world.server().database("k1")->recordedVersions();
  const fs::path file = targetsFile(names);
  const auto run = dbupdate("unshare -rm sh -c '" + mount + " && exec " DBUPDATE " run --targets " + file.string() +
                            " --jobs 1 --output " + (disk / "runs").string() + "'");
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  // The update ran to its end; what could not be written is said beside it.
  EXPECT_EQ(world.server().database("k0")->recordedVersions(), allBuilds());
  EXPECT_TRUE(contains(run.out, "k0      26.02.0   26.02.24      24")) << run.out;
  EXPECT_TRUE(contains(run.out, "updated")) << run.out;
  EXPECT_TRUE(contains(run.out, "the outputs are incomplete: ")) << run.out;
  EXPECT_TRUE(contains(run.out, "No space left on device")) << run.out;
  EXPECT_TRUE(contains(run.out, "no more targets start (3 left)")) << run.out;
  EXPECT_TRUE(contains(run.out, "Never started (outputs cannot be written), run the same command again for them: "
                                "k1, k2, k3"))
      << run.out;
  for (const char* n : {"k1", "k2", "k3"}) EXPECT_EQ(world.server().database(n)->recordedVersions(), untouched) << n;
}

}  // namespace
