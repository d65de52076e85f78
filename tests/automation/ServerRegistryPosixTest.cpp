// The registry file's POSIX part: locks between processes, modes, owners and links.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation/ComError.h"
#include "automation/ServerRegistry.h"

using namespace automation;

namespace {

// The uid and gid that the root-only tests use for the other user.
constexpr uid_t kNobody = 65534;

// Each test gets a fresh folder named after the process id, so separate test processes don't share
// it; TearDown deletes it again.
class ServerRegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Reads the file as raw bytes, so line endings compare exactly.
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("dbu-registry-" + std::to_string(::getpid()));
  std::filesystem::path file_ = dir_ / "servers.reg";
};

TEST_F(ServerRegistryFile, ConcurrentRegistrationsLoseNothing) {
  // Four processes each add 50 distinct entries to one file, and all 200 must be there at the end,
  // so no process's read-modify-write may overwrite another's entries.
  constexpr int kProcesses = 4, kEach = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so the test framework's teardown and static destructors
    // don't run in it a second time.
    if (pid == 0) {
      ServerRegistry registry(file_);
      for (int i = 0; i < kEach; ++i)
        registry.put({"P" + std::to_string(p) + ".C" + std::to_string(i), "{x}", "/lib/x.so", "X", "x"});
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ServerRegistry(file_).entries().size(), static_cast<std::size_t>(kProcesses * kEach));
  // No temporary file is left behind.
  std::size_t files = 0;
  // Names beginning with a dot are counted as temporaries; servers.reg and servers.reg.lock don't
  // start with one.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0u);
}

TEST_F(ServerRegistryFile, EditsKeepCommentsUnknownKeysPermissionsAndLinks) {
  // The file carries comments, a key the registry doesn't write (threading) and mode 0640, and the
  // edit below goes through a symlink to it.
  std::ofstream(file_) << "# Servers of this office\n\n[A.One]\n; kept by hand\nclsid = {1}\nthreading = both\n"
                          "library = /lib/a.so\n\n# the next one\n[B.Two]\nclsid = {2}\n";
  std::filesystem::permissions(file_, std::filesystem::perms(0640));
  const auto link = dir_ / "link.reg";
  std::filesystem::create_symlink(file_.filename(), link);

  ServerRegistry registry(link);
  registry.put({"A.One", "{1b}", "/lib/a2.so", "A", "help"});
  // Only A.One's values change in place; typelib and helpstring are added after its last key,
  // ahead of the blank line and the next section's comment.
  EXPECT_EQ(read(file_),
            "# Servers of this office\n\n[A.One]\n; kept by hand\nclsid = {1b}\nthreading = both\n"
            "library = /lib/a2.so\ntypelib = A\nhelpstring = help\n\n# the next one\n[B.Two]\nclsid = {2}\n");
  // The target was written through the link, and the link is still a link.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::status(file_).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));

  EXPECT_TRUE(registry.remove("a.one"));
  // Removing A.One drops its header, keys, the hand comment inside it and the blank line after it,
  // while the file's first comment and the next section's comment stay.
  EXPECT_EQ(read(file_), "# Servers of this office\n\n# the next one\n[B.Two]\nclsid = {2}\n");
}

TEST_F(ServerRegistryFile, ReadOnlyRegistryIsAnErrorNotReplaced) {
  std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
  // The write is refused with 75 naming the file, and the content stays as it was, so the file is
  // not swapped for a new one.
  std::filesystem::permissions(file_, std::filesystem::perms(0444));
  try {
    ServerRegistry(file_).put({"B.Two", "{2}", "/lib/b.so", "B", "b"});
    ADD_FAILURE() << "a read-only registry was written";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), 75);
    EXPECT_NE(e.description().find(file_.string() + ": the registry is read-only"), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(read(file_), "[A.One]\nclsid = {1}\n");
}

// Runs the edit as the unprivileged user `nobody`, in a child; the child's
// exit code: 0 done, 1 the edit raised (its description on standard error).
int putAsNobody(const std::filesystem::path& file, const ServerEntry& entry) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Supplementary groups and the gid are dropped before the uid, since once the uid is no longer
    // root they can't be changed; exit 3 reports a failed drop.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    try {
      ServerRegistry(file).put(entry);
    } catch (const automation::ComError& e) {
      std::fprintf(stderr, "%s\n", e.description().c_str());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Gives -1 when the child ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct stat statOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info;
}

TEST_F(ServerRegistryFile, RootKeepsOwnerGroupAndModeOfAnotherUsersRegistryAndMakesItsLockTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
  // The registry belongs to kNobody with mode 0620 before root edits it.
  ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0620), 0);
  ServerRegistry(file_).put({"B.Two", "{2}", "/lib/b.so", "B", "b"});
  const struct stat registry = statOf(file_);
  EXPECT_EQ(registry.st_uid, kNobody);
  EXPECT_EQ(registry.st_gid, kNobody);
  // Root's put keeps the previous owner, group and mode, so the edit leaves no root-owned file.
  EXPECT_EQ(registry.st_mode & 07777, 0620u);
  // The lock file: the registry's owner and group, readable by whoever may write it.
  const struct stat lock = statOf(std::filesystem::path(file_) += ".lock");
  EXPECT_EQ(lock.st_uid, kNobody);
  EXPECT_EQ(lock.st_gid, kNobody);
  // 0620 lets the owner and the group write, so the lock gets read and write for both: 0660.
  EXPECT_EQ(lock.st_mode & 07777, 0660u);
  EXPECT_EQ(ServerRegistry(file_).entries().size(), 2u);
}

TEST_F(ServerRegistryFile, AUserWhoMayWriteTheRegistryLocksAndEditsItAndItsOwnerStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // A lock file root made 0644, as earlier versions did; the registry root's,
  // writable for all; a folder the user may write or may not.
  for (const unsigned folderMode : {0777u, 0755u}) {
    std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
    ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
    const auto lock = std::filesystem::path(file_) += ".lock";
    std::ofstream(lock).close();
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), folderMode), 0);

    EXPECT_EQ(putAsNobody(file_, {"B.Two", "{2}", "/lib/b.so", "B", "b"}), 0) << std::oct << folderMode;
    EXPECT_EQ(read(file_), "[A.One]\nclsid = {1}\n\n[B.Two]\nclsid = {2}\nlibrary = /lib/b.so\n"
                           "typelib = B\nhelpstring = b\n") << std::oct << folderMode;
    const struct stat registry = statOf(file_);
    // Still root's file with 0666, so it was written in place and not replaced by one the user
    // owns.
    EXPECT_EQ(registry.st_uid, 0u) << std::oct << folderMode;
    EXPECT_EQ(registry.st_mode & 07777, 0666u) << std::oct << folderMode;
  }
}

TEST_F(ServerRegistryFile, AHardLinkedRegistryStaysOneFile) {
  std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
  const auto other = dir_ / "other.reg";
  std::filesystem::create_hard_link(file_, other);
  ServerRegistry(other).put({"B.Two", "{2}", "/lib/b.so", "B", "b"});
  EXPECT_TRUE(ServerRegistry(other).remove("A.One"));
  // After two edits through the second name the file still has two links and both names are the
  // same file, which replacing it by rename would break.
  EXPECT_EQ(std::filesystem::hard_link_count(file_), 2u);
  EXPECT_TRUE(std::filesystem::equivalent(file_, other));
  // The blank line written before B.Two as a separator stays after A.One is removed.
  EXPECT_EQ(read(file_), "\n[B.Two]\nclsid = {2}\nlibrary = /lib/b.so\ntypelib = B\nhelpstring = b\n");
}

}  // namespace
