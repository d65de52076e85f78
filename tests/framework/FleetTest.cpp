// Many databases in one call, without a server: the targets file and its
// refusals, the shards, where passwords come from, a child's outcome read
// from its log, the scheduler of child processes (against a stand-in for
// `dbupdate run`: the bound, a failure, a crash, a rerun, --fail-fast,
// Ctrl-C), and the merge of the shards' summaries.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "framework/commands/SummaryCommand.h"
#include "framework/component/DatabaseConnection.h"
#include "framework/fleet/FleetRun.h"
#include "framework/component/Interruption.h"
#include "framework/fleet/FleetSummary.h"
#include "framework/fleet/ParentWatch.h"
#include "platform/ParentWatch.h"
#include "framework/fleet/TargetPasswords.h"
#include "framework/fleet/TargetsFile.h"
#include "framework/inputs/FileIO.h"
#include "support/ProgramRun.h"
#include "support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace framework;

// The password that the tests hand out and then search for. Its first six characters, Geh31m, must
// appear in no error message, argument list, output file or printed row. Its ';', '=' and '}' are
// characters that a connection string treats specially, so the cases below put it where a parser
// splits or unbraces values.
constexpr const char* kSecret = "Geh31m;PWD=x}";

// Builds a Target with only the three fields that most tests set. Every other field keeps the
// default from Target's own initializers.
Target target(const std::string& name, const std::string& passwordVariable = {}, const std::string& origin = {}) {
  Target t;
  t.name = name;
  t.passwordVariable = passwordVariable;
  t.origin = origin;
  return t;
}

// Each test gets a fresh temporary folder made from the prefix fleet-test, plus two helpers that
// write into it.
class FleetTest : public ::testing::Test {
 protected:
  // Writes the text in binary mode, so NUL bytes, \r and a byte order mark reach the file
  // unchanged. A file of the same name is replaced, and the full path is returned.
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = tmp_.path() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Returns the message of the TargetsFileError that readTargetsFile throws, or the marker
  // <accepted> when it throws none. A case that is wrongly accepted then fails as a plain mismatch
  // of texts. An exception of any other type leaves the test.
  std::string targetsError(const std::string& text) {
    const fs::path p = write("targets.conf", text);
    try {
      readTargetsFile(p.string());
    } catch (const TargetsFileError& e) {
      return e.what();
    }
    return "<accepted>";
  }

  // This is a base-class member, so it is built before the derived fixture's state_ and out_,
  // which take its path.
  testsupport::TempDir tmp_{"fleet-test"};
};

// --- the targets file ---------------------------------------------------------------

TEST_F(FleetTest, AMalformedTargetsFileIsRefusedWithItsLineAndNeverQuotesASecret) {
  const std::string db = "[a]\nconnection = Driver=FreeTDS;Server=s;Database=A;UID=u\n";
  // expected only has to occur somewhere in the message, so a case can pin a line number and the
  // start of a sentence without its variable tail. For example, a target name of 65 characters is
  // refused as 'is no target name'.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "no target"},
      {"# only a comment\n", "no target"},
      {"[a b]\n", ":1: \"a b\" is no target name"},
      {"[-a]\n", "is no target name"},
      {"[summary.json]\n", "is no target name"},
      {"[" + std::string(65, 'x') + "]\n", "is no target name"},
      {"[a\n", ":1: a target's section reads [name]"},
      {db + "[A]\ndsn = x\n", ":3: the target A is named already at "},
      {db + "colour = blue\n", ":3: unknown key \"colour\" (known: connection, dsn,"},
      {db + "password = " + kSecret + "\n", ":3: a password is never written into the targets file"},
      {db + "PWD = " + kSecret + "\n", ":3: a password is never written into the targets file"},
      {db + "db-secret = " + kSecret + "\n", ":3: a password is never written into the targets file"},
      {"[a]\nconnection = Driver=FreeTDS;Server=s;UID=u;PWD=" + std::string(kSecret) + "\n",
       ":2: connection: the connection string carries a password"},
      {"[a]\nconnection = Driver=FreeTDS;Server=s;UID=u;Pwd={Geh31m;x}\n", "carries a password"},
      {"[a]\nconnection = Driver=FreeTDS;Server=s;UID=u;Pwd={" + std::string(kSecret) + "}\n",
       ":2: connection: the connection string cannot be read"},
      {db + kSecret + "\n", ":3: a password is never written into the targets file"},
      {db + "Geh31m-alone\n", ":3: a line reads \"key = value\" or \"[name]\""},
      {db + "dsn = x\n", ":3: dsn and connection (" },
      {"[a]\ndsn = Kanzlei;UID=sa;PWD=" + std::string(kSecret) + "\n", ":2: dsn: the data source name carries a password"},
      {"[a]\ndsn = Kanzlei;Server=other\n", ":2: dsn: a data source name holds no ';'"},
      {db + "password-env = A\npassword-file = p\n", ":4: password-file and password-env ("},
      {db + "connection = y\n", ":3: connection is set already at "},
      {db + "installation-type = 3\n", ":3: installation-type: \"3\" is no installation type (0, 1 or 2)"},
      {db + "from = 26.02\n", ":3: from: \"26.02\" is no version"},
      {db + "login-timeout = 0\n", ":3: login-timeout: \"0\" is no number of seconds"},
      {db + "backup-max-age = 0\n", ":3: backup-max-age: \"0\" is no number of hours from 1 to 8784"},
      {db + "jobs-per-server = -1\n", ":3: jobs-per-server: \"-1\" is no number of jobs from 0 (no limit) to 1024"},
      {db + "time-limit = 2h\n", ":3: time-limit: \"2h\" is no number of seconds from 0 (no limit) to 604800"},
      {db + "documents = /srv/{kanzlei}/{year}\n", ":3: documents: "},
      {db + "data-path =\n", ":3: data-path: no value"},
      {db + "password-env = 1A\n", ":3: password-env: the value is no name of an environment variable"},
      {db + "password-env = " + kSecret + "\n", ":3: password-env: the value is no name of an environment variable"},
      {db + "password-env = Geh31m-2602\n", ":3: password-env: the value is no name of an environment variable"},
      {"[a]\nconnection = Driver=FreeTDS;Server=s;Database=bad-nul" + std::string(1, '\0') + "-a;UID=u\n",
       ":2: connection: the value holds a NUL byte"},
      {db + "data-path = daten" + std::string(1, '\0') + "x\n", ":3: data-path: the value holds a NUL byte"},
      {"[a]\ninstallation-type = 0\n", ":1: the target a names no database: give connection or dsn"},
  };
  // Every case is checked twice: the expected text must be present, and Geh31m must be absent. The
  // Pwd={Geh31m;x} case expects only 'carries a password', yet its message still must not echo the
  // braced value. The password-env cases refuse a value that is no variable name without quoting
  // it either.
  for (const auto& c : cases) {
    const std::string error = targetsError(c.text);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << "\n-> " << error;
    EXPECT_EQ(error.find("Geh31m"), std::string::npos) << c.text << "\n-> " << error;
  }
}

// Keys above the first section are defaults that each target inherits unless the target sets the
// same key or, as with dsn and connection, a key that excludes it.
TEST_F(FleetTest, DefaultsBeforeTheFirstSectionApplyUnlessATargetSetsItsOwn) {
  fs::create_directories(tmp_.path() / "conf");
  const fs::path file = tmp_.path() / "conf" / "targets.conf";
  // The file mixes a '#' and a ';' comment, a blank line and one CRLF line ending. It lists the
  // targets in reverse alphabetical order, which shows that the order is kept rather than sorted.
  std::ofstream(file) << "# every office\n"
                         "installation-type = 0\n"
                         "connection = Driver=FreeTDS;Server=sql01;Database=Standard;UID=dbupdate\n"
                         "password-env = FLEET_PW\n"
                         "data-path = daten\n"
                         "\n"
                         "[zeta]\n"
                         "; a comment\n"
                         "dsn = Zeta\n"
                         "password-file = ../zeta.pw\r\n"
                         "[alpha]\n"
                         "installation-type = 2\n"
                         "from = 260200\n"
                         "documents = /srv/alpha/{office}/{year}\n"
                         "login-timeout = 30\n"
                         "backup-max-age = 72\n"
                         "time-limit = 0\n";
  const TargetsFile targets = readTargetsFile(file.string());
  ASSERT_EQ(targets.targets.size(), 2u);
  // Index 0 is zeta because targets stay in the file's order.
  const Target& zeta = targets.targets[0];
  const Target& alpha = targets.targets[1];
  EXPECT_EQ(zeta.name, "zeta");
  EXPECT_EQ(zeta.dsn, "Zeta");
  EXPECT_EQ(zeta.connection, "");  // the target's dsn replaces the defaults' connection
  // zeta's password-file clears the inherited password-env. The two exclude each other, so setting
  // one drops the other.
  EXPECT_EQ(zeta.passwordVariable, "");
  // A relative password-file is resolved against the folder of the targets file and normalized:
  // ../zeta.pw under conf/ becomes zeta.pw in the temporary folder. The \r of its CRLF line is not
  // part of the path.
  EXPECT_EQ(zeta.passwordFile, (tmp_.path() / "zeta.pw").string());
  EXPECT_EQ(zeta.installationType, "0");
  // The inherited data-path daten is also resolved against conf/, the folder of the targets file,
  // not against the current directory.
  EXPECT_EQ(zeta.dataPath, (tmp_.path() / "conf" / "daten").string());
  EXPECT_EQ(zeta.origin, file.string() + ":7");
  EXPECT_EQ(alpha.connection, "Driver=FreeTDS;Server=sql01;Database=Standard;UID=dbupdate");
  EXPECT_EQ(alpha.passwordVariable, "FLEET_PW");
  EXPECT_EQ(alpha.installationType, "2");
  // The version is stored as one integer, 260200. The form 26.02 is refused as 'no version'.
  EXPECT_EQ(alpha.from, 260200);
  EXPECT_EQ(alpha.documents, "/srv/alpha/{office}/{year}");
  EXPECT_EQ(alpha.loginTimeout, 30);
  EXPECT_EQ(alpha.backupMaxAge, 72);
  // An unset numeric key stays an empty optional. time-limit = 0 is kept as the value 0, which is
  // distinct from unset.
  EXPECT_EQ(zeta.backupMaxAge, std::nullopt);
  EXPECT_EQ(alpha.timeLimit, 0);
  EXPECT_EQ(zeta.timeLimit, std::nullopt);
}

