// ServerRegistry: the registry of in-process servers, our stand-in for the
// class entries of the Windows registry. It is a small text file:
//
//   [QEVyDBU2602.CDBUpdate]
//   clsid = {A6B1F0C2-...}
//   library = /opt/qev/lib/QEVyDBU2602.so
//   typelib = QEVyDBU2602
//   helpstring = QEV DBUpdate 26.2
//
// one section per program id, keys and program ids compared ignoring case,
// lines starting with '#' or ';' are comments. Its location is the environment
// variable QEV_SERVER_REGISTRY, else $XDG_CONFIG_HOME/qev/servers.reg, else
// $HOME/.config/qev/servers.reg.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

class Dispatch;

struct ServerEntry {
  std::string progId;
  std::string clsid;
  std::string library;
  std::string typeLibrary;
  std::string helpString;
  friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

// The most a registry file may hold.
inline constexpr std::size_t kMaxRegistryBytes = 1 << 20;

class ServerRegistry {
 public:
  static std::filesystem::path defaultPath();

  explicit ServerRegistry(std::filesystem::path file = defaultPath());

  const std::filesystem::path& path() const { return file_; }

  // All entries; a missing file is an empty registry. Read under a shared
  // lock on "<file>.lock" where that exists. Raises 75 when unreadable, and
  // at once for anything but a regular file of at most kMaxRegistryBytes.
  std::vector<ServerEntry> entries() const;
  std::optional<ServerEntry> find(std::string_view progId) const;
  // Adds or replaces the entry of the same program id; removes exactly that
  // program id's entry (false when there was none). Both edit the file's text
  // under an exclusive lock on "<file>.lock", which is made with the file's
  // owner, group and mode so that whoever may write the registry may lock it.
  // Comments, unknown keys, other sections, the owner, group and permissions
  // stay; a symbolic link is written through. The new text replaces the old at
  // once (unique temporary file, flushed to disk, renamed); a file with hard
  // links, or one the replacement could not stand in for (another user's file
  // edited by a user who may write it, a folder we may not write), is written
  // in place instead, its room taken before the old text changes. Raise 75
  // naming the file and the reason, also for a read-only registry.
  void put(const ServerEntry& entry);
  bool remove(std::string_view progId);

 private:
  // change edits the lines and says whether anything is to be written.
  void update(const std::function<bool(std::vector<std::string>&)>& change) const;
  std::filesystem::path file_;
};

// Loads the entry's library (kept loaded for the life of the process), asks
// its class factory (DllGetClassObject; DbuGetClassObject on Windows, where
// DllGetClassObject is COM's) and creates one object.
// Raises 429 with a description naming the library when any step fails.
std::shared_ptr<Dispatch> createFromServer(const ServerEntry& entry);

}  // namespace automation
