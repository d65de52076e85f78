// dbupdate's command line as a new user meets it: a mistyped command or
// option, versions in either form, --version, the exit codes under --help,
// and output that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "support/ProgramRun.h"

namespace {

class DbupdateCommandLineTest : public ::testing::Test {
 protected:
  // Each run is dbupdate with the given arguments, started in a fresh temporary folder.
  testsupport::ProgramResult run(const std::string& args) {
    return testsupport::runProgram(std::string(DBUPDATE) + " " + args, dir_);
  }
  testsupport::TempDir dir_{"dbupdate-commandline"};
};

TEST_F(DbupdateCommandLineTest, AMistypedNameGetsTheOneMeant) {
  struct Case {
    const char* args;
    const char* err;
  } cases[] = {
      {"plna", "dbupdate: unknown command plna; did you mean plan? (commands: plan, tasks, scripts, run, status"},
      {"--verison", "dbupdate: unknown option --verison; did you mean --version?"},
      {"", "dbupdate: give a command (plan, tasks, scripts, run, status"},
      {"plan --form 260200", "dbupdate plan: unknown option --form; did you mean --from?\n"},
      {"plan --scenaro x.json", "dbupdate plan: unknown option --scenaro; did you mean --scenario?\n"},
      {"run --conection x", "dbupdate run: unknown option --conection; did you mean --connection?\n"},
      {"status --jsn", "dbupdate status: unknown option --jsn; did you mean --json?\n"},
      {"scripts --chek", "dbupdate scripts: unknown option --chek; did you mean --check?\n"},
      {"plan --wholly-unknown", "dbupdate plan: unknown option --wholly-unknown\n"},
      {"update", "dbupdate: unknown command update (commands: plan, tasks, scripts, run, status"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    // Every mistake exits 2 and writes nothing to standard output. Only the start of standard
    // error is compared, because the message goes on after it, as the cut-off command lists show.
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.args << "\n" << r.err;
  }
}

TEST_F(DbupdateCommandLineTest, VersionsAreTakenAsTheProgramWritesThem) {
  struct Case {
    const char* args;
    int exitCode;
    const char* expected;  // in standard output on success, else in standard error
  } cases[] = {
      {"plan -q --from 26.02.22", 0, "Summary: 2 builds run"},
      {"plan -q --from 260222", 0, "Summary: 2 builds run"},
      {"plan -q --from 26.02.23 --target 26.02.24", 0, "Summary: 1 build run"},
      {"tasks --from 26.02.20", 0, "4\n"},
      {"tasks --from 260220", 0, "4\n"},
      {"scripts --build 26.02.3 --json", 0, "\"DBU260203\""},
      {"plan --from 26.02.2x", 2, "dbupdate plan: --from: \"26.02.2x\" is no version; write it as 260222 or 26.02.22\n"},
      {"plan --from 99999999999", 2, "is no version; write it as 260222 or 26.02.22\n"},
      {"run --connection x --target 0.0.0", 2, "--target: 0.0.0 is below 1, the lowest it can be\n"},
      {"scripts --build 26.02", 2, "\"26.02\" is no version; write it as 260203 or 26.02.3, or give the build (3)\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
    // The expected text is looked for in standard output on success and in standard error
    // otherwise. The dotted and plain forms of one version must give the same result.
    const std::string& where = c.exitCode == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.expected), std::string::npos) << c.args << "\n" << where;
    // Never CLI11's range of a double.
    EXPECT_EQ(r.err.find("17976931348623157"), std::string::npos) << c.args;
  }
}

TEST_F(DbupdateCommandLineTest, VersionNamesProgramComponentReleaseAndNewestBuild) {
  const auto r = run("--version");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first line gives the program's version, the second the component and the path of its
  // shared library, and the third the release and its newest build in both forms.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("dbupdate \\d+\\.\\d+\\.\\d+\n"
                                                 "component QEVyDBU2602 \\d+\\.\\d+\\.\\d+ \\(.*/QEVyDBU2602\\.so\\)\n"
                                                 "release 26\\.02, newest build 26\\.02\\.24 \\(260224\\)\n")))
      << r.out;
  // Without its component the program still says what it is, and fails.
  const auto lone = testsupport::runProgram("cp " + std::string(DBUPDATE) + " " + dir_.path().string() + " && " +
                                                (dir_.path() / "dbupdate").string() + " --version",
                                            dir_);
  EXPECT_EQ(lone.exitCode, 2);
  EXPECT_TRUE(lone.out.starts_with("dbupdate ")) << lone.out;
  EXPECT_NE(lone.err.find("QEVyDBU2602.so does not exist"), std::string::npos) << lone.err;
}