TEST_F(FleetTest, AByteOrderMarkIsNoPartOfTheFirstKey) {
  // The file opens with the three bytes of a UTF-8 byte order mark directly before the default
  // key. If those bytes were left on the key, it would not match installation-type, and the target
  // would not inherit "1".
  const fs::path file = write("targets.conf", "\xEF\xBB\xBFinstallation-type = 1\r\n[a]\r\ndsn = A\r\n");
  const TargetsFile targets = readTargetsFile(file.string());
  ASSERT_EQ(targets.targets.size(), 1u);
  EXPECT_EQ(targets.targets[0].installationType, "1");
}

// --- shards -------------------------------------------------------------------------

TEST_F(FleetTest, ShardsAreDisjointEvenAndDoNotChangeWhenTheFileIsReordered) {
  std::vector<Target> targets;
  // 7919 and 1000 share no factor, so i*7919 % 1000 gives 103 distinct names for i from 0 to 102,
  // e.g. Kanzlei-0, Kanzlei-919, Kanzlei-838. Their order is unrelated to their sorted order.
  for (int i = 0; i < 103; ++i) targets.push_back(target("Kanzlei-" + std::to_string(i * 7919 % 1000)));
  std::vector<Target> shuffled = targets;
  // A fixed seed gives the same shuffle on every run, so a failure can be reproduced.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
  // 1 means one shard holds everything. 10 does not divide 103. 200 is more shards than targets,
  // so most shards are empty and the rest hold one target each, still within one of each other.
  for (int count : {1, 2, 3, 4, 10, 200}) {
    std::set<std::string> seen;
    std::size_t smallest = SIZE_MAX, largest = 0;
    for (int index = 1; index <= count; ++index) {
      // The same shard is taken from the file's order and from the shuffled order. Equal name sets
      // show that a target's shard follows from its name, not from its position in the file.
      const auto part = targetsOfShard(targets, {index, count});
      const auto again = targetsOfShard(shuffled, {index, count});
      std::set<std::string> names, namesAgain;
      for (const auto& t : part) names.insert(t.name);
      for (const auto& t : again) namesAgain.insert(t.name);
      EXPECT_EQ(names, namesAgain) << index << "/" << count;
      // seen gathers every name across the shards of one count. A failed insert means two shards
      // hold the same target.
      for (const auto& n : names) EXPECT_TRUE(seen.insert(n).second) << n << " in two shards of " << count;
      smallest = std::min(smallest, part.size());
      largest = std::max(largest, part.size());
    }
    // Together, the shards must hold all 103 targets, and their sizes may differ by at most one.
    // With 4 shards that means three of 26 and one of 25.
    EXPECT_EQ(seen.size(), targets.size()) << count;
    EXPECT_LE(largest - smallest, 1u) << count;
  }
}

TEST_F(FleetTest, AShardIsGivenAsIOfN) {
  EXPECT_EQ(parseShard("2/4").index, 2);
  EXPECT_EQ(parseShard("2/4").count, 4);
  // Each of these throws UsageError: empty text, index 0, an index above the count, count 0, a
  // missing side, letters, a third part, a count of 10001, a minus sign, and a space before the
  // slash.
  for (const char* bad : {"", "0/2", "3/2", "1/0", "1/", "/2", "a/b", "1/2/3", "1/10001", "-1/2", "1 /2"})
    EXPECT_THROW(parseShard(bad), UsageError) << bad;
}

// --- passwords ----------------------------------------------------------------------

TEST_F(FleetTest, APasswordFileMustBeItsOwnersAlone) {
  const fs::path file = write("pw", std::string(kSecret) + "\n");
  // Each mode grants the group or others one read or write bit. Every such mode must be refused,
  // whichever bit it is.
  for (const mode_t mode : {0644, 0640, 0604, 0620, 0602}) {
    ::chmod(file.c_str(), mode);
    try {
      readPasswordFile(file.string(), "the password file");
      // Reached only when readPasswordFile threw nothing for this mode.
      ADD_FAILURE() << "mode " << std::oct << mode << " accepted";
    } catch (const TargetsFileError& e) {
      EXPECT_NE(std::string(e.what()).find("may be read or written by others"), std::string::npos) << e.what();
    }
  }
  ::chmod(file.c_str(), 0600);
  // At 0600 the file is accepted, and the trailing newline is not part of the password.
  EXPECT_EQ(readPasswordFile(file.string(), "f"), kSecret);
  ::chmod(file.c_str(), 0400);
  // Only the line ending is cut. "a b \r\n" reads as "a b ": the inner and trailing spaces stay.
  write("pw2", "a b \r\n");
  ::chmod((tmp_.path() / "pw2").c_str(), 0600);
  EXPECT_EQ(readPasswordFile((tmp_.path() / "pw2").string(), "f"), "a b ");
  // What a driver would cut without a word: at a NUL byte, after 128 characters.
  const auto accents = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "\xc3\xa9";  // é, one character in two bytes
    return text;
  };
  // Three refusals. The first is a NUL inside the text; the length argument keeps all 11 bytes.
  // The second is 129 one-byte characters. The third is 129 characters in 257 bytes, which shows
  // that the limit counts characters.
  for (const std::string& bad : {std::string("Geh31m\0rest", 11), std::string(129, 'p'), "x" + accents(128)}) {
    write("pw3", bad);
    ::chmod((tmp_.path() / "pw3").c_str(), 0600);
    try {
      readPasswordFile((tmp_.path() / "pw3").string(), "f");
      ADD_FAILURE() << bad.size() << " bytes accepted";
    } catch (const TargetsFileError& e) {
      // Only the NUL case is 11 bytes long, so its size picks the message that is expected.
      EXPECT_NE(std::string(e.what()).find(bad.size() == 11 ? "holds a NUL byte" : "longer than 128 characters"),
                std::string::npos) << e.what();
    }
  }
  // 128 two-byte characters plus a newline make 257 bytes but exactly 128 characters, so the file
  // is accepted and the newline dropped.
  write("pw4", accents(128) + "\n");  // 128 characters in 256 bytes
  ::chmod((tmp_.path() / "pw4").c_str(), 0600);
  EXPECT_EQ(readPasswordFile((tmp_.path() / "pw4").string(), "f"), accents(128));
  // A folder and a missing path are both refused with the same error type as a bad mode.
  EXPECT_THROW(readPasswordFile(tmp_.path().string(), "f"), TargetsFileError);  // a folder
  EXPECT_THROW(readPasswordFile((tmp_.path() / "missing").string(), "f"), TargetsFileError);
}

TEST_F(FleetTest, PasswordVariablesAreTakenOutOfTheEnvironmentAndAMissingOneIsRefusedUnnamed) {
  testsupport::ScopedEnv pw("FLEET_TEST_PW", kSecret);
  testsupport::ScopedEnv standard("DBUPDATE_PASSWORD", "standard-pw");
  const Target named = target("a", "FLEET_TEST_PW", "t.conf:1");
  const Target plain = target("b", "", "t.conf:5");
  {
    // Building TargetPasswords takes the named variable and DBUPDATE_PASSWORD out of the
    // environment. Neither is visible afterwards, so no child started later can inherit them. The
    // values stay available through passwordOf.
    const TargetPasswords passwords({named, plain});
    EXPECT_EQ(std::getenv("FLEET_TEST_PW"), nullptr);
    EXPECT_EQ(std::getenv("DBUPDATE_PASSWORD"), nullptr);
    EXPECT_EQ(passwords.passwordOf(named), kSecret);
    EXPECT_EQ(passwords.passwordOf(plain), "standard-pw");  // as `run` takes it
  }
  // No ScopedEnv sets Sommer2024. The exact comparison below shows that the message gives the
  // origin and the target's name but not the variable's name.
  const Target missing = target("c", "Sommer2024", "t.conf:9");
  try {
    TargetPasswords passwords({missing});
    FAIL() << "accepted";
  } catch (const TargetsFileError& e) {
    EXPECT_EQ(std::string(e.what()), "t.conf:9: the environment variable that password-env names for c is not set");
  }
}

