// TemporaryFolder: a folder whose process was killed outright (no handler
// runs on SIGKILL) is removed by the next one; the folders of processes that
// still run, and folders it did not make, stay.
#include "framework/component/TemporaryFolder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ProgramRun.h"
#include "support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;

// A child process that makes its folder, names it on a pipe and waits to be killed.
struct Holder {
  pid_t pid = -1;
  fs::path folder;
};

Holder startHolder() {
  int names[2];
  EXPECT_EQ(::pipe(names), 0);
  Holder h;
  h.pid = ::fork();
  if (h.pid == 0) {
    ::close(names[0]);
    framework::TemporaryFolder folder("dbupdate");
    const std::string path = folder.path().string() + "\n";
    if (::write(names[1], path.data(), path.size()) < 0) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(names[1]);
  std::string path;
  char c = 0;
  while (::read(names[0], &c, 1) == 1 && c != '\n') path += c;
  ::close(names[0]);
  h.folder = path;
  return h;
}

void end(const Holder& h) {
  ::kill(h.pid, SIGKILL);
  int status = 0;
  ::waitpid(h.pid, &status, 0);
}

TEST(TemporaryFolderTest, AFolderWhoseProcessWasKilledGoesWithTheNextOneOthersStay) {
  testsupport::TempDir tmp("temporary-folder-test");
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.path().string());

  const Holder killed = startHolder();
  const Holder running = startHolder();
  ASSERT_TRUE(fs::exists(killed.folder / "") && fs::exists(running.folder / "")) << killed.folder;
  end(killed);
  ASSERT_TRUE(fs::exists(killed.folder)) << "SIGKILL runs no handler: the folder stays for now";

  // Folders that are not a killed creator's: unmarked (another program's, or
  // one whose creator has not locked it yet) and of another prefix.
  fs::create_directory(tmp.path() / "dbupdate-AbCdEf");
  std::ofstream(tmp.path() / "dbupdate-AbCdEf" / "keep") << "x";
  fs::create_directory(tmp.path() / "dbupdatex-123456");
  std::ofstream(tmp.path() / "dbupdatex-123456" / framework::TemporaryFolder::kOwnerMark) << "1\n";

  {
    framework::TemporaryFolder next("dbupdate");
    EXPECT_FALSE(fs::exists(killed.folder)) << killed.folder << " stays behind";
    EXPECT_TRUE(fs::exists(running.folder / framework::TemporaryFolder::kOwnerMark)) << running.folder;
    EXPECT_TRUE(fs::exists(tmp.path() / "dbupdate-AbCdEf" / "keep"));
    EXPECT_TRUE(fs::exists(tmp.path() / "dbupdatex-123456"));
    EXPECT_TRUE(fs::exists(next.path()));
  }
  end(running);
}

}  // namespace
