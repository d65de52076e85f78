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
  Result run(const std::string& arguments, const std::string& environment = {}) {
    return testsupport::runProgram(
        environment + " DBUPDATE_ODBC_DRIVERS=" FREETDS_ODBC_DRIVER " DBUPDATE_PASSWORD='" + kPassword + "' " +
            DBUPDATE + " " + arguments,
        tmp_);
  }

  static bool holdsPassword(const std::string& text) {
    return text.find("Pa55") != std::string::npos || text.find("w}rt") != std::string::npos;
  }

  testsupport::TempDir tmp_{"dbupdate-run-test"};
  const fs::path& dir_ = tmp_.path();
};

// Port 1 on the loopback address serves as the closed port, and a login timeout of 2 keeps the
// failed attempt short; a refused connection is expected to end with exit code 3 rather than the
// usage code 2.
TEST_F(DbupdateRunTest, AClosedPortExitsThreeWithAClearMessageAndNoPassword) {
  const fs::path trace = dir_ / "trace.jsonl", log = dir_ / "update.log";
  const std::string connection =
      std::string("Driver=") + FREETDS_ODBC_DRIVER + ";Server=127.0.0.1;Port=1;Database=Kanzlei;UID=sa";
  Result r = run("run --connection '" + connection + "' --installation-type 0 --login-timeout 2 --trace " +
                 trace.string() + " --log " + log.string());
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("Keine Verbindung zu '" + connection + "': "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Unable to connect"), std::string::npos) << r.err;
  // The trace and the log are searched as well as stdout and stderr, since the password reaches
  // dbupdate through the environment and could surface in any of the four.
  for (const std::string& output : {r.out, r.err, read(trace), read(log)})
    EXPECT_FALSE(holdsPassword(output)) << output;
  // The trace must still record the Connect attempt, so the password check above ran over a trace
  // that really covers the connection.
  EXPECT_NE(read(trace).find("\"operation\":\"Connect\""), std::string::npos);
}

// Each case is refused before any connection is tried; those with PWD also show that the refusal
// names the fault without quoting the value back.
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
      {"run --dsn 'Kanzlei;UID=sa;PWD=geheim42'", "the data source name carries a password"},
      {"run --dsn 'Kanzlei;PWD={geheim42}'", "the data source name carries a password"},
      {"run --dsn 'Kanzlei;Server=other'", "a data source name holds no ';'"},
      {"status --dsn 'Kanzlei;Pwd=geheim42'", "the data source name carries a password"},
  };
  for (const auto& c : cases) {
    Result r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    // Every case is checked for the secret, including those that carry none, so a message that
    // echoes its input is caught wherever such input turns up.
    EXPECT_EQ(r.err.find("geheim42"), std::string::npos) << r.err;
  }
}

// Covers both where a driver may come from and which keys may be set, in a connection string and
// in a data source read from the ini file below.
TEST_F(DbupdateRunTest, ADriverOnlyByItsRegisteredNameOrAnAllowedPathAndNoKeyThatWritesFiles) {
  // Data sources of this test only: the driver manager reads $ODBCINI (or ~/.odbc.ini).
  const fs::path ini = tmp_.file(".odbc.ini",
                                 "[Dumps]\nDriver=FreeTDS\nServer=127.0.0.1\nDumpFile=" + (dir_ / "dump.txt").string() +
                                     "\n\n[Traces]\nDriver=FreeTDS\nTraceFile=" + (dir_ / "trace.txt").string() +
                                     "\n\n[Loads]\nDriver=" + (dir_ / "evil.so").string() + "\nServer=127.0.0.1\n" +
                                     "\n[Unlisted]\nDriver=FreeTDS\nMy_Dump_Target=" + (dir_ / "dump.txt").string() +
                                     "\n");
  struct Case {
    std::string arguments, says;
  } cases[] = {
      {"run --connection 'Driver=" + (dir_ / "evil.so").string() + ";Server=db;UID=sa'", "is a path: give the name"},
      {"status --connection 'Driver=libtdsodbc.so;Server=db;UID=sa'", "is not registered with the driver manager"},
      {"run --connection 'Driver=FreeTDS;Server=db;UID=sa;DumpFile=/etc/passwd'", "sets \"DumpFile\": dbupdate refuses"},
      {"run --connection 'Driver=FreeTDS;Server=db;UID=sa; dumpfileappend = 1'", "sets \"dumpfileappend\""},
      {"run --connection 'Driver=FreeTDS;Server=db;DebugFlags=0xffff'", "sets \"DebugFlags\""},
      // Where readers part: a "}}" some take for the end of the value.
      {"run --connection 'Driver=FreeTDS;Server=db;App={a}};TraceFile=/tmp/t;b}'", "sets \"TraceFile\""},
      {"run --connection 'Driver=FreeTDS;SAVEFILE=/tmp/t;Server=db'", "sets \"SAVEFILE\""},
      {"run --connection 'FILEDSN=/tmp/t;Server=db'", "sets \"FILEDSN\""},
      {"run --connection 'DSN=Dumps;UID=sa'", "the data source \"Dumps\" sets \"DumpFile\""},
      {"run --dsn Dumps", "the data source \"Dumps\" sets \"DumpFile\""},
      {"status --dsn Traces", "the data source \"Traces\" sets \"TraceFile\""},
      {"run --dsn Loads", "the data source \"Loads\": the driver"},
      {"run --dsn Unlisted", "the data source \"Unlisted\" sets \"My_Dump_Target\""},
  };
  // HOME and ODBCINI both point at the test folder, so the driver manager sees only the data
  // sources written above and none of the machine's own.
  for (const auto& c : cases) {
    // The login timeout of 1 bounds the run if a case were to get past the checks and try to
    // connect.
    Result r = run(c.arguments + " --installation-type 0 --login-timeout 1",
                   "HOME=" + dir_.string() + " ODBCINI=" + ini.string());
    EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
  }
  // Neither target file may exist afterwards, which shows each refusal came before the driver
  // could open the file its key names.
  for (const char* file : {"dump.txt", "trace.txt"}) EXPECT_FALSE(fs::exists(dir_ / file)) << file;
}

}  // namespace