TEST_F(FleetTest, EveryEntryOfAPasswordVariableIsTakenOutAndOverwritten) {
  // An environment may name a variable twice (execve takes any list).
  char first[] = "FLEET_TWICE_PW=erstes";
  char second[] = "FLEET_TWICE_PW=zweites";
  // environ is saved so that the process's own list is restored. The replacement vector lives only
  // until the end of this test.
  char** const saved = environ;
  std::vector<char*> list;
  // Copies the current entries and appends both duplicates and the null pointer that ends an
  // environ list.
  for (char** e = environ; *e; ++e) list.push_back(*e);
  list.insert(list.end(), {first, second, nullptr});
  environ = list.data();
  // The first entry's value, erstes, is returned, and both entries are removed.
  const auto value = takeSecretVariable("FLEET_TWICE_PW");
  // Checked before environ is restored, because afterwards getenv would search the saved list,
  // which never held the variable.
  const bool gone = std::getenv("FLEET_TWICE_PW") == nullptr;
  environ = saved;
  EXPECT_EQ(value, "erstes");
  EXPECT_TRUE(gone);
  // sizeof includes the terminating NUL, so sizeof - 1 is the text's length. After the call, name,
  // '=' and value must all be NUL bytes in both entries.
  for (const std::string& entry : {std::string(first, sizeof first - 1), std::string(second, sizeof second - 1)})
    EXPECT_EQ(entry, std::string(entry.size(), '\0'));
}

TEST_F(FleetTest, AChildIsGivenItsTargetsOptionsOverTheCommonOnesAndNoPassword) {
  Target t = target("a", "PW");
  // The server name begins with '-', but it stays inside the single --connection=... argument, so
  // it cannot be read as an option.
  t.connection = "Driver=FreeTDS;Server=-s;UID=u";
  t.installationType = "2";
  t.dataPath = "/srv/a/daten";
  t.from = 260200;
  RunOptions common;
  common.settings.installationType = "0";
  common.settings.documents = "/srv/dok/{office}/{year}";
  common.target = 260223;
  // The third argument is the child's output folder. The log and the trace are placed in it.
  const auto args = childArguments(t, common, "/out/a");
  // The target's installation type 2 replaces common's 0, and documents comes from common because
  // the target sets none. --resume follows the target's --from. The login timeout of 15 appears
  // although neither side sets one. No password and no variable name is passed.
  const std::vector<std::string> expected{"run",
                                          "--connection=Driver=FreeTDS;Server=-s;UID=u",
                                          "--installation-type=2",
                                          "--documents=/srv/dok/{office}/{year}",
                                          "--data-path=/srv/a/daten",
                                          "--from=260200",
                                          "--resume",
                                          "--target=260223",
                                          "--login-timeout=15",
                                          "--log=/out/a/update.log",
                                          "--trace=/out/a/trace.jsonl"};
  EXPECT_EQ(args, expected);
  // The backup's greatest age: the target's own, else run's; --no-backup-check for every target.
  common.settings.backupMaxAge = "48";
  common.settings.noBackupCheck = true;
  auto withBackup = childArguments(t, common, "/out/a");
  EXPECT_NE(std::find(withBackup.begin(), withBackup.end(), "--backup-max-age=48"), withBackup.end());
  EXPECT_NE(std::find(withBackup.begin(), withBackup.end(), "--no-backup-check"), withBackup.end());
  // The target's own 6 hours now replace the common 48.
  t.backupMaxAge = 6;
  withBackup = childArguments(t, common, "/out/a");
  EXPECT_NE(std::find(withBackup.begin(), withBackup.end(), "--backup-max-age=6"), withBackup.end());
}

// --- a child's outcome --------------------------------------------------------------

TEST_F(FleetTest, AChildsOutcomeIsReadFromWhatItAppendedToItsLog) {
  // A previous run's lines, with a failure and a closing end line, stand first in every log.
  // readChildOutcome is given earlier.size() as the offset where this child's text begins. If it
  // read from the start, each case would see that older failure.
  const std::string earlier =
      "2026-02-14 09:00:00.000\theader\tupdate: from 26.02.0 (--from) to 26.02.24, 24 builds, target 26.02.24\n"
      "2026-02-14 09:00:00.000\tfailure\tan earlier run's failure\n"
      "2026-02-14 09:00:00.000\tend\tfailed: 3 builds completed, 9 statements, 0 warnings, 1.0 s\n";
  // from and to are versions as integers, and failure is the single sentence chosen to describe
  // the outcome.
  struct Case {
    std::string log;
    platform::ExitStatus status;
    std::string output;
    std::string result;
    std::optional<std::int32_t> from, to;
    int builds;
    std::uint64_t statements;
    std::string failure;
  } cases[] = {
      {"x\theader\tupdate: from 26.02.22 (the version record) to 26.02.24, 2 builds, target 26.02.24\n"
       "x\tend\tsucceeded: 2 builds completed, 160 statements, 1 warning, 3.2 s\n",
       platform::ExitStatus::exited(0), "", "updated", 260222, 260224, 2, 160, ""},
      {"x\theader\tupdate: from 26.02.24 (the version record) to 26.02.24, 0 builds, target 26.02.24\n"
       "x\tend\tsucceeded: 0 builds completed, 0 statements, 0 warnings, 0.1 s\n",
       platform::ExitStatus::exited(0), "", "up to date", 260224, 260224, 0, 0, ""},
      {"x\theader\tupdate: from 26.02.0 (--from with --resume) to 26.02.24, 24 builds, target 26.02.3\n"
       "x\terror\tFehler 50001\n"
       "x\tfailure\tBuild 26.02.2 failed in its embedded script: boom\n"
       "x\tfailure\t  the statement\n"
       "x\tend\tfailed: 1 build completed, 1,234 statements, 0 warnings, 0.1 s\n",
       platform::ExitStatus::exited(1), "", "failed", 260200, 260203, 1, 1, "Build 26.02.2 failed in its embedded script: boom"},
      {"x\tfailure\tanother update of this database is running: the lock\n"
       "x\tend\trefused: 0 builds completed, 0 statements, 0 warnings, 0.0 s\n",
       platform::ExitStatus::exited(4), "", "locked", std::nullopt, std::nullopt, 0, 0, "another update of this database is running: the lock"},
      {"x\tfailure\tBackup: no full backup of the database is recorded in msdb (backup-max-age 24 (default)).\n"
       "x\tend\trefused: 0 builds completed, 0 statements, 0 warnings, 0.1 s\n",
       platform::ExitStatus::exited(5), "", "no backup", std::nullopt, std::nullopt, 0, 0,
       "Backup: no full backup of the database is recorded in msdb (backup-max-age 24 (default))."},
      {"x\tend\tfailed: 0 builds completed, 0 statements, 0 warnings, 15.0 s\n", platform::ExitStatus::exited(3), "", "no connection",
       std::nullopt, std::nullopt, 0, 0, ""},
      {"", platform::ExitStatus::exited(2), "Connected\ndbupdate: the data folder /x does not exist\n\n", "refused", std::nullopt,
       std::nullopt, 0, 0, "dbupdate: the data folder /x does not exist"},
      {"x\theader\tupdate: from 26.02.22 (the version record) to 26.02.24, 2 builds, target 26.02.24\n", platform::ExitStatus::endedBySignal(SIGKILL),
       "", "killed", 260222, 260224, 0, 0,
       "ended by signal 9 (Killed), its log has no closing line; the database stands at 26.02.22, the last build "
       "its log shows completed"},
      // Killed in its second build: the first was completed.
      {"x\theader\tupdate: from 26.02.22 (the version record) to 26.02.24, 2 builds, target 26.02.24\n"
       "x\tstatus\tAktualisierung auf Build '26.02.23'\n"
       "x\tentry\tBuild 26.02.23: fertig --> OK\n"
       "x\tstatus\tAktualisierung auf Build '26.02.24'\n",
       platform::ExitStatus::endedBySignal(SIGKILL), "", "killed", 260222, 260224, 1, 0,
       "ended by signal 9 (Killed), its log has no closing line; the database stands at 26.02.23, the last build "
       "its log shows completed"},
  };
  // The cases map as follows. Exit 0 with builds is 'updated', and with 0 builds 'up to date'.
  // Exit 4 is 'locked', 5 'no backup' and 3 'no connection'. Exit 2 with an empty log takes its
  // failure from the last non-empty line of the output. A signal without an end line is 'killed'.
  for (const auto& c : cases) {
    // Both files are rewritten for each case, so nothing carries over from the case before.
    const fs::path log = write("update.log", earlier + c.log);
    const fs::path output = write("output.txt", c.output);
    TargetResult r;
    // to comes from the header's target. "target 26.02.3" yields 260203 although the header says
    // "to 26.02.24". "1,234 statements" is read despite the thousands separator.
    readChildOutcome(r, log, earlier.size(), output, c.status);
    const std::string label = c.result + ": " + c.log;
    EXPECT_EQ(r.result, c.result) << label;
    EXPECT_EQ(r.from, c.from) << label;
    EXPECT_EQ(r.to, c.to) << label;
    EXPECT_EQ(r.builds, c.builds) << label;
    // The failed case's statement count is not compared. Its failure is the first failure line,
    // not the error line before it or the indented line after it.
    if (c.result != "failed") {
      EXPECT_EQ(r.statements, c.statements) << label;
    }
    EXPECT_EQ(r.failure, c.failure) << label;
  }
}

