// Approved transcripts: a test's transcript is compared line by line with a
// file under tests/<folder>/golden/. Run the tests with DBU_APPROVE=1 to
// (re)write the files, then read the diff before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline ::testing::AssertionResult matchesGolden(const std::vector<std::string>& lines,
                                                const std::filesystem::path& file) {
  std::string actual;
  for (const auto& line : lines) actual += line + "\n";
  if (const char* approve = std::getenv("DBU_APPROVE"); approve && *approve == '1') {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << actual;
    return ::testing::AssertionSuccess();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no approved transcript " << file << ":\n" << actual;
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return ::testing::AssertionSuccess();
  std::istringstream e(expected.str()), a(actual);
  std::string el, al;
  for (int n = 1;; ++n) {
    bool he = static_cast<bool>(std::getline(e, el)), ha = static_cast<bool>(std::getline(a, al));
    if (!he && !ha) break;
    if (!he || !ha || el != al)
      return ::testing::AssertionFailure()
             << file.filename() << " differs at line " << n << "\n  approved: "
             << (he ? el : "<end>") << "\n  actual:   " << (ha ? al : "<end>");
  }
  return ::testing::AssertionFailure() << file << " differs";
}

}  // namespace testsupport

#define EXPECT_GOLDEN(lines, name) \
  EXPECT_TRUE(::testsupport::matchesGolden(lines, std::filesystem::path(DBU_GOLDEN_DIR) / (name)))
