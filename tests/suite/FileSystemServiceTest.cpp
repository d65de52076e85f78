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

// Builds a shared, read-only config that holds only the documents root and the listed files
// relative to it. A root that is left empty leaves the service with nothing to answer.
std::shared_ptr<const SuiteConfig> documents(fs::path root, std::vector<std::string> files = {}) {
  SuiteConfig config;
  config.documentsRoot = std::move(root);
  config.documentFiles = std::move(files);
  return std::make_shared<const SuiteConfig>(std::move(config));
}

// With a root that is not on disk, the service answers only from the list. The root exists, each
// folder on a listed file's path exists, and so do the files. Paths are normalised before they are
// compared, so "./" and "x/.." collapse. "../dokumente" leads back into the root and is found,
// while "../andere" leaves it. A trailing slash after a file asks for a folder, so that file is
// not found.
TEST(FileSystemService, ListedFilesAndTheirFoldersExistBelowTheRootOnly) {
  // A root that is no folder on disk: only the listed files exist.
  FileSystemService files(documents("/nicht/vorhanden/dokumente",
                                    {"1/2025/Rechnungen/VRP_Rueck/RE-17_vrp_rueck_1.xml",
                                     "./7/2024/../2024/a.xml"}));
  // The listed entries are normalised too: "./7/2024/../2024/a.xml" is found as "7/2024/a.xml".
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
  // The empty string, "/" and the root's parent all lie outside the root, so each one is false.
  for (const auto& c : cases) EXPECT_EQ(files.PathExists(c.path), c.exists) << c.path;
}

using Names = std::vector<std::string>;

// NormalFiles gives the direct files of one folder. An entry with more path after a name, like
// RE-20_.../a.xml, makes that name a folder and no file. Two spellings of one file collapse into
// one name. The sort is by bytes, so ".RE-18" comes first and "R*_" comes before "RE-17", because
// '*' sorts before 'E'.
TEST(FileSystemService, NormalFilesAreTheListedFilesOfTheFolderSortedAndVisible) {
  const std::string folder = "/docs/1/2025/Rechnungen/VRP_Rueck/";
  FileSystemService files(documents("/docs", {
                                                 "1/2025/Rechnungen/VRP_Rueck/RE-17_vrp_rueck_1.xml",
                                                 "1/2025/Rechnungen/VRP_Rueck/R*_vrp_rueck_2.xml",
                                                 "1/2025/Rechnungen/VRP_Rueck/.RE-18_vrp_rueck_1.xml",
                                                 "1/2025/Rechnungen/VRP_Rueck/RE-20_vrp_rueck_x/a.xml",
                                                 "1/2025/Rechnungen/VRP_Rueck/./RE-17_vrp_rueck_1.xml",
                                                 "1/2025/Rechnungen/andere/RE-30_vrp_rueck_1.xml",
                                             }));
  const struct {
    const char* folder;
    Names names;
  } cases[] = {
      // No folder (RE-20_...), each name once, in byte order; a leading "."
      // hides nothing.
      {"/docs/1/2025/Rechnungen/VRP_Rueck/",
       {".RE-18_vrp_rueck_1.xml", "R*_vrp_rueck_2.xml", "RE-17_vrp_rueck_1.xml"}},
      {"/docs/1/2025/Rechnungen/VRP_Rueck",
       {".RE-18_vrp_rueck_1.xml", "R*_vrp_rueck_2.xml", "RE-17_vrp_rueck_1.xml"}},
      {"/docs/1/2025/Rechnungen/x/../andere/", {"RE-30_vrp_rueck_1.xml"}},
      {"/docs/1/2025/Rechnungen/VRP_Rueck/RE-20_vrp_rueck_x/", {"a.xml"}},
      {"/docs/1/2025/Rechnungen/", {}},
      {"/docs/1/2025/rechnungen/VRP_Rueck/", {}},  // names keep their case
      {"/docs/1/2026/Rechnungen/VRP_Rueck/", {}},
      {"/anderswo/1/2025/Rechnungen/VRP_Rueck/", {}},
      {"", {}},
  };
  // A folder with or without a trailing slash gets the same answer. A folder that holds only
  // subfolders, or lies outside the root, gives an empty list.
  for (const auto& c : cases) EXPECT_EQ(files.NormalFiles(c.folder), c.names) << c.folder;
}

// Without a root nothing exists, not even a listed relative path or "/". A default-constructed
// service behaves the same way.
TEST(FileSystemService, WithoutRootNothingExists) {
  FileSystemService files(documents({}, {"1/2025/a.xml"}));
  EXPECT_FALSE(files.PathExists("1/2025/a.xml"));
  EXPECT_FALSE(files.PathExists("/"));
  EXPECT_TRUE(files.NormalFiles("1/2025/").empty());
  EXPECT_FALSE(FileSystemService().PathExists("/"));
}