// A run keeps each target's entry of the summary and writes the document from
// them, so that a change costs one target's serialization, not all of them.
TEST_F(FleetTest, TheSummaryMadeFromEachTargetsEntryIsTheWholeDocument) {
  FleetSummary s;
  s.targetsFile = "kanzleien.conf";
  s.shard = Shard{2, 3};
  s.targetsInFile = 7;
  s.jobs = 2;
  s.started = "2026-02-14T10:10:23.418+01:00";
  s.seconds = 12.34;
  // The comparison runs before each push, so it sees 0, 1 and 2 targets. The target pushed in the
  // last pass is never compared.
  for (std::size_t n : {0, 1, 3}) {
    std::vector<std::string> entries;
    for (const auto& t : s.targets) entries.push_back(targetEntryText(t));
    // The per-target entries joined by summaryText must equal one dump of the whole document:
    // two-space indent, invalid UTF-8 replaced, and a trailing newline.
    EXPECT_EQ(summaryText(s, s.counts(), entries),
              toJson(s).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")
        << s.targets.size() << " targets";
    TargetResult t;
    t.name = "k" + std::to_string(n);
    // Only k1 is running, so entries in two different result states are compared.
    t.result = n == 1 ? result::kRunning : result::kFailed;
    t.from = 260200;
    // Quotes, a tab, a newline and a lone byte that is invalid UTF-8 make both serializations
    // escape and replace characters in the same way.
    t.failure = "a \"quoted\" failure\twith\nlines and \xff";
    t.started = "2026-02-14T10:10:24.000+01:00";
    t.folder = t.name;
    s.targets.push_back(t);
  }
}

// A full disk: the log holds nothing, but the child's report (through a pipe)
// says what the update did and what could not be written.
TEST_F(FleetTest, AChildsReportStandsForALogThatCouldNotBeWritten) {
  const std::string report =
      "x\theader\tupdate: from 26.02.0 (--from with --resume) to 26.02.24, 24 builds, target 26.02.24\n"
      "x\tstatus\tAktualisierung auf Build '26.02.1'\n"
      "x\tend\tsucceeded: 24 builds completed, 2,014 statements, 0 warnings, 0.2 s\n"
      "x\toutputs\tdbupdate: --trace could not be written completely: t.jsonl: No space left on device\n";
  // The log and the output are empty, so everything comes from the report passed as the sixth
  // argument.
  const fs::path log = write("update.log", "");
  const fs::path output = write("output.txt", "");
  TargetResult r;
  // The exit code is 1 although the end line says succeeded. The result follows the end line
  // ('updated'), exitCode keeps the 1, and the outputs line becomes the failure without its
  // 'dbupdate: ' prefix.
  readChildOutcome(r, log, 0, output, platform::ExitStatus::exited(1), report);
  EXPECT_EQ(r.result, "updated");
  EXPECT_EQ(r.from, 260200);
  EXPECT_EQ(r.builds, 24);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.failure, "the outputs are incomplete: --trace could not be written completely: t.jsonl: No space left "
                       "on device");
  // A failed update keeps its failure, the lost outputs said after it.
  readChildOutcome(r, log, 0, output, platform::ExitStatus::exited(1),
                   "x\tfailure\tBuild 26.02.2 failed: boom\nx\tend\tfailed: 1 build completed, 9 statements, 0 "
                   "warnings, 0.1 s\nx\toutputs\tdbupdate: --log could not be written completely: full\n");
  // When a failure line is present, it comes first, and the note about lost outputs is joined
  // after "; ".
  EXPECT_EQ(r.result, "failed");
  EXPECT_EQ(r.failure, "Build 26.02.2 failed: boom; the outputs are incomplete: --log could not be written "
                       "completely: full");
}

// --- the scheduler, against a stand-in for `dbupdate run` ----------------------------

class FleetRunTest : public FleetTest {
 protected:
  // The state folder must exist before any child writes its records there.
  void SetUp() override { fs::create_directories(state_); }

  // Every target takes its password from FLEET_RUN_PW and gets its own Database on the common
  // server s.
  std::vector<Target> targets(const std::vector<std::string>& names) {
    std::vector<Target> list;
    for (const auto& n : names) {
      list.push_back(target(n, "FLEET_RUN_PW", "t.conf:1"));
      list.back().connection = "Driver=X;Server=s;Database=" + n + ";UID=u";
    }
    return list;
  }

  // keepFromChildren names the variables that the children must not inherit. FLEET_RUN_PW is later
  // checked to be absent from every child's recorded environment.
  FleetRun::Setup setup(int jobs) {
    FleetRun::Setup s;
    // The executable that each child process runs in place of `dbupdate run`.
    s.program = STAND_IN_RUN;
    s.outputDir = out_;
    s.jobs = jobs;
    s.targetsFile = "t.conf";
    s.keepFromChildren = {"FLEET_RUN_PW", "DBUPDATE_PASSWORD"};
    return s;
  }

  struct Outcome {
    int exitCode;
    std::string out;
    FleetSummary summary;
  };
  // The password and the state folder are set only around the run. TargetPasswords is built inside
  // that scope, so it takes FLEET_RUN_PW out before any child starts. The summary is read back
  // from the file that the run wrote, so each test also checks what reached the disk.
  Outcome runFleet(const std::vector<Target>& list, FleetRun::Setup s) {
    testsupport::ScopedEnv pw("FLEET_RUN_PW", kSecret);
    testsupport::ScopedEnv state("STAND_IN_STATE", state_.string());
    const TargetPasswords passwords(list);
    std::ostringstream out;
    FleetRun fleet(std::move(s), list, passwords, out);
    const int code = fleet.run();
    return {code, out.str(), readSummaryFile(fleet.summaryFile())};
  }

  // Throws when the name is absent, so a missing target fails the test instead of yielding a
  // default result.
  static const TargetResult& of(const FleetSummary& s, const std::string& name) {
    for (const auto& t : s.targets)
      if (t.name == name) return t;
    throw std::runtime_error("no target " + name);
  }

  // Every file below `dir`, read whole.
  static std::string everything(const fs::path& dir) {
    // Gathers the text of every file below dir, so a single search can show that the password
    // reached none of them.
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) all += testsupport::readFile(e.path());
    return all;
  }

  // Built from tmp_, which the base class constructs first.
  fs::path state_ = tmp_.path() / "state";
  fs::path out_ = tmp_.path() / "out";
};

