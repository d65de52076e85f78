// dbupdate_bench writes several hundred MB of scripts to a folder under
// $TMPDIR: --help runs nothing, a bad option is refused before anything is
// written, and the folder is gone however the bench ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

// The smallest bench that runs every step.
const std::vector<std::string> kSmall{"--mib", "1", "--data-mib", "1", "--runs", "1"};

class DbupdateBenchTest : public ::testing::Test {
 protected:
  // Starts the bench with $TMPDIR in the test's folder, standard output to
  // `out` and standard error to err.txt.
  pid_t start(const std::vector<std::string>& arguments, int out) {
    std::vector<std::string> argv{DBUPDATE_BENCH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string err = (tmp_.path() / "err.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", temp_.c_str(), 1);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(errFd, STDERR_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }
  static int wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  // Runs the bench to its end with standard output to `outFile`.
  int run(const std::vector<std::string>& arguments, const std::string& outFile) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int status = wait(start(arguments, out));
    ::close(out);
    return status;
  }
  bool tempIsEmpty() const { return fs::is_empty(temp_); }
  std::string err() const { return testsupport::readFile(tmp_.path() / "err.txt"); }

  testsupport::TempDir tmp_{"dbupdate-bench-test"};
  const fs::path temp_ = [this] {
    fs::create_directories(tmp_.path() / "tmp");
    return tmp_.path() / "tmp";
  }();
};

TEST_F(DbupdateBenchTest, HelpPrintsTheUsageAndRunsNothing) {
  const std::string out = (tmp_.path() / "out.txt").string();
  for (const char* help : {"--help", "-h"}) {
    const int status = run({"--mib", "1", help}, out);
    ASSERT_TRUE(WIFEXITED(status)) << help;
    EXPECT_EQ(WEXITSTATUS(status), 0) << help;
    EXPECT_TRUE(testsupport::readFile(out).starts_with("usage: dbupdate_bench [--mib N]")) << help;
    EXPECT_NE(testsupport::readFile(out).find("--help          print this and run nothing"), std::string::npos);
    EXPECT_TRUE(tempIsEmpty()) << help;
  }
}

TEST_F(DbupdateBenchTest, ABadOptionIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--mb", "1"}, "unknown option --mb"},
      {{"--mib", "0"}, "--mib: not a count: 0"},
      {{"--runs", "two"}, "--runs: not a count: two"},
      {{"--data-mib", "1x"}, "--data-mib: not a count: 1x"},
      {{"--mib"}, "--mib needs a value"},
  };
  for (const auto& c : cases) {
    const int status = run(c.arguments, "/dev/null");
    ASSERT_TRUE(WIFEXITED(status)) << c.error;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.error;
    EXPECT_TRUE(err().starts_with(std::string("dbupdate_bench: ") + c.error + "\nusage: ")) << err();
    EXPECT_TRUE(tempIsEmpty()) << c.error;
  }
}

// `dbupdate_bench | head -1`: the reader is gone when the first line is
// written. The bench removes its folder and then ends by SIGPIPE, as a
// program in a pipe does.
TEST_F(DbupdateBenchTest, AClosedPipeEndsTheBenchWithoutItsFolder) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ::close(pipe[0]);
  const int status = wait(start(kSmall, pipe[1]));
  ::close(pipe[1]);
  ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << err();
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_TRUE(tempIsEmpty());
}

TEST_F(DbupdateBenchTest, AnOutputThatCannotBeWrittenEndsTheBenchWithoutItsFolder) {
  const int status = run(kSmall, "/dev/full");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err(), "dbupdate_bench: standard output: No space left on device\n");
  EXPECT_TRUE(tempIsEmpty());
}

// Stopped while it works (its folder exists): the run in progress and the
// bench end, the folder is removed, and the bench ends by the signal.
TEST_F(DbupdateBenchTest, AStopSignalEndsTheBenchWithoutItsFolder) {
  for (int signal : {SIGTERM, SIGINT}) {
    const int out = ::open("/dev/null", O_WRONLY);
    const pid_t pid = start({"--mib", "8", "--data-mib", "8", "--runs", "50"}, out);
    ::close(out);
    int early = 0;
    while (tempIsEmpty()) {
      ASSERT_EQ(::waitpid(pid, &early, WNOHANG), 0) << "ended before its folder was made: " << early << err();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, signal);
    const int status = wait(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << err();
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(tempIsEmpty());
  }
}

}  // namespace
