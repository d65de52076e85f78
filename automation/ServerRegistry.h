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

#include <filesystem>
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

class ServerRegistry {
 public:
  static std::filesystem::path defaultPath();

  explicit ServerRegistry(std::filesystem::path file = defaultPath());

  const std::filesystem::path& path() const { return file_; }

  // All entries; a missing file is an empty registry. Raises 75 when unreadable.
  std::vector<ServerEntry> entries() const;
  std::optional<ServerEntry> find(std::string_view progId) const;
  // Adds or replaces the entry of the same program id; writes atomically.
  void put(const ServerEntry& entry);
  // Removes exactly that program id's entry; false when there was none.
  bool remove(std::string_view progId);

 private:
  void write(const std::vector<ServerEntry>& entries) const;
  std::filesystem::path file_;
};

// Loads the entry's library (kept loaded for the life of the process), asks
// its DllGetClassObject for the class factory and creates one object.
// Raises 429 with a description naming the library when any step fails.
std::shared_ptr<Dispatch> createFromServer(const ServerEntry& entry);

}  // namespace automation
