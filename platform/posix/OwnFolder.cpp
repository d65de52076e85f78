/*
 * Makes sure the output folder exists, is a real folder owned by the effective user, and cannot be
 * written by group or others. When missing, it is created with mode 0700, along with its parents.
 * checkOwnFile refuses anything but a regular file and tightens loose modes to 0600. identifyFile
 * names a file as "device:inode" so that two paths can be compared.
 */
#include "platform/OwnFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {
std::string modeText(mode_t mode) {
  char text[8];
  // Gives four octal digits, including the setuid, setgid and sticky bits: 041777 becomes "1777".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}
}  // namespace

void makeOwnFolder(const fs::path& folder, bool top) {
  struct stat info {};
  // Only the top folder may be reached through a symbolic link. Below it, lstat reports a link as
  // a link, and the link is refused.
  auto look = [&] { return top ? ::stat(folder.c_str(), &info) : ::lstat(folder.c_str(), &info); };
  if (look() != 0) {
    if (errno != ENOENT) throw std::runtime_error(folder.string() + ": " + std::strerror(errno));
    std::error_code ec;
    // Parents are created only for the top folder. Their errors are ignored, because mkdir reports
    // the failure that matters.
    if (top && folder.has_parent_path() && !folder.parent_path().empty())
      fs::create_directories(folder.parent_path(), ec);
    // EEXIST is accepted when another process created the folder meanwhile; the second look then
    // checks what is there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(folder.string() + ": cannot create the folder: " + std::strerror(errno));
    if (look() != 0) throw std::runtime_error(folder.string() + ": " + std::strerror(errno));
  }
  if (S_ISLNK(info.st_mode))
    throw std::runtime_error(folder.string() +
                             ": a symbolic link; nothing below the output folder is followed: remove it");
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(folder.string() + ": not a folder");
  if (info.st_uid != ::geteuid())
    throw std::runtime_error(folder.string() +
                             ": the folder belongs to another user; outputs go to a folder of your own");
  // 022 selects the group and other write bits.
  if ((info.st_mode & 022) != 0)
    throw std::runtime_error(folder.string() + ": others may write to the folder (mode " + modeText(info.st_mode) +
                             "); outputs go to a folder only you can write (chmod go-w " + folder.string() + ")");
}

void checkOwnFile(const fs::path& file) {
  struct stat info {};
  // A file that does not exist yet passes.
  if (::lstat(file.c_str(), &info) != 0) return;
  if (!S_ISREG(info.st_mode))
    throw std::runtime_error(file.string() +
                             ": not a regular file (a symbolic link?); nothing below the output folder is followed: "
                             "remove it");
  // The chmod result is ignored, so a file that cannot be changed still passes.
  if ((info.st_mode & 077) != 0) ::chmod(file.c_str(), 0600);
}

std::optional<FileIdentity> identifyFile(const fs::path& file) {
  struct stat info {};
  if (file.empty() || ::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino), S_ISREG(info.st_mode)};
}

}  // namespace platform