// Each help lists the exit codes its command can give, in lines that fit the
// width without a word cut, and names values plainly: no parser leftovers.
TEST_F(DbupdateCommandLineTest, EveryHelpListsItsOwnExitCodesInWholeWords) {
  struct Case {
    const char* args;
    const char* codes;
  } cases[] = {
      {"--help", "012345"},       {"plan --help", "012"},   {"run --help", "012345"},  {"status --help", "01234"},
      {"scripts --help", "012"}, {"tasks --help", "012"},  {"summary --help", "012"},
      {"history --help", "0123"},
  };
  // An exit code line is two spaces, one digit and two more spaces. Only lines from Exit codes: on
  // are scanned, so digits elsewhere in the help are not counted, and the digits found must be
  // exactly the command's codes, in order.
  const std::regex code("^  (\\d)  ");
  for (const auto& c : cases) {
    // COLUMNS sets the width the help is wrapped to; each help is checked at 50 and at 80 columns.
    for (int width : {50, 80}) {
      const std::string label = std::string(c.args) + " at " + std::to_string(width);
      const auto r =
          testsupport::runProgram("COLUMNS=" + std::to_string(width) + " " + DBUPDATE + " " + c.args, dir_);
      EXPECT_EQ(r.exitCode, 0) << label;
      const std::size_t codesAt = r.out.find("Exit codes:\n");
      ASSERT_NE(codesAt, std::string::npos) << label << "\n" << r.out;
      std::string listed;
      std::istringstream lines(r.out.substr(codesAt));
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, code)) listed += m[1];
      }
      EXPECT_EQ(listed, c.codes) << label << "\n" << r.out;
      std::istringstream all(r.out);
      // No line may be longer than the width.
      for (std::string line; std::getline(all, line);)
        EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << label << ": " << line;
      // These are the parser's own type and constraint markers, and none may appear in the help.
      for (const char* leftover : {"VERSION:VERSION", "INT:", "TEXT", "Excludes:", "Needs:", "REQUIRED", " VALUE"})
        EXPECT_EQ(r.out.find(leftover), std::string::npos) << label << ": " << leftover << "\n" << r.out;
      EXPECT_EQ(r.out.find("./"), std::string::npos) << label;  // the program is dbupdate
    }
  }
  // Words stay whole: the variables that broke at 80 columns.
  const auto plan = testsupport::runProgram(std::string("COLUMNS=80 ") + DBUPDATE + " plan --help", dir_);
  // At 80 columns this variable name must appear whole, not split over two lines.
  EXPECT_NE(plan.out.find("$DBUPDATE_SETTINGS"), std::string::npos) << plan.out;
  // A range in words.
  const auto run = testsupport::runProgram(std::string("COLUMNS=80 ") + DBUPDATE + " run --help", dir_);
  EXPECT_NE(run.out.find("(default 15; 1 to 3600)"), std::string::npos) << run.out;
}

