#include "automation/ServerRegistry.h"
#include "automation/ServerRegistryFile.h"

#include <algorithm>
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
#include <utility>

#include "automation/ComError.h"
#include "automation/Dispatch.h"
#include "automation/ServerExports.h"
#include "automation/Text.h"

namespace automation {

namespace fs = std::filesystem;

fs::path ServerRegistry::defaultPath() {
  if (const char* file = std::getenv("QEV_SERVER_REGISTRY"); file && *file) return file;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return fs::path(config) / "qev" / "servers.reg";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".config" / "qev" / "servers.reg";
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

// "<registry>.lock": writers hold it exclusively for one read-modify-write,
// readers shared, so that nobody reads a registry written in place half-way.
class RegistryLock {
 public:
  // The writer's lock. The lock file is made with the registry's owner, group
  // and mode (readable wherever the registry is writable), so that every user
  // who may write the registry can lock it; flock needs only a descriptor
  // open for reading.
  static RegistryLock exclusive(const fs::path& registry, const struct stat* info) {
    const fs::path lock = lockFile(registry);
    mode_t mode = info ? (info->st_mode & 0666) : 0644;
    mode |= (mode & 0222) << 1;
    RegistryLock held(::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (held.fd_ >= 0) {
      // The umask may have taken bits away; the owner is given only by root
      // (a user keeps the lock file and, where a member, takes the group).
      if (::fchmod(held.fd_, mode) != 0) systemError(lock);
      if (info && ::fchown(held.fd_, info->st_uid, info->st_gid) != 0 &&
          ::fchown(held.fd_, static_cast<uid_t>(-1), info->st_gid) != 0) {
      }
    } else if (errno == EEXIST) {
      held.fd_ = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
      if (held.fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        held.fd_ = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (held.fd_ < 0) systemError(lock);
    held.take(LOCK_EX, lock);
    return held;
  }

  // A reader's lock, where the lock file exists and can be opened: before
  // the first writer made it nobody has written the registry in place.
  static RegistryLock shared(const fs::path& registry) {
    const fs::path lock = lockFile(registry);
    RegistryLock held(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));
    if (held.fd_ >= 0) held.take(LOCK_SH, lock);
    return held;
  }

  ~RegistryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  RegistryLock(RegistryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  RegistryLock& operator=(RegistryLock&&) = delete;

 private:
  explicit RegistryLock(int fd) : fd_(fd) {}
  static fs::path lockFile(const fs::path& registry) { return fs::path(registry) += ".lock"; }
  void take(int operation, const fs::path& lock) {
    while (::flock(fd_, operation) != 0)
      if (errno != EINTR) systemError(lock);
  }

  int fd_ = -1;
};

// The registry's text. Only a regular file of at most kMaxRegistryBytes is
// read; anything else is refused at once (a FIFO is opened without waiting,
// /dev/zero never ends).
std::string registryText(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) systemError(file);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) systemError(file);
  if (!S_ISREG(info.st_mode)) accessError(file, "not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(kMaxRegistryBytes >> 10) + " KiB, the most it may hold";
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxRegistryBytes) accessError(file, tooLarge);
  // Sized for what the file holds now, and grown should it grow meanwhile:
  // every start reads it, and a buffer of the largest size costs a megabyte
  // of zeroed pages each time.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (text.size() > kMaxRegistryBytes) break;
      text.resize(std::min(2 * text.size(), kMaxRegistryBytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) systemError(file);
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxRegistryBytes) accessError(file, tooLarge);
  text.resize(used);
  return text;
}

std::vector<std::string> readLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::exists(file, ec)) return lines;
  std::istringstream in(registryText(file));
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::optional<std::string> readRegistryFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  const RegistryLock lock = RegistryLock::shared(finalTarget(file));
  return registryText(file);
}

namespace {

// Writes all of text to fd from offset 0; 0, or the errno of the failure.
int writeAt(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The new text in a file of its own, flushed, then renamed over the registry:
// a reader or a crash sees the old text or the new, never half of one. The
// new file takes the old one's owner, group and mode. False, with nothing
// changed, where that cannot be: the folder does not let us make a file, or
// we may not give it the owner or group of the registry (a user editing a
// file of another user).
bool replaceWhole(const fs::path& target, std::string_view text, const struct stat* info) {
  std::string temp = (target.has_parent_path() ? target.parent_path() / "" : fs::path()).string() +
                     "." + target.filename().string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    if (info && (errno == EACCES || errno == EPERM || errno == EROFS)) return false;
    systemError(target);
  }
  auto discard = [&] {
    ::close(fd);
    ::unlink(temp.c_str());
  };
  // Owner before mode: a change of owner clears the set-id bits.
  struct stat made {};
  if (info && ::fstat(fd, &made) == 0 && (made.st_uid != info->st_uid || made.st_gid != info->st_gid) &&
      ::fchown(fd, info->st_uid, info->st_gid) != 0) {
    const int error = errno;
    discard();
    if (error == EPERM) return false;
    accessError(temp, std::strerror(error));
  }
  const mode_t mode = info ? (info->st_mode & 07777) : static_cast<mode_t>(0644);
  int error = writeAt(fd, text);
  if (error == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) error = errno;
  if (error != 0) {
    discard();
    accessError(temp, std::strerror(error));
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    accessError(target, std::strerror(error));
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The new text written over the old in the registry's own file: it keeps its
// links, owner, group and mode. The room is taken first, so a full disk ends
// the edit before the old text changes; readers wait on the lock.
void writeInPlace(const fs::path& target, std::string_view text) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) systemError(target);
  int error = text.empty() ? 0 : ::posix_fallocate(fd, 0, static_cast<off_t>(text.size()));
  if (error == EOPNOTSUPP || error == EINVAL) error = 0;  // no such file system call: write and see
  if (error == 0) error = writeAt(fd, text);
  if (error == 0 && (::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::fsync(fd) != 0)) error = errno;
  ::close(fd);
  if (error != 0) accessError(target, std::strerror(error));
}

}  // namespace

void ServerRegistry::update(const std::function<bool(std::vector<std::string>&)>& change) const {
  const fs::path target = finalTarget(file_);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  struct stat info {};
  const RegistryLock lock =
      RegistryLock::exclusive(target, ::stat(target.c_str(), &info) == 0 ? &info : nullptr);

  // Under the lock: the registry as the last writer left it.
  const bool exists = ::stat(target.c_str(), &info) == 0;
  // Replacing the file by a rename would defeat its being read-only.
  // A file without any write permission counts as read-only also for root.
  if (exists && ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
    accessError(target, "the registry is read-only");

  std::vector<std::string> lines = readLines(target);
  if (!change(lines)) return;
  std::string text;
  for (const auto& line : lines) text.append(line) += '\n';

  // A registry with hard links is one file under several names: a new file
  // would part them, so it is written in place, as is one that a new file
  // could not stand in for.
  if ((exists && info.st_nlink > 1) || !replaceWhole(target, text, exists ? &info : nullptr))
    writeInPlace(target, text);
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
  return createThrough(getClassObject, entry);
}

}  // namespace automation
