// OwnFolder: folders and files where a run writes what its operator alone may
// read (traces hold customers' data). A folder is its owner's and no one else
// may write to it (whoever may write it may plant a link where an output goes);
// below the top folder nothing is followed. Windows: a folder or file that is a
// link (reparse point) is refused; the rights on a folder are left to its
// access list, which new files inherit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Creates the folder (owner-only) when it is not there, then checks it.
// `top`: it may be reached through a link, and its parents are created.
// Raises std::runtime_error with what is wrong and what to do.
void makeOwnFolder(const std::filesystem::path& folder, bool top);

// A file in such a folder: a regular file or not there yet (else
// std::runtime_error); one there is made owner-only.
void checkOwnFile(const std::filesystem::path& file);

// Which file a path names ("device:inode", "volume:index"), for telling two
// paths to one file apart; nothing when it is not there.
struct FileIdentity {
  std::string key;
  bool regular = false;
};
std::optional<FileIdentity> identifyFile(const std::filesystem::path& file);

}  // namespace platform
