#include "automation/ServerRegistry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "automation/ComError.h"
#include "automation/Dispatch.h"
#include "automation/ServerExports.h"
#include "automation/Text.h"

namespace automation {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannotCreate(const std::string& detail) {
  throw ComError(errnum::kCannotCreateObject, {},
                 std::string(basicErrorText(errnum::kCannotCreateObject)) + " (" + detail + ")");
}

std::string_view fieldValue(std::string_view line, std::string_view& key) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  key = trimSpaces(line.substr(0, eq));
  return trimSpaces(line.substr(eq + 1));
}

}  // namespace

fs::path ServerRegistry::defaultPath() {
  if (const char* file = std::getenv("QEV_SERVER_REGISTRY"); file && *file) return file;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return fs::path(config) / "qev" / "servers.reg";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".config" / "qev" / "servers.reg";
}

ServerRegistry::ServerRegistry(fs::path file) : file_(std::move(file)) {}

std::vector<ServerEntry> ServerRegistry::entries() const {
  std::vector<ServerEntry> result;
  std::error_code ec;
  if (!fs::exists(file_, ec)) return result;
  std::ifstream in(file_);
  if (!in) throw ComError(errnum::kPathFileAccess, {}, std::string(basicErrorText(errnum::kPathFileAccess)) + " (" + file_.string() + ")");
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = trimSpaces(raw);
    if (!line.empty() && line.back() == '\r') line = trimSpaces(line.substr(0, line.size() - 1));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      result.push_back(ServerEntry{std::string(trimSpaces(line.substr(1, line.size() - 2))),
                                   {}, {}, {}, {}});
      continue;
    }
    if (result.empty()) continue;
    std::string_view key;
    std::string value(fieldValue(line, key));
    ServerEntry& e = result.back();
    if (iequals(key, "clsid")) e.clsid = value;
    else if (iequals(key, "library")) e.library = value;
    else if (iequals(key, "typelib")) e.typeLibrary = value;
    else if (iequals(key, "helpstring")) e.helpString = value;
  }
  return result;
}

std::optional<ServerEntry> ServerRegistry::find(std::string_view progId) const {
  for (auto& e : entries())
    if (iequals(e.progId, progId)) return e;
  return std::nullopt;
}

void ServerRegistry::put(const ServerEntry& entry) {
  auto all = entries();
  bool replaced = false;
  for (auto& e : all)
    if (iequals(e.progId, entry.progId)) {
      e = entry;
      replaced = true;
    }
  if (!replaced) all.push_back(entry);
  write(all);
}

bool ServerRegistry::remove(std::string_view progId) {
  auto all = entries();
  auto before = all.size();
  std::erase_if(all, [&](const ServerEntry& e) { return iequals(e.progId, progId); });
  if (all.size() == before) return false;
  write(all);
  return true;
}

void ServerRegistry::write(const std::vector<ServerEntry>& all) const {
  std::error_code ec;
  if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
  std::ostringstream out;
  out << "# In-process servers: one section per program id.\n";
  for (const auto& e : all) {
    out << "\n[" << e.progId << "]\n"
        << "clsid = " << e.clsid << "\n"
        << "library = " << e.library << "\n"
        << "typelib = " << e.typeLibrary << "\n"
        << "helpstring = " << e.helpString << "\n";
  }
  fs::path temp = file_;
  temp += ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << out.str();
    if (!f.flush()) throw ComError(errnum::kPathFileAccess, {}, std::string(basicErrorText(errnum::kPathFileAccess)) + " (" + temp.string() + ")");
  }
  fs::rename(temp, file_, ec);
  if (ec) throw ComError(errnum::kPathFileAccess, {}, std::string(basicErrorText(errnum::kPathFileAccess)) + " (" + file_.string() + ")");
}

std::shared_ptr<Dispatch> createFromServer(const ServerEntry& entry) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;  // never unloaded: objects may outlive callers
  std::lock_guard lock(mutex);
  void*& handle = loaded[entry.library];
  if (!handle) {
    handle = dlopen(entry.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      loaded.erase(entry.library);
      cannotCreate(entry.library + ": " + (why ? why : "cannot load"));
    }
  }
  auto getClassObject =
      reinterpret_cast<DbuGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!getClassObject) cannotCreate(entry.library + ": no DllGetClassObject");
  const DbuClassFactory* factory = nullptr;
  if (getClassObject(entry.clsid.c_str(), DBU_IID_IDISPATCH, &factory) != DBU_S_OK || !factory)
    cannotCreate(entry.library + ": class " + entry.clsid + " not available");
  void* raw = nullptr;
  if (factory->CreateInstance(DBU_IID_IDISPATCH, &raw) != DBU_S_OK || !raw)
    cannotCreate(entry.library + ": CreateInstance failed");
  std::unique_ptr<std::shared_ptr<Dispatch>> holder(static_cast<std::shared_ptr<Dispatch>*>(raw));
  return std::move(*holder);
}

}  // namespace automation
