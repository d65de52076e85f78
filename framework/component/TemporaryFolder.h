// TemporaryFolder: a private folder under the system's temporary folder
// (TMPDIR), removed with its files on every way out of the program: when the
// object goes, and when a signal ends the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE). The signal handler removes the folders still held and
// then ends the program by the same signal, as if it had not been caught.
// The folder holds files only (no subfolders): what is removed on a signal.
#pragma once

#include <filesystem>
#include <string>

namespace framework {

class TemporaryFolder {
 public:
  // Creates "<TMPDIR>/<prefix>-XXXXXX"; raises std::runtime_error when it cannot.
  explicit TemporaryFolder(const std::string& prefix);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int slot_ = -1;
};

}  // namespace framework
