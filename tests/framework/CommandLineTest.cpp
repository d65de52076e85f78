/*
 * Tests the two text helpers the command line relies on: parseVersion, which reads a build number
 * in plain or dotted form, and closestMatch, which picks the command or option a user most likely
 * meant.
 */
#include "framework/commands/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, VersionsAreReadInBothForms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"260222", 260222},   {"26.02.22", 260222}, {"26.2.22", 260222},   {"26.02.3", 260203},
      {"26.02.03", 260203}, {"0", 0},             {"26.02.0", 260200},  {"126.10.99", std::nullopt},
      {"", std::nullopt},   {"abc", std::nullopt}, {"26.02", std::nullopt}, {"26.02.223", std::nullopt},
      {"26.02.2.1", std::nullopt}, {"26..2", std::nullopt}, {"-260222", std::nullopt}, {"26.02.x", std::nullopt},
      {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"99999999999", std::nullopt},
      {"+260222", std::nullopt}, {" 260222", std::nullopt}, {"026.02.01", std::nullopt}, {"6.2.1", 60201},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::parseVersion(c.text), c.expected) << '"' << c.text << '"';
}

// A match is either one typing slip away or the only candidate the text begins. A tie, as --jsn
// between --json and --dsn, goes to the candidate that holds all the typed letters.
TEST(CommandLineTest, TheClosestNameIsOneSlipAway) {
  const std::vector<std::string> commands{"plan", "tasks", "scripts", "run", "status"};
  const std::vector<std::string> options{"--connection", "--dsn", "--json", "--settings", "--help"};
  struct Case {
    const char* typed;
    const std::vector<std::string>* candidates;
    std::optional<std::string> expected;
  } cases[] = {
      {"plna", &commands, "plan"},        // two letters swapped
      {"pla", &commands, "plan"},         // one left out
      {"plans", &commands, "plan"},       // one too many
      {"Status", &commands, "status"},    // letter case
      {"scr", &commands, "scripts"},      // the only one it begins
      {"stat", &commands, "status"},      // one it begins, two letters short
      {"update", &commands, std::nullopt},
      {"x", &commands, std::nullopt},
      {"--jsn", &options, "--json"},      // as close as --dsn, but its letters are all in --json
      {"--conection", &options, "--connection"},
      {"--setings", &options, "--settings"},
      {"--verbose", &options, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::closestMatch(c.typed, *c.candidates), c.expected) << c.typed;
}

}  // namespace
