// FileSystemService: the host's file system (program id QEVyHost.FileSystem),
// confined to the documents root of the configuration, the only place the
// component looks for files.
//
// Below SuiteConfig::documentsRoot a path exists when it is one of
// SuiteConfig::documentFiles (relative to the root; regular files unless
// another listed file lies below them) or a folder on the way to one, the
// root included; and, where the root is a folder on disk, when the disk holds
// it there. Nothing outside the root exists, and a root that is no folder on
// disk is never looked into, so a dry run on listed files reads no more of
// the disk than whether its root is a folder. Without a root nothing exists.
//
// Paths are compared after lexical normalisation ("a/./b", "a/x/../b" are
// "a/b"; a path that climbs out of the root lies outside it), names byte for
// byte. HasRegularFile raises 75 when a folder on disk exists but cannot be
// read.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/FileSystem.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class FileSystemService : public host::FileSystem {
 public:
  explicit FileSystemService(std::shared_ptr<const SuiteConfig> config = nullptr,
                             std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "FileSystem"; }

  bool PathExists(const std::string& path) override;
  bool HasRegularFile(const std::string& folder, const std::string& namePrefix) override;

 private:
  bool insideRoot(const std::filesystem::path& path) const;
  bool listedFolder(const std::filesystem::path& path) const;
  bool listedFileIn(const std::filesystem::path& folder, const std::string& namePrefix) const;
  bool diskFileIn(const std::filesystem::path& folder, const std::string& namePrefix) const;

  std::filesystem::path root_;                // normalised, no final separator; empty: none
  bool rootOnDisk_ = false;
  std::vector<std::filesystem::path> files_;  // normalised, below the root
  CallRecorder recorder_;
};

}  // namespace suite
