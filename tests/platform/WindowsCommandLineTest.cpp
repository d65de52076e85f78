/*
 * Checks how one argument is quoted for a Windows command line. It also checks that splitting the
 * joined line gives back the program path and each argument unchanged. Quotes appear only for an
 * empty argument, a blank, a tab or a quote. Backslashes are doubled only where a quote follows,
 * the closing quote included.
 */
#include "platform/WindowsCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct QuotingCase {
  std::string argument;
  std::string quoted;
};

class WindowsCommandLineQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(WindowsCommandLineQuoting, QuotesOnlyWhatNeedsItAndReadsBackTheSame) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::quoteWindowsArgument(c.argument), c.quoted) << c.argument;
  const auto back = platform::splitWindowsCommandLine(platform::windowsCommandLine("C:\\dbu\\dbupdate.exe", {c.argument}));
  ASSERT_EQ(back.size(), 2u) << c.argument;
  EXPECT_EQ(back[0], "C:\\dbu\\dbupdate.exe");
  EXPECT_EQ(back[1], c.argument);
}

// "C:\Daten\" stays bare, since no quote follows its backslash. "C:\Meine Daten\" is quoted, and
// its last backslash is doubled so it does not escape the closing quote. In a\"b the backslash
// doubles and the quote gets its own backslash.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsCommandLineQuoting,
    ::testing::Values(QuotingCase{"run", "run"}, QuotingCase{"", "\"\""},
                      QuotingCase{"C:\\Program Files\\QEV", "\"C:\\Program Files\\QEV\""},
                      QuotingCase{"C:\\Daten\\", "C:\\Daten\\"},
                      QuotingCase{"C:\\Meine Daten\\", "\"C:\\Meine Daten\\\\\""},
                      QuotingCase{"\\\\fs01\\Dokumente\\Büro Süd", "\"\\\\fs01\\Dokumente\\Büro Süd\""},
                      QuotingCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                      QuotingCase{"a\\\"b", "\"a\\\\\\\"b\""}, QuotingCase{"tab\there", "\"tab\there\""},
                      QuotingCase{"Server=sql01;Database=Kanzlei", "Server=sql01;Database=Kanzlei"}));

TEST(WindowsCommandLine, ManyArgumentsReadBackInOrder) {
  // Among these are an empty argument, a lone quote, two backslashes and a trailing backslash
  // after a blank. The program path has a blank as well.
  const std::vector<std::string> args{"run", "--trace", "C:\\out dir\\trace.jsonl", "", "\"", "\\\\", "x y\\"};
  auto back = platform::splitWindowsCommandLine(platform::windowsCommandLine("C:\\a b\\p.exe", args));
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.front(), "C:\\a b\\p.exe");
  // The program path is dropped so that only the arguments are compared.
  back.erase(back.begin());
  EXPECT_EQ(back, args);
}

}  // namespace
