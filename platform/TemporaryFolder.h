// TemporaryFolder: a private folder under the system's temporary folder
// (TMPDIR), removed with its files on every way out of the program: when the
// object goes, and when a signal ends the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE). The signal handler removes the folders still held and
// then ends the program by the same signal, as if it had not been caught.
// The folder holds files only (no subfolders): what is removed on a signal.
//
// A process killed outright (SIGKILL, a crash) leaves its folder behind. So
// the folder's creator holds a lock on it (flock, which goes with the process
// however it ends) and marks it as locked; creating a folder removes every
// marked folder of the same prefix and user whose lock is free. Folders
// without the mark (another program's, or a creator that has not locked yet)
// are left alone.
//
// Windows: the same under GetTempPathW (the user's own temporary folder),
// the lock a LockFileEx on the mark, held open while the folder lives; the
// folders are removed on a console event (Ctrl-C, closing the window) by a
// console control handler that then lets the event take its course.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class TemporaryFolder {
 public:
  // Creates "<TMPDIR>/<prefix>-XXXXXX"; raises std::runtime_error when it cannot.
  explicit TemporaryFolder(const std::string& prefix);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Sets the handlers that remove the folders on a signal now rather than
  // with the first folder, so that a handler set later can hand them a signal.
  static void removeOnSignals();

  // The name of the mark in each folder.
  static constexpr const char* kOwnerMark = ".owner";

 private:
  std::filesystem::path path_;
  int slot_ = -1;
  int lock_ = -1;
};

}  // namespace platform
