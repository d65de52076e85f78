// dbupdate on a terminal as an operator sees it: the output of a real
// pseudo-terminal of 60, 80 and 200 columns read back as a screen, plain
// output where no terminal is, and the temporary folder on a Ctrl-C.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TerminalScreen.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TerminalScreen;

struct TerminalRun {
  std::string output;
  int status = 0;
};

// Runs dbupdate with `args` on a new terminal of `width` columns, with the
// environment's TERM and NO_COLOR as given (nullptr: unset) and TMPDIR at
// `tmp`. `onStart` runs once the child is started, with its id and the
// terminal's descriptor.
template <typename OnStart>
TerminalRun onTerminal(const std::vector<std::string>& args, int width, const char* term, const char* noColor,
                       const fs::path& tmp, OnStart onStart) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = 24;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    term ? ::setenv("TERM", term, 1) : ::unsetenv("TERM");
    noColor ? ::setenv("NO_COLOR", noColor, 1) : ::unsetenv("NO_COLOR");
    ::unsetenv("COLUMNS");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(DBUPDATE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(DBUPDATE, argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  onStart(child, master);
  // Until the child is gone and the terminal has nothing more (EIO).
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.output.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::waitpid(child, &run.status, 0);
  ::close(master);
  return run;
}

TerminalRun onTerminal(const std::vector<std::string>& args, int width, const char* term = "xterm-256color",
                       const char* noColor = nullptr) {
  return onTerminal(args, width, term, noColor, fs::temp_directory_path(), [](pid_t, int) {});
}

const std::regex kOverall(R"(^Build (\d+) of 24: 26\.02\.\d+)");
const std::regex kBar(R"(^(\[[#.]+\] )?\d+/\d+)");

TEST(DbupdateTerminalTest, ProgressFitsTheTerminalAndLeavesNoStaleLine) {
  for (int width : {60, 80, 200}) {
    const std::string label = std::to_string(width) + " columns";
    const TerminalRun run = onTerminal({"plan"}, width);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << label << "\n" << run.output;
    TerminalScreen screen(width);
    int frames = 0, lastBuild = 0;
    for (std::string_view frame : testsupport::framesOf(run.output)) {
      screen.feed(frame);
      ASSERT_EQ(screen.unknown(), "") << label;
      const auto rows = screen.rows();
      // The cursor rests at the start of the live lines, the last rows.
      ASSERT_LE(rows.size() - static_cast<std::size_t>(screen.cursorRow()), 2u) << label;
      // Live lines only in the last two rows, the overall line above the bar.
      for (std::size_t r = 0; r + 2 < rows.size(); ++r) {
        ASSERT_FALSE(std::regex_search(rows[r], kOverall)) << label << ": stale row " << r << "\n" << screen.text();
        ASSERT_FALSE(std::regex_search(rows[r], kBar)) << label << ": stale row " << r << "\n" << screen.text();
      }
      std::smatch m;
      if (rows.size() >= 2 && std::regex_search(rows.back(), kBar)) {
        ++frames;
        ASSERT_TRUE(std::regex_search(rows[rows.size() - 2], m, kOverall)) << label << "\n" << screen.text();
        lastBuild = std::max(lastBuild, std::stoi(m[1]));
        EXPECT_LT(rows.back().size(), static_cast<std::size_t>(width) * 2) << label;
      }
    }
    EXPECT_GT(frames, 24) << label;
    EXPECT_EQ(lastBuild, 24) << label;
    // The end: the summary, and no live line left anywhere.
    const auto rows = screen.rows();
    EXPECT_NE(screen.text().find("Summary: 24 builds run, "), std::string::npos) << label;
    for (const auto& row : rows) {
      EXPECT_FALSE(std::regex_search(row, kOverall)) << label << ": " << row;
      EXPECT_FALSE(std::regex_search(row, kBar)) << label << ": " << row;
    }
  }
}

// The window is narrowed three times while dbupdate writes (80, 60, 40, 25
// columns, as a tmux pane dragged smaller), each time with frames drawn for
// the old width still on their way: the screen and its scrollback, read back,
// hold no copy of the progress lines.
TEST(DbupdateTerminalTest, ResizesLeaveNoCopyOfTheProgressInTheScrollback) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("NO_COLOR");
    ::unsetenv("COLUMNS");
    ::execl(DBUPDATE, DBUPDATE, "plan", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TerminalScreen screen(80);
  const std::pair<const char*, int> resizes[] = {{"Build 2 of 24", 60}, {"Build 8 of 24", 40}, {"Build 16 of 24", 25}};
  std::size_t next = 0;
  std::string output, pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
    pending.append(buf, static_cast<std::size_t>(n));
    // A terminal takes each of dbupdate's writes (a frame) whole: the window
    // changes between frames, here before the last one read, not inside it.
    const std::size_t last = pending.rfind("\r\x1b[");
    if (last == std::string::npos || last == 0) continue;
    screen.feed(std::string_view(pending).substr(0, last));
    pending.erase(0, last);
    if (next < std::size(resizes) && output.find(resizes[next].first) != std::string::npos) {
      // Let dbupdate write ahead for the old width, then narrow the window:
      // what it wrote meanwhile is drawn at the new one.
      ::usleep(50 * 1000);
      size.ws_col = static_cast<unsigned short>(resizes[next].second);
      ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
      screen.resize(resizes[next].second);
      ++next;
    }
  }
  screen.feed(pending);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  ASSERT_EQ(next, std::size(resizes)) << "the update ended before every resize";
  EXPECT_EQ(screen.unknown(), "");
  EXPECT_EQ(screen.width(), 25);
  EXPECT_NE(screen.text().find("Summary: 24 "), std::string::npos) << screen.text();
  for (const auto& row : screen.rows()) {
    EXPECT_FALSE(std::regex_search(row, std::regex(R"(^Build \d+ of)"))) << row << "\n" << screen.text();
    EXPECT_FALSE(std::regex_search(row, kBar)) << row << "\n" << screen.text();
  }
}

