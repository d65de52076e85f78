// `dbupdate run` as a user runs it when something is wrong: exit codes, the
// message, and that the password shows up nowhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Pa55;w}rt-7";

using Result = testsupport::ProgramResult;

class DbupdateRunTest : public ::testing::Test {
 protected:
  static std::string read(const fs::path& p) { return testsupport::readFile(p); }

  // Runs dbupdate with the password in the environment, no terminal anywhere.
  Result run(const std::string& arguments) {
    return testsupport::runProgram(
        std::string("DBUPDATE_PASSWORD='") + kPassword + "' " + DBUPDATE + " " + arguments, tmp_);
  }

  static bool holdsPassword(const std::string& text) {
    return text.find("Pa55") != std::string::npos || text.find("w}rt") != std::string::npos;
  }

  testsupport::TempDir tmp_{"dbupdate-run-test"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(DbupdateRunTest, AClosedPortExitsThreeWithAClearMessageAndNoPassword) {
  const fs::path trace = dir_ / "trace.jsonl", log = dir_ / "update.log";
  const std::string connection =
      std::string("Driver=") + FREETDS_ODBC_DRIVER + ";Server=127.0.0.1;Port=1;Database=Kanzlei;UID=sa";
  Result r = run("run --connection '" + connection + "' --installation-type 0 --login-timeout 2 --trace " +
                 trace.string() + " --log " + log.string());
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("Keine Verbindung zu '" + connection + "': "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Unable to connect"), std::string::npos) << r.err;
  for (const std::string& output : {r.out, r.err, read(trace), read(log)})
    EXPECT_FALSE(holdsPassword(output)) << output;
  EXPECT_NE(read(trace).find("\"operation\":\"Connect\""), std::string::npos);
}

TEST_F(DbupdateRunTest, BadUsageExitsTwoWithoutEchoingAPassword) {
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"run", "give --connection STRING or --dsn NAME"},
      {"run --connection 'Driver=FreeTDS;Server=db;UID=sa;PWD=geheim42'",
       "the connection string carries a password; leave it out and give it in $DBUPDATE_PASSWORD or at the prompt"},
      {"run --connection 'Driver=FreeTDS' --dsn Kanzlei", "--connection excludes --dsn"},
      {"run --dsn Kanzlei --login-timeout 0", "--login-timeout"},
  };
  for (const auto& c : cases) {
    Result r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.err.find("geheim42"), std::string::npos) << r.err;
  }
}

}  // namespace