TEST_F(FleetRunTest, EveryTargetRunsAtMostJobsAtOnceAndAFailureOrACrashStopsNoOther) {
  std::vector<std::string> names;
  // Twelve targets. After the first insert shifts the rest, fail-a stands at index 3 and crash-b
  // at index 6, both among slow targets.
  for (int i = 0; i < 10; ++i) names.push_back("slow-" + std::to_string(i));
  names.insert(names.begin() + 3, "fail-a");
  names.insert(names.begin() + 6, "crash-b");
  // As if this run were itself a fleet's child: its children must not inherit its parent.
  std::optional<testsupport::ScopedEnv> outer;
  // Pretends that this process was itself started by a fleet. The run must give its children its
  // own pid, not pass on this "1:0".
  outer.emplace("DBUPDATE_FLEET_PARENT", "1:0");
  const Outcome first = runFleet(targets(names), setup(3));
  // Removed right after the first run, so the second run has no outer parent variable.
  outer.reset();
  EXPECT_EQ(first.exitCode, 1);
  // max records the most children that ran at once. With 3 jobs and 12 targets, exactly "3" shows
  // that the bound was both reached and kept.
  EXPECT_EQ(testsupport::readFile(state_ / "max"), "3\n");
  for (int i = 0; i < 10; ++i) {
    const auto& t = of(first.summary, "slow-" + std::to_string(i));
    EXPECT_EQ(t.result, "updated") << t.name;
    EXPECT_EQ(t.from, 260222);
    EXPECT_EQ(t.to, 260224);
    EXPECT_EQ(t.builds, 2);
    EXPECT_EQ(t.statements, 160u);
    EXPECT_EQ(t.exitCode, 0);
    // Every slow child takes at least 0.5 s, and its peak memory must have been recorded.
    EXPECT_GE(t.seconds, 0.5);
    EXPECT_GT(t.peakKiB, 0u);
  }
  const auto& failed = of(first.summary, "fail-a");
  EXPECT_EQ(failed.result, "failed");
  EXPECT_EQ(failed.builds, 1);
  EXPECT_EQ(failed.failure, "Build 26.02.24 failed in its embedded script: Invalid column name 'diHerkunft'. The "
                            "database is recorded at 26.02.23. Fix the cause and run again; the update resumes at "
                            "26.02.24.");
  const auto& crashed = of(first.summary, "crash-b");
  EXPECT_EQ(crashed.result, "killed");
  EXPECT_EQ(crashed.signal, SIGKILL);
  // counts().upToDate includes the 10 updated targets. failed counts both the failure and the
  // kill, which makes 2.
  EXPECT_EQ(first.summary.counts().upToDate, 10u);
  EXPECT_EQ(first.summary.counts().failed, 2u);
  EXPECT_FALSE(first.summary.upToDate());
  // One row per target, as each finished, and the totals.
  EXPECT_NE(first.out.find("fail-a   26.02.22  26.02.24       1          72  failed"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("12 targets: 10 updated, 1 failed, 1 killed in "), std::string::npos) << first.out;
  // Each child got its own folder and its password in its environment only.
  for (const auto& n : names) {
    EXPECT_TRUE(fs::exists(out_ / n / "update.log")) << n;
    EXPECT_TRUE(fs::exists(out_ / n / "output.txt")) << n;
    // The password- file holds what the child found as its password. The args- and env- files hold
    // its argument list and environment, and neither may carry the password or its variable's
    // name.
    EXPECT_EQ(testsupport::readFile(state_ / ("password-" + n)), kSecret) << n;
    EXPECT_EQ(testsupport::readFile(state_ / ("args-" + n)).find("Geh31m"), std::string::npos) << n;
    EXPECT_EQ(testsupport::readFile(state_ / ("env-" + n)).find("FLEET_RUN_PW"), std::string::npos) << n;
    // So that it ends with its parent (ParentWatch): this process, once.
    const std::string env = testsupport::readFile(state_ / ("env-" + n));
    // The parent variable starts with this process's pid and ':', replacing the outer "1:0". Its
    // first and last occurrences are equal, so it appears exactly once.
    EXPECT_NE(env.find("DBUPDATE_FLEET_PARENT=" + std::to_string(::getpid()) + ":"), std::string::npos) << n;
    EXPECT_EQ(env.find("DBUPDATE_FLEET_PARENT="), env.rfind("DBUPDATE_FLEET_PARENT=")) << n;
  }
  EXPECT_EQ(everything(out_).find("Geh31m"), std::string::npos);
  EXPECT_EQ(first.out.find("Geh31m"), std::string::npos);

  // The same again: the done ones are up to date, the failed one resumes, the crashed one runs again.
  const Outcome second = runFleet(targets(names), setup(3));
  EXPECT_EQ(of(second.summary, "slow-0").result, "up to date");
  EXPECT_EQ(of(second.summary, "fail-a").result, "updated");
  // fail-a resumes from 26.02.23, the version at which its failure left the database.
  EXPECT_EQ(of(second.summary, "fail-a").from, 260223);
  EXPECT_EQ(of(second.summary, "crash-b").result, "killed");
  // runs-fail-a counts the starts of fail-a across both runs.
  EXPECT_EQ(testsupport::readFile(state_ / "runs-fail-a"), "2\n");
  // The first attempt's output is kept beside the second's; the log holds both.
  EXPECT_TRUE(fs::exists(out_ / "fail-a" / "output.1.txt"));
  EXPECT_NE(testsupport::readFile(out_ / "fail-a" / "output.1.txt").find("Fehler 50001"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(out_ / "fail-a" / "output.txt").find("Fehler 50001"), std::string::npos);
}

// Against one server never more than its limit at once (--jobs-per-server, or
// fewer where its targets say so), while the other servers' targets take the
// free slots in the file's order.
TEST_F(FleetRunTest, NoServerGetsMoreThanItsJobsAtOnceAndTheOthersFillTheSlots) {
  std::vector<Target> list;
  // Each added target gets its own server in the connection and, optionally, its own
  // jobs-per-server.
  auto add = [&](const std::string& name, const std::string& server, std::optional<int> own = std::nullopt) {
    list.push_back(targets({name})[0]);
    list.back().connection = "Driver=X;Server=" + server + ";Database=" + name + ";UID=u";
    list.back().jobsPerServer = own;
  };
  // File order: two on sql-c, six on sql-a, then slow-b0 with its own limit of 1 and slow-b1
  // without one.
  add("slow-c0", "sql-c");
  add("slow-c1", "sql-c");
  for (int i = 0; i < 6; ++i) add("slow-a" + std::to_string(i), "sql-a");
  add("slow-b0", "sql-b", 1);
  add("slow-b1", "sql-b");
  auto s = setup(4);
  // 2 per server over 4 jobs in all. slow-b0's own 1 lowers the limit for the whole of sql-b, so
  // slow-b1 never runs beside it.
  s.jobsPerServer = 2;
  const Outcome o = runFleet(list, s);
  EXPECT_EQ(o.exitCode, 0) << o.out;
  // The max-on- files record the most children that ran at once per server: 2, 1 and 2, while 4
  // ran overall.
  EXPECT_EQ(testsupport::readFile(state_ / "max-on-sql-a"), "2\n");
  EXPECT_EQ(testsupport::readFile(state_ / "max-on-sql-b"), "1\n");
  EXPECT_EQ(testsupport::readFile(state_ / "max-on-sql-c"), "2\n");
  EXPECT_EQ(testsupport::readFile(state_ / "max"), "4\n");
  EXPECT_EQ(o.summary.counts().upToDate, list.size());
}

TEST_F(FleetTest, AServerIsNamedAsItsConnectionNamesIt) {
  struct Case {
    std::string connection, dsn, server;
  } cases[] = {
      {"Driver=FreeTDS;Server=SQL01;Port=1433;Database=A;UID=u", "", "sql01,1433"},
      {"Driver=FreeTDS;server= tcp:sql01 ;Database=B", "", "sql01"},
      {"Driver=FreeTDS;Servername=kanzlei;Database=B", "", "kanzlei"},
      {"DSN=Meyer;Database=C", "", "dsn:meyer"},
      {"", "Schulz", "dsn:schulz"},
  };
  // Names are lowercased and trimmed, and a tcp: prefix is dropped. A Port is appended after a
  // comma, and Servername counts as Server. A DSN, whether in the connection or given alone,
  // becomes dsn: plus its lowercased name.
  for (const auto& c : cases) {
    Target t;
    t.connection = c.connection;
    t.dsn = c.dsn;
    EXPECT_EQ(serverOf(t), c.server) << c.connection << c.dsn;
  }
}

TEST_F(FleetRunTest, FailFastStartsNoMoreTargetsAfterTheFirstFailure) {
  auto s = setup(1);
  s.failFast = true;
  // One job, so the targets run in file order and locked-2's failure comes before ok-3 could
  // start.
  const Outcome o = runFleet(targets({"ok-1", "locked-2", "ok-3", "ok-4"}), s);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(of(o.summary, "ok-1").result, "updated");
  EXPECT_EQ(of(o.summary, "locked-2").result, "locked");
  EXPECT_EQ(of(o.summary, "locked-2").exitCode, 4);
  EXPECT_EQ(of(o.summary, "ok-3").result, "not started");
  EXPECT_EQ(of(o.summary, "ok-4").result, "not started");
  EXPECT_EQ(o.summary.stopped, "--fail-fast");
  // No runs- file for ok-3 shows that its child was never started at all.
  EXPECT_FALSE(fs::exists(state_ / "runs-ok-3"));
  EXPECT_NE(o.out.find("Never started (--fail-fast), run the same command again for them: ok-3, ok-4"),
            std::string::npos)
      << o.out;
}

// Past its limit a target gets SIGTERM (it stops at its next step), after the
// grace another (it ends at once), then SIGKILL; it shows as timed out with
// where its database stands, and the others run as they would.
TEST_F(FleetRunTest, ATargetPastItsTimeLimitIsEndedAndShownAsTimedOutWhileTheOthersGoOn) {
  auto s = setup(2);
  // The fleet's 60 s is far beyond the test's length. The 0.3 s grace separates the second SIGTERM
  // and the SIGKILL.
  s.timeLimit = 60;
  s.grace = 0.3;
  auto list = targets({"stop-1", "ok-2", "hang-3", "stubborn-4", "slow-5"});
  // Their own, over the fleet's; stop-1's longer, so that a loaded machine's
  // stand-in has reached its second build when the limit comes.
  for (auto& t : list)
    if (t.name != "ok-2" && t.name != "slow-5") t.timeLimit = t.name == "stop-1" ? 3 : 1;
  const Outcome o = runFleet(list, s);
  EXPECT_EQ(o.exitCode, 1);
  // stop-1 stops at its next step on the first SIGTERM and reports where its database stands.
  // hang-3 ends on SIGTERM without a closing log line. stubborn-4 outlasts both SIGTERMs and is
  // ended by SIGKILL.
  struct Case {
    const char* name;
    int signal;
    int builds;
    const char* failure;
  } cases[] = {
      {"stop-1", SIGTERM, 1,
       "time limit of 3.0 s reached; ended by signal 15 (Terminated): Interrupted by SIGTERM in build 26.02.24. The "
       "database is recorded at 26.02.23; the update resumes at 26.02.24."},
      {"hang-3", SIGTERM, 0,
       "time limit of 1.0 s reached; ended by signal 15 (Terminated), its log has no closing line"},
      {"stubborn-4", SIGKILL, 0,
       "time limit of 1.0 s reached; ended by signal 9 (Killed), its log has no closing line"},
  };
  for (const auto& c : cases) {
    const auto& t = of(o.summary, c.name);
    EXPECT_EQ(t.result, "timed out") << c.name;
    EXPECT_EQ(t.signal, c.signal) << c.name;
    EXPECT_EQ(t.builds, c.builds) << c.name;
    EXPECT_EQ(t.failure, c.failure) << c.name;
    // Well under 60 s, so the target's own limit, not the fleet's, ended each of them.
    EXPECT_LT(t.seconds, 20) << c.name;
  }
  EXPECT_EQ(of(o.summary, "ok-2").result, "updated");
  EXPECT_EQ(of(o.summary, "slow-5").result, "updated");
  EXPECT_NE(o.out.find("stop-1: time limit of 3.0 s reached: SIGTERM, it stops at its next step"), std::string::npos)
      << o.out;
  // Two updated and three timed out: the ended targets did not stop the other two.
  EXPECT_NE(o.out.find("5 targets: 2 updated, 3 timed out in "), std::string::npos) << o.out;
}

// A child of run --targets whose parent is killed outright: the first SIGTERM
// comes at once (its update stops at the next step); when it waits on, a
// second after the grace ends it.
TEST(ParentWatchTest, AChildEndsWhenItsParentIsKilledEvenWhileItWaits) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // parent is the middle process. It forks the watching grandchild, closes its write end and
  // pauses until the test kills it.
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // Taken before the second fork, so the grandchild watches the middle process's pid, not its
    // own.
    const pid_t self = ::getpid();
    if (::fork() == 0) {
      framework::Interruption interruption;  // as run holds it: the first SIGTERM only takes note
      // The grace is 0.3 s: the first SIGTERM comes when the parent is gone, the second once the
      // grace has passed.
      platform::watchParent(self, 0.3);
      (void)!::write(report[1], "W", 1);
      for (bool told = false;;) {  // a statement that waits for the server
        // Reports T once, on the first SIGTERM that Interruption records. The loop never leaves on
        // its own, so only the second signal can end it.
        if (!told && framework::Interruption::pending() == SIGTERM) told = ::write(report[1], "T", 1) == 1;
        ::usleep(10000);
      }
    }
    ::close(report[1]);
    // Waits until the test kills it. Its death is what the grandchild must notice.
    for (;;) ::pause();
  }
  ::close(report[1]);
  // Reads one report byte, waiting at most 15 s. A read of 0 bytes means every write end is
  // closed, which happens only when the grandchild has ended, since the test and the middle
  // process already closed theirs.
  auto next = [&] {
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, 15000) != 1) return std::string("<nothing in 15 s>");
    char c = 0;
    return ::read(report[0], &c, 1) == 1 ? std::string(1, c) : std::string("<ended>");
  };
  // W means the grandchild is watching. The parent is killed only after this, so its death cannot
  // come before the watch.
  EXPECT_EQ(next(), "W");
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  EXPECT_EQ(next(), "T");
  EXPECT_EQ(next(), "<ended>");
  ::close(report[0]);
}

