/*
 * Checks that makeOwnerOnly leaves a file that checkOwnerOnly judges owner only, and that sameFile
 * matches one file by two paths but not its folder or an absent name. Each test works on a
 * temporary file named after the process id, with a space and a non-ASCII letter in its name.
 * SetUp writes the file and TearDown removes it.
 */
#include "platform/FileRights.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Environment.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// On Windows the path's wide characters go to _wopen in binary mode, so the non-ASCII name opens
// as it stands.
#define DBU_OPEN ::_wopen
#define DBU_CLOSE ::_close
#define DBU_READ_ONLY (_O_RDONLY | _O_BINARY)
#else
#include <unistd.h>
#define DBU_OPEN ::open
#define DBU_CLOSE ::close
#define DBU_READ_ONLY O_RDONLY
#endif

namespace fs = std::filesystem;

namespace {

// Wine makes a file's access list up from its Unix mode and keeps none that is set.
bool underWine() {
#ifdef _WIN32
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Only Wine's ntdll exports wine_get_version, so finding it tells a Wine run from Windows.
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// The check works on an open descriptor, so the file is opened read only and closed once the
// verdict is taken.
platform::OwnerOnlyCheck checkFile(const fs::path& file) {
  const int fd = DBU_OPEN(file.c_str(), DBU_READ_ONLY);
  EXPECT_GE(fd, 0) << file;
  const auto check = platform::checkOwnerOnly(fd);
  DBU_CLOSE(fd);
  return check;
}

class FileRightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = fs::temp_directory_path() / ("platform-rights-" + std::to_string(platform::processId()) + " Prüfung.txt");
    std::ofstream(file_) << "secret\n";
  }
  void TearDown() override { fs::remove(file_); }
  fs::path file_;
};

TEST_F(FileRightsTest, AFileMadeOwnerOnlyPassesTheCheck) {
  if (underWine()) GTEST_SKIP() << "Wine keeps no access list of its own for a file";
  platform::makeOwnerOnly(file_);
  const auto check = checkFile(file_);
  // On failure, the rights text the check found is printed beside the verdict.
  EXPECT_EQ(check.verdict, platform::OwnerOnlyCheck::OwnerOnly) << check.rights;
}

TEST_F(FileRightsTest, TheSameFileByTwoNamesIsTheSameFile) {
  // A "." component still names the same file. The parent folder and a missing name do not.
  EXPECT_TRUE(platform::sameFile(file_, file_.parent_path() / "." / file_.filename()));
  EXPECT_FALSE(platform::sameFile(file_, file_.parent_path()));
  EXPECT_FALSE(platform::sameFile(file_, file_.parent_path() / "no such file"));
}

}  // namespace
