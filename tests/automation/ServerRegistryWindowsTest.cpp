// The registry file's Windows part: the read-only attribute, folders and
// names beyond ASCII, and the servers' library loaded by its UTF-16 path.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "automation/ComError.h"
#include "automation/ModuleIdentity.h"
#include "automation/ServerRegistry.h"
#include "support/ComErrorAssert.h"

using namespace automation;

namespace {

// The folder name holds Ä, Ö, Ü and the process id, so every path has to go through the
// wide-character file API.
class ServerRegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Clears the attribute set by the read-only test, so remove_all can delete the file.
    SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(dir_);
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               (L"dbu Registry \u00C4\u00D6\u00DC " + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::path file_ = dir_ / L"servers.reg";
};

TEST_F(ServerRegistryFile, EditsKeepCommentsAndUnknownKeysInAFolderWithUmlauts) {
  std::ofstream(file_, std::ios::binary) << "# Servers of this office\r\n\r\n[A.One]\r\nthreading = both\r\n";
  ServerRegistry registry(file_);
  registry.put({"A.One", "{1}", "C:\\Programme\\QEV\\a.dll", "A", "help"});
  EXPECT_EQ(registry.find("a.one")->library, "C:\\Programme\\QEV\\a.dll");
  // The existing CRLF lines stay as they are, while the keys put adds end in a bare LF.
  EXPECT_EQ(read(file_),
            "# Servers of this office\r\n\r\n[A.One]\r\nthreading = both\r\nclsid = {1}\n"
            "library = C:\\Programme\\QEV\\a.dll\ntypelib = A\nhelpstring = help\n");
  EXPECT_TRUE(registry.remove("A.ONE"));
  // Removing the only section leaves just the first comment line.
  EXPECT_EQ(read(file_), "# Servers of this office\r\n");
}

TEST_F(ServerRegistryFile, ReadOnlyRegistryIsAnErrorNotReplaced) {
  std::ofstream(file_, std::ios::binary) << "[A.One]\nclsid = {1}\n";
  ASSERT_TRUE(SetFileAttributesW(file_.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    ServerRegistry(file_).put({"B.Two", "{2}", "b.dll", "B", "b"});
    ADD_FAILURE() << "a read-only registry was written";
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), 75);
    // The message names the file.
    EXPECT_NE(e.description().find("servers.reg: the registry is read-only"), std::string::npos) << e.description();
  }
  EXPECT_EQ(read(file_), "[A.One]\nclsid = {1}\n");
}

TEST_F(ServerRegistryFile, AServerWhoseLibraryCannotBeLoadedRaises429NamingIt) {
  // A path with ü and ß that cannot be loaded; the test expects the error message to contain it
  // unchanged.
  const std::string library = "C:\\nirgends\\Gr\u00FC\u00DFe.dll";
  EXPECT_COM_ERROR_NUMBER(createFromServer({"A.One", "{1}", library, "A", "a"}), 429);
  try {
    createFromServer({"A.One", "{1}", library, "A", "a"});
  } catch (const ComError& e) {
    EXPECT_NE(e.description().find(library), std::string::npos) << e.description();
  }
}

TEST(ModuleIdentityTest, NamesTheProgramWithoutFolderAndExtension) {
  static const int here = 0;
  // moduleNameOf takes an address inside a module; a static in this test executable points at its
  // own program.
  EXPECT_EQ(moduleNameOf(&here), "automation_tests");
  EXPECT_TRUE(modulePathOf(&here).ends_with("\\automation_tests.exe")) << modulePathOf(&here);
}

}  // namespace
