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
// byte. NormalFiles gives the names of the listed files and of the disk's
// regular files in a folder together, each once, a name starting with "."
// among them. It raises 75 when a folder on disk exists but cannot be read.
// Listed files are indexed once, so each call costs the same however many
// files a scenario lists.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/FileSystem.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class FileSystemService : public host::FileSystem {
 public:
  // The documents root of a configuration and its listed files, indexed once.
  // Every instance made for the same configuration can share it, so that
  // creating the object (as the component does for each file test) costs the
  // same however many files a scenario lists.
  struct Listing {
    std::filesystem::path root;  // normalised, no final separator; empty: none
    // Normalised, below the root: the listed paths that are files (no other
    // listed path lies below them); their names by folder; every
    // folder a listed path lies in, up to the root.
    std::set<std::filesystem::path> files;
    std::map<std::filesystem::path, std::vector<std::string>> fileNames;
    std::set<std::filesystem::path> folders;
  };
  static std::shared_ptr<const Listing> listingOf(const SuiteConfig* config);

  // Without a listing, the configuration's files are indexed for this instance.
  explicit FileSystemService(std::shared_ptr<const SuiteConfig> config = nullptr,
                             std::shared_ptr<CallLog> log = nullptr,
                             std::shared_ptr<const Listing> listing = nullptr);

  std::string typeName() const override { return "FileSystem"; }

  bool PathExists(const std::string& path) override;
  std::vector<std::string> NormalFiles(const std::string& folder) override;

 private:
  bool insideRoot(const std::filesystem::path& path) const;
  bool listedFolder(const std::filesystem::path& path) const {
    return listing_->folders.contains(path);
  }
  void addDiskFiles(const std::filesystem::path& folder, std::vector<std::string>& names) const;

  std::shared_ptr<const Listing> listing_;
  bool rootOnDisk_ = false;  // asked when the object is made: the root may appear later
  CallRecorder recorder_;
};

}  // namespace suite
