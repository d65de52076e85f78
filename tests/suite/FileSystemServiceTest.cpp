// The file system below the documents root: listed files of a dry run, the
// disk where the root is a real folder, nothing outside the root.
#include "suite/FileSystemService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/ComErrorAssert.h"

namespace {

namespace fs = std::filesystem;
using suite::FileSystemService;
using suite::SuiteConfig;

std::shared_ptr<const SuiteConfig> documents(fs::path root, std::vector<std::string> files = {}) {
  SuiteConfig config;
  config.documentsRoot = std::move(root);
  config.documentFiles = std::move(files);
  return std::make_shared<const SuiteConfig>(std::move(config));
}

TEST(FileSystemService, ListedFilesAndTheirFoldersExistBelowTheRootOnly) {
  // A root that is no folder on disk: only the listed files exist.
  FileSystemService files(documents("/nicht/vorhanden/dokumente",
                                    {"1/2025/Rechnungen/VRP_Rueck/RE-17_vrp_rueck_1.xml",
                                     "./7/2024/../2024/a.xml"}));
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"/nicht/vorhanden/dokumente", true},
      {"/nicht/vorhanden/dokumente/", true},
      {"/nicht/vorhanden/dokumente/1/2025/Rechnungen/VRP_Rueck/", true},
      {"/nicht/vorhanden/dokumente/1/2025/Rechnungen/VRP_Rueck", true},
      {"/nicht/vorhanden/dokumente/1/2025/Rechnungen/VRP_Rueck/RE-17_vrp_rueck_1.xml", true},
      {"/nicht/vorhanden/dokumente/1/2025/Rechnungen/VRP_Rueck/RE-17_vrp_rueck_1.xml/", false},
      {"/nicht/vorhanden/dokumente/1/2025/./Rechnungen/x/../VRP_Rueck/", true},
      {"/nicht/vorhanden/dokumente/7/2024/a.xml", true},
      {"/nicht/vorhanden/dokumente/1/2025/rechnungen/VRP_Rueck/", false},  // names keep their case
      {"/nicht/vorhanden/dokumente/1/2024/", false},
      {"/nicht/vorhanden/dokumente/../dokumente/1/2025/", true},
      {"/nicht/vorhanden/dokumente/../andere/1/2025/", false},
      {"/nicht/vorhanden/", false},
      {"/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files.PathExists(c.path), c.exists) << c.path;
}

TEST(FileSystemService, RegularFileNamesMatchTheirPrefixLiterally) {
  const std::string folder = "/docs/1/2025/Rechnungen/VRP_Rueck/";
  FileSystemService files(documents("/docs", {
                                                 "1/2025/Rechnungen/VRP_Rueck/RE-17_vrp_rueck_1.xml",
                                                 "1/2025/Rechnungen/VRP_Rueck/R*_vrp_rueck_2.xml",
                                                 "1/2025/Rechnungen/VRP_Rueck/RE-20_vrp_rueck_x/a.xml",
                                                 "1/2025/Rechnungen/andere/RE-30_vrp_rueck_1.xml",
                                             }));
  const struct {
    const char* prefix;
    bool found;
  } cases[] = {
      {"RE-17_vrp_rueck_", true},
      {"R*_vrp_rueck_", true},     // the file of that very name
      {"RE*_vrp_rueck_", false},   // no wildcard: nothing else
      {"RE-1?_vrp_rueck_", false},
      {"re-17_vrp_rueck_", false},
      {"RE-20_vrp_rueck_", false},  // a folder, no regular file
      {"RE-30_vrp_rueck_", false},  // in another folder
      {"../andere/RE-30_vrp_rueck_", false},
  };
  for (const auto& c : cases) EXPECT_EQ(files.HasRegularFile(folder, c.prefix), c.found) << c.prefix;
  EXPECT_FALSE(files.HasRegularFile("/docs/1/2026/Rechnungen/VRP_Rueck/", "RE-17"));
  EXPECT_FALSE(files.HasRegularFile("/anderswo/1/2025/Rechnungen/VRP_Rueck/", "RE-17"));
  EXPECT_FALSE(files.HasRegularFile("", ""));
}

TEST(FileSystemService, WithoutRootNothingExists) {
  FileSystemService files(documents({}, {"1/2025/a.xml"}));
  EXPECT_FALSE(files.PathExists("1/2025/a.xml"));
  EXPECT_FALSE(files.PathExists("/"));
  EXPECT_FALSE(files.HasRegularFile("1/2025/", "a"));
  EXPECT_FALSE(FileSystemService().PathExists("/"));
}

class FileSystemOnDisk : public ::testing::Test {
 protected:
  FileSystemOnDisk() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("suite_files_" + std::to_string(rd()));
    fs::create_directories(folder());
  }
  ~FileSystemOnDisk() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path folder() const { return root_ / "1" / "2025" / "Rechnungen" / "VRP_Rueck"; }
  std::string folderText() const { return folder().string() + "/"; }
  void touch(const fs::path& file) { std::ofstream(file) << "x"; }