// Each rerun keeps the earlier trace and output under the next number; with
// --keep-runs N only the latest N runs' stay, and the numbers go on rising.
TEST_F(FleetRunTest, ARerunKeepsTheEarlierOutputsOrOnlyTheLatestRunsAsked) {
  // Four runs of ok-1 per case. With 0, the three earlier runs' outputs are kept as 1 to 3. With
  // 2, only the latest two runs are kept: the current files and the numbered 3. With 1, only the
  // current files. The log is a single file throughout.
  struct Case {
    int keepRuns;
    std::set<std::string> files;
  } cases[] = {
      {0, {"output.1.txt", "output.2.txt", "output.3.txt", "output.txt", "trace.1.jsonl", "trace.2.jsonl",
           "trace.3.jsonl", "trace.jsonl", "update.log"}},
      {2, {"output.3.txt", "output.txt", "trace.3.jsonl", "trace.jsonl", "update.log"}},
      {1, {"output.txt", "trace.jsonl", "update.log"}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty output folder, so the numbering starts at 1 again.
    fs::remove_all(out_);
    auto s = setup(1);
    s.keepRuns = c.keepRuns;
    for (int run = 0; run < 4; ++run) runFleet(targets({"ok-1"}), s);
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(out_ / "ok-1")) files.insert(e.path().filename().string());
    EXPECT_EQ(files, c.files) << "--keep-runs " << c.keepRuns;
  }
  // The numbers go on from the highest, whatever was removed below it.
  fs::remove(out_ / "ok-1" / "output.3.txt");
  // A planted output.7.txt is now the highest number present, so the next run moves its
  // predecessor's output to output.8.txt.
  std::ofstream(out_ / "ok-1" / "output.7.txt") << "x";
  runFleet(targets({"ok-1"}), setup(1));
  EXPECT_TRUE(fs::exists(out_ / "ok-1" / "output.8.txt"));
}

TEST_F(FleetRunTest, SummaryFileIsCurrentWhileTargetsRun) {
  const Outcome o = runFleet(targets({"ok-1"}), setup(1));
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_TRUE(o.summary.upToDate());
  // finished is set once the run has ended.
  EXPECT_FALSE(o.summary.finished.empty());
  EXPECT_EQ(o.summary.targets[0].folder, "ok-1");
  EXPECT_NE(o.out.find("1 target: 1 updated in "), std::string::npos) << o.out;
  // The closing line says every target is up to date only when nothing failed or was left
  // unstarted.
  EXPECT_NE(o.out.find("; every target is up to date"), std::string::npos) << o.out;
}

TEST_F(FleetRunTest, ATargetNamedAsTheSummarysTemporaryFileDoesNotStopTheSummary) {
  // The name that a temporary summary file would take in this process, the pid after
  // summary.json.tmp-. A target's folder of that name must neither break the writing of the
  // summary nor be broken by it.
  const std::string name = "summary.json.tmp-" + std::to_string(::getpid());
  const Outcome o = runFleet(targets({name, "ok-2"}), setup(1));
  EXPECT_EQ(o.exitCode, 0) << o.out;
  EXPECT_EQ(of(o.summary, name).result, "updated");
  EXPECT_FALSE(o.summary.finished.empty());
  EXPECT_TRUE(fs::exists(out_ / name / "update.log"));
}