// Fixture with a real root under the temp directory that already holds
// 1/2025/Rechnungen/VRP_Rueck. The destructor passes an error_code to remove_all, so a cleanup
// that fails does not throw from the destructor.
class FileSystemOnDisk : public ::testing::Test {
 protected:
  FileSystemOnDisk() {
    std::random_device rd;
    // A random number in the name keeps runs that share the temp directory from using the same
    // folder.
    root_ = fs::temp_directory_path() / ("suite_files_" + std::to_string(rd()));
    fs::create_directories(folder());
  }
  ~FileSystemOnDisk() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path folder() const { return root_ / "1" / "2025" / "Rechnungen" / "VRP_Rueck"; }
  // The trailing "/" matters, because the service reads it as asking for a folder.
  std::string folderText() const { return folder().string() + "/"; }
  void touch(const fs::path& file) { std::ofstream(file) << "x"; }

  fs::path root_;
};

// On disk, NormalFiles joins the regular files found in the folder with the listed ones. A symlink
// counts when it leads to a regular file. The subfolder, the link to it, the dangling link and the
// FIFO are all left out. RE-25 is both listed and on disk, and it still appears once.
TEST_F(FileSystemOnDisk, NormalFilesAreRegularFilesOnDiskAndListed) {
  touch(folder() / "RE*1_vrp_rueck_1.xml");
  touch(folder() / ".RE-26_vrp_rueck_1.xml");
  touch(folder() / "RE-25_vrp_rueck_1.xml");
  fs::create_directory(folder() / "RE-20_vrp_rueck_dir");
  fs::create_directory_symlink(folder() / "RE-20_vrp_rueck_dir", folder() / "RE-21_vrp_rueck_link");
  touch(root_ / "ziel.xml");
  fs::create_symlink(root_ / "ziel.xml", folder() / "RE-22_vrp_rueck_link");
  fs::create_symlink(root_ / "fehlt.xml", folder() / "RE-23_vrp_rueck_link");
  // The check is an ASSERT, so a platform that cannot make the pipe stops the test here instead of
  // giving a misleading list.
  ASSERT_EQ(::mkfifo((folder() / "RE-24_vrp_rueck_fifo").c_str(), 0600), 0);
  FileSystemService files(documents(root_, {"1/2025/Rechnungen/VRP_Rueck/RE-25_vrp_rueck_1.xml"}));
  // Not the folder, the link to it, the broken link or the pipe; the link to
  // a regular file counts, and so does the file whose name starts with ".";
  // RE-25 is listed and on disk.
  EXPECT_EQ(files.NormalFiles(folderText()),
            (Names{".RE-26_vrp_rueck_1.xml", "RE*1_vrp_rueck_1.xml", "RE-22_vrp_rueck_link",
                   "RE-25_vrp_rueck_1.xml"}));
  // Once the root is a real folder, existence is decided by the disk. 1/2024 is neither on disk
  // nor listed, so it is absent and lists nothing.
  EXPECT_TRUE(files.PathExists(folderText()));
  EXPECT_TRUE(files.PathExists(folder().string() + "/RE*1_vrp_rueck_1.xml"));
  EXPECT_FALSE(files.PathExists(folder().string() + "/RE*1_vrp_rueck_1.xml/"));
  EXPECT_FALSE(files.PathExists(root_.string() + "/1/2024/"));
  EXPECT_TRUE(files.NormalFiles(root_.string() + "/1/2024/").empty());
  // The disk outside the root does not exist for it.
  EXPECT_FALSE(files.PathExists(root_.parent_path().string() + "/"));
}

// A directory symlink that points at itself cannot be followed. PathExists answers false, but
// NormalFiles raises ComError 75 with source "FileSystem" and a description that ends in the
// system's message for too many symlink levels.
TEST_F(FileSystemOnDisk, AFolderThatCannotBeReadRaises) {
  fs::create_directory_symlink(root_ / "schleife", root_ / "schleife");
  FileSystemService files(documents(root_));
  EXPECT_FALSE(files.PathExists(root_.string() + "/schleife/"));
  // generic_string keeps the separators as '/', so the expected description matches the form the
  // service reports.
  const std::string loop = (root_ / "schleife").generic_string();
  EXPECT_COM_ERROR(files.NormalFiles(loop + "/"), 75, "FileSystem",
                   "Ordner " + loop + " kann nicht gelesen werden: " +
                       std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
}

}  // namespace