  fs::path root_;
};

TEST_F(FileSystemOnDisk, OnlyRegularFilesWithTheLiteralNameCount) {
  touch(folder() / "RE*1_vrp_rueck_1.xml");
  fs::create_directory(folder() / "RE-20_vrp_rueck_dir");
  fs::create_directory_symlink(folder() / "RE-20_vrp_rueck_dir", folder() / "RE-21_vrp_rueck_link");
  touch(root_ / "ziel.xml");
  fs::create_symlink(root_ / "ziel.xml", folder() / "RE-22_vrp_rueck_link");
  fs::create_symlink(root_ / "fehlt.xml", folder() / "RE-23_vrp_rueck_link");
  ASSERT_EQ(::mkfifo((folder() / "RE-24_vrp_rueck_fifo").c_str(), 0600), 0);
  FileSystemService files(documents(root_, {"1/2025/Rechnungen/VRP_Rueck/RE-25_vrp_rueck_1.xml"}));
  const struct {
    const char* prefix;
    bool found;
  } cases[] = {
      {"RE*1_vrp_rueck_", true},  {"RE*_vrp_rueck_", false}, {"RE?1_vrp_rueck_", false},
      {"RE-20_vrp_rueck_", false}, {"RE-21_vrp_rueck_", false}, {"RE-22_vrp_rueck_", true},
      {"RE-23_vrp_rueck_", false}, {"RE-24_vrp_rueck_", false},
      {"RE-25_vrp_rueck_", true},  // listed beside what the disk holds
  };
  for (const auto& c : cases) EXPECT_EQ(files.HasRegularFile(folderText(), c.prefix), c.found) << c.prefix;
  EXPECT_TRUE(files.PathExists(folderText()));
  EXPECT_TRUE(files.PathExists(folder().string() + "/RE*1_vrp_rueck_1.xml"));
  EXPECT_FALSE(files.PathExists(folder().string() + "/RE*1_vrp_rueck_1.xml/"));
  EXPECT_FALSE(files.PathExists(root_.string() + "/1/2024/"));
  EXPECT_FALSE(files.HasRegularFile(root_.string() + "/1/2024/", "RE"));
  // The disk outside the root does not exist for it.
  EXPECT_FALSE(files.PathExists(root_.parent_path().string() + "/"));
}

TEST_F(FileSystemOnDisk, AFolderThatCannotBeReadRaises) {
  fs::create_directory_symlink(root_ / "schleife", root_ / "schleife");
  FileSystemService files(documents(root_));
  EXPECT_FALSE(files.PathExists(root_.string() + "/schleife/"));
  const std::string loop = (root_ / "schleife").generic_string();
  EXPECT_COM_ERROR(files.HasRegularFile(loop + "/", "RE"), 75, "FileSystem",
                   "Ordner " + loop + " kann nicht gelesen werden: " +
                       std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
}

}  // namespace
