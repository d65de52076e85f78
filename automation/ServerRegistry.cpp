#include "automation/ServerRegistry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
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

namespace {

[[noreturn]] void accessError(const fs::path& file, const std::string& why) {
  throw ComError(errnum::kPathFileAccess, {},
                 std::string(basicErrorText(errnum::kPathFileAccess)) + " (" + file.string() + ": " + why + ")");
}

[[noreturn]] void systemError(const fs::path& file) { accessError(file, std::strerror(errno)); }

// The file a path finally names: a symlinked registry is written through the link.
fs::path finalTarget(const fs::path& file) {
  fs::path path = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  accessError(file, "too many symbolic links");
}

// Holds an exclusive lock on "<registry>.lock" for one read-modify-write.
class RegistryLock {
 public:
  explicit RegistryLock(const fs::path& file) {
    const fs::path lock = fs::path(file) += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) systemError(lock);
    while (::flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) systemError(lock);
  }
  ~RegistryLock() { ::close(fd_); }  // closing releases the lock
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  int fd_ = -1;
};

std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::exists(file, ec)) return lines;
  std::ifstream in(file, std::ios::binary);
  if (!in) systemError(file);
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  if (in.bad()) systemError(file);
  return lines;
}

std::string_view content(std::string_view line) {
  line = trimSpaces(line);
  if (!line.empty() && line.back() == '\r') line = trimSpaces(line.substr(0, line.size() - 1));
  return line;
}

bool isComment(std::string_view line) {
  line = content(line);
  return !line.empty() && (line[0] == '#' || line[0] == ';');
}

// The program id of a section header line, or nothing.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = content(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return trimSpaces(line.substr(1, line.size() - 2));
}

// [begin, end) of the section of progId: its header and the lines up to the
// next header, without the comment and blank lines that lead into the next one.
std::optional<std::pair<std::size_t, std::size_t>> sectionLines(const std::vector<std::string>& lines,
                                                                 std::string_view progId) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto id = sectionOf(lines[i]);
    if (!id || !iequals(*id, progId)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !sectionOf(lines[end])) ++end;
    if (end < lines.size())
      while (end > i + 1 && (isComment(lines[end - 1]) || content(lines[end - 1]).empty())) --end;
    return std::pair{i, end};
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> fieldsOf(const ServerEntry& e) {
  return {{"clsid", e.clsid}, {"library", e.library}, {"typelib", e.typeLibrary}, {"helpstring", e.helpString}};
}

}  // namespace

void ServerRegistry::put(const ServerEntry& entry) {
  update([&](std::vector<std::string>& lines) {
    const auto fields = fieldsOf(entry);
    if (auto section = sectionLines(lines, entry.progId)) {
      auto [begin, end] = *section;
      std::vector<bool> written(fields.size(), false);
      for (std::size_t i = begin + 1; i < end; ++i) {
        std::string_view keyView;
        fieldValue(content(lines[i]), keyView);
        const std::string key(keyView);  // lines[i] is replaced below
        for (std::size_t f = 0; f < fields.size(); ++f) {
          if (written[f] || !iequals(key, fields[f].first)) continue;
          lines[i] = fields[f].first + " = " + fields[f].second;
          written[f] = true;
          break;
        }
      }
      std::vector<std::string> missing;
      for (std::size_t f = 0; f < fields.size(); ++f)
        if (!written[f]) missing.push_back(fields[f].first + " = " + fields[f].second);
      while (end > begin + 1 && content(lines[end - 1]).empty()) --end;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), missing.begin(), missing.end());
      return true;
    }
    if (lines.empty()) lines.push_back("# In-process servers: one section per program id.");
    lines.push_back("");
    lines.push_back("[" + entry.progId + "]");
    for (const auto& [key, value] : fields) lines.push_back(key + " = " + value);
    return true;
  });
}

bool ServerRegistry::remove(std::string_view progId) {
  bool removed = false;
  update([&](std::vector<std::string>& lines) {
    auto section = sectionLines(lines, progId);
    if (!section) return false;
    auto [begin, end] = *section;
    // The blank line that set the section apart goes with it.
    if (begin > 0 && content(lines[begin - 1]).empty()) --begin;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    removed = true;
    return true;
  });
  return removed;
}

void ServerRegistry::update(const std::function<bool(std::vector<std::string>&)>& change) const {
  const fs::path target = finalTarget(file_);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  RegistryLock lock(target);

  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  // Replacing the file by a rename would defeat its being read-only.
  // A file without any write permission counts as read-only also for root.
  if (exists && ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
    accessError(target, "the registry is read-only");

  std::vector<std::string> lines = readLines(target);
  if (!change(lines)) return;
  std::string text;
  for (const auto& line : lines) text.append(line) += '\n';

  std::string temp = (target.has_parent_path() ? target.parent_path() / "" : fs::path()).string() +
                     "." + target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) systemError(target);
  auto discard = [&] {
    ::close(fd);
    ::unlink(temp.c_str());
  };
  const mode_t mode = exists ? (info.st_mode & 07777) : static_cast<mode_t>(0644);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      discard();
      accessError(temp, std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    discard();
    accessError(temp, std::strerror(error));
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    accessError(target, std::strerror(error));
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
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
