/*
 * Checks that an open file is owned by this user or root and closed to group and others. Otherwise
 * it reports the octal mode and a chmod remedy.
 */
#include "platform/FileRights.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

OwnerOnlyCheck checkOwnerOnly(int descriptor) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) throw std::system_error(errno, std::generic_category());
  OwnerOnlyCheck check;
  // A file owned by root is not refused here; it goes on to the mode check.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    check.verdict = OwnerOnlyCheck::OtherOwner;
  } else if ((st.st_mode & 077) != 0) {
    check.verdict = OwnerOnlyCheck::OthersMayAccess;
    // Each digit is built from three bits, so mode 0644 gives "mode 644".
    check.rights = "mode " + std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
                   std::to_string(st.st_mode & 7);
    check.remedy = "chmod 600";
  }
  return check;
}

void makeOwnerOnly(const std::filesystem::path& file) { ::chmod(file.c_str(), 0600); }

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace platform
