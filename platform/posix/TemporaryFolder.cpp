#include "platform/TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <stdexcept>
#include <system_error>

namespace platform {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The folders held, for the signal handler: it may neither allocate nor lock.
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX]{};
};
std::array<Slot, 8> gSlots;

// The files of an open folder (not its subfolders), with system calls only.
void removeFilesIn(int dir) {
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry {
        ino64_t inode;
        off64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      if (entry->type != DT_DIR) ::unlinkat(dir, entry->name, 0);
      at += entry->length;
    }
  }
}

// Files of `path`, then the folder itself, with system calls only (safe in a signal handler).
void removeFolderNow(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    removeFilesIn(dir);
    ::close(dir);
  }
  ::rmdir(path);
}

extern "C" void onEndingSignal(int signal) {
  const int savedErrno = errno;
  for (auto& slot : gSlots)
    if (slot.used.load()) removeFolderNow(slot.path);
  // End as the signal would have ended the program.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

// Once, for the signals whose handling nobody else has set: an ignored
// signal (SIGPIPE under some shells, SIGINT in the background) stays ignored.
void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kEndingSignals) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = onEndingSignal;
      ::sigemptyset(&handler.sa_mask);
      for (int other : kEndingSignals) ::sigaddset(&handler.sa_mask, other);
      ::sigaction(signal, &handler, nullptr);
    }
  });
}

// "<prefix>-" and six characters of mkdtemp.
bool leftoverName(const char* name, const std::string& prefix) {
  return std::strlen(name) == prefix.size() + 7 && std::strncmp(name, prefix.c_str(), prefix.size()) == 0 &&
         name[prefix.size()] == '-';
}

// Folders of `prefix` in `base` that a process of this user marked and that
// no process holds any more: their creators are gone without removing them.
void removeLeftovers(const std::string& base, const std::string& prefix) {
  const int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  DIR* listing = ::fdopendir(::dup(parent));
  if (!listing) {
    ::close(parent);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (!leftoverName(entry->d_name, prefix)) continue;
    const int dir = ::openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    struct stat st {};
    if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() &&
        ::faccessat(dir, TemporaryFolder::kOwnerMark, F_OK, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::flock(dir, LOCK_EX | LOCK_NB) == 0) {
      removeFilesIn(dir);
      ::unlinkat(parent, entry->d_name, AT_REMOVEDIR);
    }
    ::close(dir);
  }
  ::closedir(listing);
  ::close(parent);
}

}  // namespace

void TemporaryFolder::removeOnSignals() { installHandlers(); }

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string dir = (base / (prefix + "-XXXXXX")).string();
  if (dir.size() >= PATH_MAX) throw std::runtime_error("the temporary folder's name is too long: " + dir);
  installHandlers();
  // Taken before the folder exists, so that a signal in between finds it registered.
  for (std::size_t i = 0; i < gSlots.size() && slot_ < 0; ++i) {
    bool expected = false;
    if (gSlots[i].used.compare_exchange_strong(expected, true)) slot_ = static_cast<int>(i);
  }
  if (slot_ < 0) throw std::runtime_error("too many temporary folders at once");
  // mkdtemp fills in the name before it creates the folder: a signal that
  // comes after the folder exists finds its name here.
  Slot& slot = gSlots[static_cast<std::size_t>(slot_)];
  std::memcpy(slot.path, dir.c_str(), dir.size() + 1);
  if (!::mkdtemp(slot.path)) {
    const int error = errno;
    slot.used.store(false);
    throw std::runtime_error("cannot create a temporary folder in " + base.string() + ": " + std::strerror(error));
  }
  path_ = slot.path;
  // Locked before it is marked: a marked folder whose lock is free has lost its creator.
  lock_ = ::open(slot.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ >= 0 && ::flock(lock_, LOCK_EX) == 0) {
    const int mark = ::openat(lock_, kOwnerMark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (mark >= 0) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::write(mark, pid.data(), pid.size()) < 0) {
        // The mark's presence is what counts; its text is for a reader.
      }
      ::close(mark);
    }
  }
  removeLeftovers(base.string(), prefix);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  // Unlocked only once it is gone, so that no one removes it under us.
  if (lock_ >= 0) ::close(lock_);
  gSlots[static_cast<std::size_t>(slot_)].used.store(false);
}

}  // namespace platform