// The parser's own messages come as plain sentences.
TEST_F(DbupdateCommandLineTest, UsageErrorsAreSaidInPlainWords) {
  struct Case {
    const char* args;
    const char* err;
  } cases[] = {
      {"plan --from 1 --from 2", "dbupdate plan: --from is given 2 times; give it once\n"},
      {"run --connection x --login-timeout 0", "dbupdate run: --login-timeout: \"0\" is no number from 1 to 3600\n"},
      {"scripts --check --fail-on x", "dbupdate scripts: --fail-on: \"x\" is none of error, warning, note\n"},
      {"scripts --build x", "dbupdate scripts: --build: \"x\" is no number\n"},
      {"plan --log", "dbupdate plan: --log needs a value\n"},
      {"plan extra", "dbupdate plan: extra: no such option, and no value belongs here\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    // Here the whole of standard error must match: the message, with nothing after it.
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// Office 1's return folder of 2025 exists and holds the built-in scenario's
// file of invoice 4711, none of 4712: 4712 is reset. Office 7's folder is
// missing: its invoice 4713 keeps its status.
TEST_F(DbupdateCommandLineTest, ARelativeDocumentsLayoutFindsTheReturnFoldersBelowTheCurrentFolder) {
  // Only office 1's return folder for 2025 is created; office 7 has none.
  std::filesystem::create_directories(dir_.path() / "1/2025/Rechnungen/VRP_Rueck");
  // Both layouts, one with ./ in front and a slash at the end, must resolve the same way below the
  // current folder, which the cd sets.
  for (const char* layout : {"{office}/{year}", "./{office}/{year}/"}) {
    const auto r = testsupport::runProgram(
        "cd " + dir_.path().string() + " && " + DBUPDATE + " plan --verbose --documents '" + layout + "'", dir_);
    ASSERT_EQ(r.exitCode, 0) << layout << "\n" << r.err;
    // 4712 has no file in the folder, so its status is reset. 4711's file is there, and 4713's
    // office has no folder, so neither of them appears.
    EXPECT_NE(r.out.find("SQL: UPDATE dbo.Rechnung_X SET eRechnungStatus = 0 WHERE flRg_ID = 4712\n"),
              std::string::npos)
        << layout << "\n" << r.out;
    EXPECT_EQ(r.out.find("WHERE flRg_ID = 4711\n"), std::string::npos) << layout;
    EXPECT_EQ(r.out.find("WHERE flRg_ID = 4713\n"), std::string::npos) << layout;
  }
}

// Settings files saved by an editor that writes a byte-order mark.
TEST_F(DbupdateCommandLineTest, ASettingsFileWithAByteOrderMarkIsRead) {
  // The file starts with a byte-order mark and uses CRLF line endings.
  const auto settings = dir_.file("dbupdate.conf", "\xEF\xBB\xBFinstallation-type = 1\r\ndata-path = daten\r\n");
  const auto r = run("plan -q --settings " + settings.string() + " --log " + (dir_.path() / "update.log").string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = testsupport::readFile(dir_.path() / "update.log");
  EXPECT_NE(log.find("installation type (" + settings.string() + ":1): 1, "), std::string::npos) << log;
  // A relative data folder counts from the settings file's folder.
  EXPECT_NE(log.find("data folder (" + settings.string() + ":2): " + (dir_.path() / "daten").string() + "\n"),
            std::string::npos)
      << log;
}

TEST_F(DbupdateCommandLineTest, OutputThatCannotBeWrittenIsAnError) {
  struct Case {
    const char* args;
    int exitCode;
  } cases[] = {
      {"plan", 1},
      {"plan --quiet", 1},
      {"--help", 1},
      {"--version", 1},
      {"tasks --from 260200", 1},
      {"scripts --build 3", 1},
      // An error already has its exit code.
      {"plan --from x", 2},
  };
  for (const auto& c : cases) {
    // Writes to /dev/full fail as they would on a full disk. A failed write to standard output
    // must give exit code 1 and a message on standard error, while a usage error keeps its code 2.
    const auto r = testsupport::runProgram("(" + std::string(DBUPDATE) + " " + c.args + " > /dev/full)", dir_);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
    if (c.exitCode == 1) {
      EXPECT_NE(r.err.find("dbupdate: standard output"), std::string::npos) << c.args << "\n" << r.err;
    }
  }
  // Standard error lost as well: still not success.
  const int status = std::system((std::string(DBUPDATE) + " plan > /dev/full 2> /dev/full").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // What fails is standard error alone (a usage error's message).
  const int usage = std::system((std::string(DBUPDATE) + " plna 2> /dev/full").c_str());
  EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 2) << usage;
}

}  // namespace