TEST(DbupdateTerminalTest, PlainOutputHoldsNoEscapeByte) {
  testsupport::TempDir dir("dbupdate-plain");
  struct Case {
    const char* name;
    std::string output;
  } cases[] = {
      {"TERM=dumb", onTerminal({"plan"}, 80, "dumb").output},
      {"no TERM", onTerminal({"plan"}, 80, nullptr).output},
      {"NO_COLOR=1", onTerminal({"plan"}, 80, "xterm", "1").output},
      {"a pipe", testsupport::runProgram(std::string("(TERM=xterm ") + DBUPDATE + " plan | cat)", dir).out},
      {"a pipe, verbose", testsupport::runProgram(std::string("(TERM=xterm ") + DBUPDATE + " plan -v | cat)", dir).out},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.output.find('\x1b'), std::string::npos) << c.name;
    EXPECT_NE(c.output.find("Build 24 of 24: 26.02.24"), std::string::npos) << c.name << "\n" << c.output;
    EXPECT_NE(c.output.find("Summary: 24 builds run, "), std::string::npos) << c.name;
  }
}

TEST(DbupdateTerminalTest, QuietShowsTheSummaryAndVerboseEveryStatement) {
  testsupport::TempDir dir("dbupdate-quiet");
  auto r = testsupport::runProgram(std::string(DBUPDATE) + " plan --quiet", dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("Summary: 24 builds run, \\d+ statements executed by the scripts "
                                                 "and tasks, 0 warnings\n")))
      << r.out;
  const TerminalRun quiet = onTerminal({"plan", "-q"}, 80);
  EXPECT_EQ(quiet.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(quiet.output.find("Build 1 of 24"), std::string::npos);

  r = testsupport::runProgram(std::string(DBUPDATE) + " plan --from 260223 --verbose", dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n    SQL: "), std::string::npos) << r.out;
  r = testsupport::runProgram(std::string(DBUPDATE) + " plan --quiet --verbose", dir);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--quiet excludes --verbose"), std::string::npos) << r.err;
}

// A Ctrl-C, typed while the update runs, ends dbupdate as a Ctrl-C ends a
// program, and its private folder of the component's registration goes with it.
TEST(DbupdateTerminalTest, CtrlCLeavesNoTemporaryFolder) {
  testsupport::TempDir tmp("dbupdate-ctrlc");
  int interrupted = 0;
  for (int attempt = 0; attempt < 20 && interrupted < 3; ++attempt) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tmp.path().c_str(), IN_CREATE), 0);
    const TerminalRun run = onTerminal({"plan", "--verbose"}, 80, "xterm", nullptr, tmp.path(), [&](pid_t, int master) {
      // The folder appears: the update is about to run. Type Ctrl-C.
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 10000) == 1) {
        ASSERT_EQ(::write(master, "\x03", 1), 1);
      }
    });
    ::close(watch);
    if (WIFSIGNALED(run.status)) {
      EXPECT_EQ(WTERMSIG(run.status), SIGINT);
      ++interrupted;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp.path())) left.push_back(entry.path().filename().string());
    ASSERT_TRUE(left.empty()) << "attempt " << attempt << ": " << left.front() << " stays behind";
  }
  EXPECT_GE(interrupted, 1) << "the Ctrl-C never came while dbupdate ran";
}

TEST(DbupdateTerminalTest, TerminationAndAClosedPipeLeaveNoTemporaryFolder) {
  testsupport::TempDir tmp("dbupdate-signals");
  // The reader goes after the first line; the next write ends dbupdate by SIGPIPE.
  const std::string pipe = "(TMPDIR=" + tmp.path().string() + " " + DBUPDATE + " plan --verbose | head -n 1)";
  const auto r = testsupport::runProgram(pipe, tmp);
  // The first line: the backup check's question, shown by --verbose.
  EXPECT_TRUE(r.out.starts_with("    SQL: IF HAS_PERMS_BY_NAME(N'msdb.dbo.backupset'")) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("dbupdate-")) << name << " stays behind";
  }
}

}  // namespace