// Ctrl-C: in a process of its own, as a user's terminal would send it.
TEST_F(FleetRunTest, CtrlCStartsNoNewTargetsLetsTheRunningEndAndNamesTheRest) {
  const auto list = targets({"slow-1", "slow-2", "ok-3", "ok-4", "ok-5"});
  const fs::path printed = tmp_.path() / "printed.txt";
  // The run happens in a child process, so the SIGINT reaches that process alone and not the test
  // runner.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("FLEET_RUN_PW", kSecret, 1);
    ::setenv("STAND_IN_STATE", state_.c_str(), 1);
    std::ofstream out(printed);
    // 99 is left only when construction or the run throws, which then fails the exit check.
    int code = 99;
    try {
      const TargetPasswords passwords(list);
      FleetRun fleet(setup(2), list, passwords, out);
      code = fleet.run();
    } catch (...) {
    }
    // _exit runs no destructors, so the stream is flushed explicitly, or the printed text would be
    // lost.
    out.flush();
    ::_exit(code);
  }
  // Both slow ones are running: interrupt.
  for (int i = 0; i < 200 && !(fs::exists(state_ / "runs-slow-1") && fs::exists(state_ / "runs-slow-2")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The exit status is 1 although both running targets were updated, since three targets were left
  // unstarted.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const FleetSummary s = readSummaryFile(out_ / "summary.json");
  EXPECT_EQ(of(s, "slow-1").result, "updated");
  EXPECT_EQ(of(s, "slow-2").result, "updated");
  for (const char* n : {"ok-3", "ok-4", "ok-5"}) EXPECT_EQ(of(s, n).result, "not started") << n;
  EXPECT_EQ(s.stopped, "interrupted");
  const std::string text = testsupport::readFile(printed);
  // 3 left and 2 running: the counts are taken at the moment the signal arrived.
  EXPECT_NE(text.find("SIGINT: no more targets start (3 left); the 2 running end as they would."), std::string::npos)
      << text;
  EXPECT_NE(text.find("Never started (interrupted), run the same command again for them: ok-3, ok-4, ok-5"),
            std::string::npos)
      << text;
}

TEST_F(FleetRunTest, ASecondCtrlCStopsTheRunningTargetsAndAThirdEndsThemAtOnce) {
  const auto list = targets({"hang-1", "ok-2"});
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("FLEET_RUN_PW", kSecret, 1);
    ::setenv("STAND_IN_STATE", state_.c_str(), 1);
    std::ofstream out(tmp_.path() / "printed.txt");
    int code = 99;
    try {
      const TargetPasswords passwords(list);
      FleetRun fleet(setup(1), list, passwords, out);
      code = fleet.run();
    } catch (...) {
    }
    ::_exit(code);
  }
  for (int i = 0; i < 200 && !fs::exists(state_ / "runs-hang-1"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  // The pause lets the first SIGINT take effect before the second, which sends SIGTERM to the
  // running target.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);
  // The target takes note of the SIGTERM and waits for its statement: a third Ctrl-C ends it at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // After the second Ctrl-C and 300 ms, the run is still going: hang-1 has noted its SIGTERM and
  // keeps waiting.
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the target ended on the first SIGTERM";
  ::kill(pid, SIGINT);
  // Waits up to 500 × 20 ms, i.e. 10 s, for the third Ctrl-C to end the target and then the run.
  for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // If the run is still alive, it is killed so that no process outlives the test, and the test
  // fails.
  if (::waitpid(pid, nullptr, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "a third Ctrl-C did not end the running target";
  }
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const FleetSummary s = readSummaryFile(out_ / "summary.json");
  // hang-1 shows as killed with SIGTERM, the signal that ended it, not SIGKILL.
  EXPECT_EQ(of(s, "hang-1").result, "killed");
  EXPECT_EQ(of(s, "hang-1").signal, SIGTERM);
  EXPECT_EQ(of(s, "ok-2").result, "not started");
}

// A reader that goes away (`| head`) and SIGQUIT stop the run as SIGTERM does: the
// running targets end, no more start, and the summary says so; the parent is not
// ended by the signal itself.
TEST_F(FleetRunTest, ABrokenPipeOrSIGQUITStopsTheRunAsSIGTERMDoes) {
  for (const int signal : {SIGPIPE, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(signal));
    fs::remove_all(out_);
    fs::remove_all(state_);
    fs::create_directories(state_);
    const auto list = targets({"slow-1", "slow-2", "ok-3", "ok-4"});
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // SIGPIPE: nobody reads standard output from the first line on.
    if (signal == SIGPIPE) ::close(ends[0]);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // As a shell starts it, whatever the test runner does with these signals.
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGQUIT, SIG_DFL);
      // For SIGQUIT only the child drops the read end. The test keeps it open, so the child's
      // writes succeed.
      if (signal != SIGPIPE) ::close(ends[0]);
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[1]);
      ::setenv("FLEET_RUN_PW", kSecret, 1);
      ::setenv("STAND_IN_STATE", state_.c_str(), 1);
      int code = 99;
      try {
        const TargetPasswords passwords(list);
        FleetRun fleet(setup(2), list, passwords, std::cout);
        code = fleet.run();
        // Written after run returns. With the reader gone, this write raises SIGPIPE again, yet
        // the process must still exit normally, which WIFEXITED checks.
        std::cout << "more output after the run" << std::endl;
      } catch (...) {
      }
      std::fflush(stdout);  // as a program's exit does
      ::_exit(code);
    }
    ::close(ends[1]);
    for (int i = 0; i < 200 && !(fs::exists(state_ / "runs-slow-1") && fs::exists(state_ / "runs-slow-2")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGPIPE needs no kill: the run raises it itself by writing.
    if (signal == SIGQUIT) ::kill(pid, SIGQUIT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Closed only now, once the child has ended, so none of its writes met a closed pipe.
    if (signal != SIGPIPE) ::close(ends[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const FleetSummary s = readSummaryFile(out_ / "summary.json");
    EXPECT_EQ(of(s, "slow-1").result, "updated");
    EXPECT_EQ(of(s, "slow-2").result, "updated");
    EXPECT_EQ(of(s, "ok-3").result, "not started");
    EXPECT_EQ(of(s, "ok-4").result, "not started");
    EXPECT_EQ(s.stopped, "interrupted");
    EXPECT_FALSE(s.finished.empty());
  }
}

TEST_F(FleetRunTest, OneRunHoldsAnOutputFolderAndOnlyShardsOfOneCountShareIt) {
  testsupport::ScopedEnv pw("FLEET_RUN_PW", kSecret);
  const auto list = targets({"ok-1"});
  const TargetPasswords passwords(list);
  std::ostringstream out;
  // An empty optional means a run over all targets, without a shard.
  const std::optional<Shard> all;
  // held says whether the second run must be refused while the first still holds the folder. Only
  // two different shards of the same count may share it.
  struct Case {
    std::optional<Shard> first, second;
    bool held;
  } cases[] = {
      {all, all, true},
      {all, Shard{1, 2}, true},
      {Shard{1, 2}, all, true},
      {Shard{1, 2}, Shard{1, 2}, true},
      {Shard{1, 2}, Shard{1, 3}, true},
      {Shard{1, 2}, Shard{2, 2}, false},
  };
  for (const auto& c : cases) {
    const std::string label = (c.first ? c.first->text() : "all") + " then " + (c.second ? c.second->text() : "all");
    auto first = setup(1), second = setup(1);
    first.shard = c.first;
    second.shard = c.second;
    // running holds the folder for its lifetime and is destroyed at the end of each iteration,
    // which frees the folder for the next case.
    FleetRun running(first, list, passwords, out);
    if (c.held) {
      try {
        // Construction alone must throw. run is never called on either object.
        FleetRun(second, list, passwords, out);
        ADD_FAILURE() << label << ": not refused";
      } catch (const OutputFolderHeld& e) {
        EXPECT_NE(std::string(e.what()).find("writes to " + out_.string()), std::string::npos) << e.what();
      }
    } else {
      EXPECT_NO_THROW(FleetRun(second, list, passwords, out)) << label;
    }
  }
}

// The parent killed outright: its child still writes to its folder, and a rerun must not move its files.
TEST_F(FleetRunTest, ATargetLeftRunningByAKilledRunStillHoldsTheFolder) {
  const auto list = targets({"hang-1"});
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("FLEET_RUN_PW", kSecret, 1);
    ::setenv("STAND_IN_STATE", state_.c_str(), 1);
    std::ostringstream out;
    try {
      const TargetPasswords passwords(list);
      FleetRun fleet(setup(1), list, passwords, out);
      fleet.run();
    } catch (...) {
    }
    ::_exit(99);
  }
  for (int i = 0; i < 500 && !fs::exists(state_ / "runs-hang-1"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The summary on disk follows within seconds, a whole document at every look.
  std::string shown;
  // Read repeatedly while the child runs. Each read must parse a whole document, so summary.json
  // is never seen half written.
  for (int i = 0; i < 500 && shown != "running"; ++i) {
    shown = of(readSummaryFile(out_ / "summary.json"), "hang-1").result;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(shown, "running");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid_t orphan = 0;
  // The state folder running holds one entry named by the pid of each child still at work. The
  // last name read is taken as the orphan.
  for (const auto& e : fs::directory_iterator(state_ / "running")) orphan = std::stoi(e.path().filename().string());
  ASSERT_GT(orphan, 0);

  testsupport::ScopedEnv pw("FLEET_RUN_PW", kSecret);
  const TargetPasswords passwords(list);
  std::ostringstream out;
  // The orphan still writes to its folder, so a new run is refused, and its output.txt is not
  // moved to output.1.txt.
  EXPECT_THROW(FleetRun(setup(1), list, passwords, out), OutputFolderHeld);
  EXPECT_TRUE(fs::exists(out_ / "hang-1" / "output.txt"));
  EXPECT_FALSE(fs::exists(out_ / "hang-1" / "output.1.txt"));

  // Once the orphan (and its process group) has ended, the folder is free.
  ::kill(-orphan, SIGKILL);
  bool free = false;
  // Retried for up to about 5 s: the folder counts as free only once the orphan's processes are
  // gone.
  for (int i = 0; i < 500 && !free; ++i) {
    try {
      FleetRun again(setup(1), list, passwords, out);
      free = true;
    } catch (const OutputFolderHeld&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(free);
}

TEST_F(FleetRunTest, AnOutputFolderOthersMayWriteOrALinkBelowItIsRefusedAndOutputsAreOwnerOnly) {
  testsupport::ScopedEnv pw("FLEET_RUN_PW", kSecret);
  const auto list = targets({"ok-1"});
  const TargetPasswords passwords(list);
  std::ostringstream out;
  // Each mode lets the group or others write to the output folder, and each must be refused at
  // construction.
  for (const mode_t mode : {0777, 0770, 0702}) {
    fs::create_directories(out_);
    ::chmod(out_.c_str(), mode);
    try {
      FleetRun(setup(1), list, passwords, out);
      ADD_FAILURE() << "mode " << mode << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("others may write to the folder"), std::string::npos) << e.what();
    }
  }
  ::chmod(out_.c_str(), 0755);

  // A target's folder or its log planted as a link to somewhere else: the target is refused, nothing written there.
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // ok-1's folder is a link elsewhere, and ok-2's update.log is a link. Both targets are refused,
  // and nothing is written at the link's destination.
  fs::create_directory_symlink(elsewhere, out_ / "ok-1");
  const auto linked = targets({"ok-1", "ok-2"});
  fs::create_directories(out_ / "ok-2");
  fs::create_symlink(elsewhere / "update.log", out_ / "ok-2" / "update.log");
  const Outcome o = runFleet(linked, setup(1));
  EXPECT_EQ(o.exitCode, 1);
  for (const char* name : {"ok-1", "ok-2"}) {
    EXPECT_EQ(of(o.summary, name).result, "refused") << name;
    EXPECT_NE(of(o.summary, name).failure.find("a symbolic link"), std::string::npos) << of(o.summary, name).failure;
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // No runs- file: the child for ok-1 was never started.
  EXPECT_FALSE(fs::exists(state_ / "runs-ok-1"));

  // Outputs are the owner's alone.
  const Outcome good = runFleet(targets({"ok-3"}), setup(1));
  EXPECT_EQ(good.exitCode, 0);
  // Returns only the permission bits of the path's mode.
  auto modeOf = [](const fs::path& p) {
    struct stat info {};
    ::stat(p.c_str(), &info);
    return info.st_mode & 0777;
  };
  // The target's folder is 0700, and its output and the summary are 0600, whatever the process's
  // umask allows.
  EXPECT_EQ(modeOf(out_ / "ok-3"), 0700u);
  EXPECT_EQ(modeOf(out_ / "ok-3" / "output.txt"), 0600u);
  EXPECT_EQ(modeOf(out_ / "summary.json"), 0600u);
  const fs::path log = tmp_.path() / "own.log";
  // An OutputFile opened for appending, outside any run, is also created as 0600.
  OutputFile file(log, OutputFile::Mode::Append);
  // close returns an empty text when it succeeds.
  EXPECT_EQ(file.close(), "");
  EXPECT_EQ(modeOf(log), 0600u);
}

TEST_F(FleetRunTest, AnInputLyingWhereATargetsOutputGoesIsRefusedBeforeAnythingRuns) {
  testsupport::ScopedEnv pw("FLEET_RUN_PW", kSecret);
  const auto list = targets({"ok-1"});
  const TargetPasswords passwords(list);
  std::ostringstream out;
  fs::create_directories(out_ / "ok-1");
  ::chmod(out_.c_str(), 0700);
  ::chmod((out_ / "ok-1").c_str(), 0700);
  // A valid targets file's text, so only its location can be the reason it is refused.
  const std::string text = "[ok-1]\nconnection = Database=ok-1\n";
  for (const char* name : {"update.log", "trace.jsonl", "output.txt"}) {
    const fs::path file = out_ / "ok-1" / name;
    std::ofstream(file) << text;
    auto s = setup(1);
    // The targets file points at a file that the run would write for ok-1. The run must refuse at
    // construction, before it opens the file, so the text stays unchanged.
    s.targetsFile = file.string();
    try {
      FleetRun(s, list, passwords, out);
      ADD_FAILURE() << name << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("is the targets file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(testsupport::readFile(file), text);
    fs::remove(file);
  }
}

// --- merging the shards' summaries ---------------------------------------------------

TEST_F(FleetTest, ACraftedSummaryIsShownEscapedAndItsNumbersAreChecked) {
  // Control characters sit in a target's name and failure: ESC sequences, BEL and the C1 character
  // U+009B.
  const nlohmann::json base = nlohmann::json::parse(R"({"targetsFile": "t.conf", "shard": null, "targetsInFile": 1,
      "jobs": 1, "started": "2026-02-14T10:10:23.418+01:00", "finished": null, "seconds": 1.5, "stopped": null,
      "targets": [{"name": "a\u001b]52;c;eA==\u0007", "result": "failed", "from": 260222, "to": 260223,
        "builds": 1, "statements": 10, "warnings": 0, "seconds": 1.5, "exitCode": 1, "signal": null,
        "failure": "Fehler\u001b[8m\u009b2J", "started": null, "folder": "a"}]})");
  const fs::path file = write("summary.json", base.dump());
  const FleetSummary s = readSummaryFile(file);
  const std::string row = FleetTable(FleetTable::nameWidthFor(s.targets), 0).row(s.targets.at(0));
  EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
  EXPECT_EQ(row.find("\xc2\x9b"), std::string::npos) << row;
  // The escaped name begins the row, followed by at least the two spaces between columns.
  EXPECT_EQ(row.rfind("a\\u001B]52;c;eA==\\u0007  ", 0), 0u) << row;
  EXPECT_NE(row.find("Fehler\\u001B[8m\\u009B2J"), std::string::npos) << row;

  // Each case replaces one value of the base document. Every replacement must be refused with a
  // message that names the field.
  struct Case {
    const char* pointer;
    nlohmann::json value;
    std::string says;
  } cases[] = {
      {"/targets/0/seconds", 1e300, "seconds is no number of seconds"},
      {"/targets/0/seconds", -1, "seconds is no number of seconds"},
      {"/seconds", 1e300, "seconds is no number of seconds"},
      {"/targets/0/builds", 2147483648LL, "builds is no whole number from 0 to 99"},
      {"/targets/0/builds", 1.5, "builds is no whole number"},
      {"/targets/0/statements", -5, "statements is no whole number"},
      {"/targets/0/from", 1e12, "from is no whole number"},
      {"/targets/0/to", -1, "to is no whole number"},
      {"/targets/0/exitCode", 4096, "exitCode is no whole number from 0 to 255"},
      {"/targets/0/result", "ok\u001b[2J", "is no result of a target"},
      {"/shard", nlohmann::json{{"index", 3}, {"count", 2}}, "shard.index is no whole number from 1 to 2"},
      {"/jobs", -1, "jobs is no whole number"},
  };
  for (const auto& c : cases) {
    nlohmann::json doc = base;
    // json_pointer replaces exactly one value, so every other field stays valid.
    doc[nlohmann::json::json_pointer(c.pointer)] = c.value;
    write("bad.json", doc.dump());
    try {
      readSummaryFile(tmp_.path() / "bad.json");
      ADD_FAILURE() << c.pointer << " = " << c.value << " accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.pointer << ": " << e.what();
      // A result field holding ESC must not reach the message unescaped.
      EXPECT_EQ(std::string(e.what()).find('\x1b'), std::string::npos) << e.what();
    }
  }
}

TEST_F(FleetRunTest, TheShardsSummariesMergeIntoOneAndAMissingShardIsNamed) {
  std::vector<std::string> names{"ok-a", "ok-b", "fail-c", "ok-d", "ok-e"};
  const auto all = targets(names);
  for (int i = 1; i <= 2; ++i) {
    auto s = setup(2);
    s.shard = Shard{i, 2};
    // Each shard is told that the file holds all five targets, so a merge can see how many shards
    // there are.
    s.targetsInFile = all.size();
    // Both shards write into out_, each to its own file named by index and count.
    runFleet(targetsOfShard(all, {i, 2}), s);
  }
  EXPECT_TRUE(fs::exists(out_ / "summary-1-of-2.json"));
  EXPECT_TRUE(fs::exists(out_ / "summary-2-of-2.json"));
  MergedSummary merged = mergeSummaries({out_.string()});
  EXPECT_TRUE(merged.complete());
  ASSERT_EQ(merged.summary.targets.size(), 5u);
  // The merged targets are sorted by name, so fail-c comes before the ok- targets.
  EXPECT_EQ(merged.summary.targets[0].name, "fail-c");  // by name
  EXPECT_EQ(merged.summary.targets[0].result, "failed");
  // fail-c failed, so 4 of the 5 are up to date.
  EXPECT_EQ(merged.summary.counts().upToDate, 4u);
  EXPECT_TRUE(merged.notes.empty());

  // Shard 2 alone: shard 1 is missing.
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(out_ / "summary-2-of-2.json", elsewhere / "summary-2-of-2.json");
  merged = mergeSummaries({elsewhere.string()});
  // The summary of shard 2 of 2 alone names shard 1/2 as missing.
  EXPECT_EQ(merged.missingShards, std::vector<std::string>{"1/2"});

  // Shard 1 again, elsewhere, later: its targets are taken from the later summary.
  auto s = setup(2);
  s.outputDir = elsewhere;
  s.shard = Shard{1, 2};
  runFleet(targetsOfShard(all, {1, 2}), s);
  // fail-c ran again elsewhere, later. The later summary's results replace the earlier ones, and
  // notes records the replacement.
  merged = mergeSummaries({out_.string(), elsewhere.string()});
  EXPECT_TRUE(merged.complete());
  EXPECT_EQ(merged.summary.targets.size(), 5u);
  EXPECT_FALSE(merged.notes.empty());
  EXPECT_TRUE(merged.summary.upToDate()) << "fail-c resumed in the later run";

  // A folder without a summary and a document whose targets field is no list are both refused.
  EXPECT_THROW(mergeSummaries({tmp_.path().string()}), UsageError);  // no summary there
  write("bad.json", "{\"targets\": 3}");
  EXPECT_THROW(mergeSummaries({(tmp_.path() / "bad.json").string()}), UsageError);
}

TEST_F(FleetTest, TheSummaryOfAnIncompleteSetOfShardsDoesNotSayEveryTargetIsUpToDate) {
  FleetSummary one;
  one.targetsFile = "t.conf";
  one.shard = Shard{1, 2};
  one.targetsInFile = 2;
  one.jobs = 1;
  one.started = "2026-02-14T10:10:23.418+01:00";
  one.finished = "2026-02-14T10:10:24.418+01:00";
  TargetResult a;
  a.name = a.folder = "a";
  a.result = result::kUpdated;
  a.builds = 2;
  one.targets.push_back(a);
  const fs::path folder = tmp_.path() / "runs";
  fs::create_directories(folder);
  // summaryFileName gives the name of shard 1 of 2, as a sharded run writes it.
  writeSummaryFile(folder / summaryFileName(one.shard), one);

  SummaryOptions options;
  options.inputs = {folder.string()};
  std::ostringstream printed;
  // The command prints to std::cout, which is redirected here and restored right after the call.
  std::streambuf* const before = std::cout.rdbuf(printed.rdbuf());
  const int code = summaryCommand(options);
  std::cout.rdbuf(before);
  // Exit status 1: shard 2 is missing, so the set of targets is incomplete.
  EXPECT_EQ(code, 1);
  const std::string text = printed.str();
  EXPECT_NE(text.find("1 target: 1 updated in "), std::string::npos) << text;
  EXPECT_NE(text.find("; shard 2/2 is missing, so not every target is known\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("every target is up to date"), std::string::npos) << text;
}

// Which run of a target is the later one is decided by the instant it
// started, not by its text: shards in other time zones, reruns within a second.
TEST_F(FleetRunTest, TheLaterRunOfATargetIsFoundByItsStartingInstant) {
  struct Case {
    const char* first;
    const char* second;
    bool secondIsLater;
  };
  // Times are compared as instants. 10:00+01:00 is 09:00Z, earlier than 09:30Z, so the second is
  // later. A stamp without fractions equals .000, so .001 is later.
  const Case cases[] = {
      {"2026-02-14T10:10:23.100+01:00", "2026-02-14T10:10:23.900+01:00", true},   // the same second
      {"2026-02-14T10:10:23.900+01:00", "2026-02-14T10:10:23.100+01:00", false},
      {"2026-02-14T10:00:00+01:00", "2026-02-14T09:30:00+00:00", true},           // 09:00Z, 09:30Z
      {"2026-02-14T09:30:00-02:00", "2026-02-14T10:00:00+00:00", false},          // 11:30Z, 10:00Z
      {"2026-02-14T10:10:23+01:00", "2026-02-14T10:10:23.001+01:00", true},       // an older summary's stamp
  };
  for (const Case& c : cases) {
    // The pointer difference gives the case's index, so each case has its own folder.
    const fs::path folder = tmp_.path() / ("zones-" + std::to_string(&c - cases));
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    auto summaryOf = [&](const char* started, const char* result) {
      FleetSummary s;
      s.targetsFile = "targets.conf";
      s.targetsInFile = 1;
      s.jobs = 1;
      s.started = s.finished = started;
      TargetResult t;
      t.name = "meyer";
      t.result = result;
      t.started = started;
      t.folder = "meyer";
      s.targets.push_back(t);
      return s;
    };
    // The first summary says failed and the second up to date, so the merged result shows which of
    // the two counted as later.
    writeSummaryFile(folder / "a" / "summary.json", summaryOf(c.first, result::kFailed));
    writeSummaryFile(folder / "b" / "summary.json", summaryOf(c.second, result::kUpToDate));
    const MergedSummary merged = mergeSummaries({(folder / "a").string(), (folder / "b").string()});
    ASSERT_EQ(merged.summary.targets.size(), 1u);
    EXPECT_EQ(merged.summary.targets[0].result, c.secondIsLater ? result::kUpToDate : result::kFailed) << c.first << " " << c.second;
    // The merged start is the earlier of the two starts, and the merged finish the later of the
    // two finishes.
    EXPECT_EQ(merged.summary.started, c.secondIsLater ? c.first : c.second) << "the earlier start";
    EXPECT_EQ(merged.summary.finished, c.secondIsLater ? c.second : c.first) << "the later end";
  }
}

}  // namespace
