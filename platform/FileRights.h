// FileRights: whether a file or folder is its owner's alone. POSIX: owned by
// the user who runs the program (or root) with no rights for group or others
// (mode bits). Windows: owned by the user, and its access list (DACL) grants
// nothing to anyone else: every allowing entry names the user (or SYSTEM or
// the Administrators, who can read everything anyway); an absent DACL grants
// everyone everything and is refused.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Whether the open file (a C runtime descriptor) is its owner's alone.
struct OwnerOnlyCheck {
  enum Verdict { OwnerOnly, OtherOwner, OthersMayAccess } verdict = OwnerOnly;
  std::string rights;  // what lets others in: "mode 644", "an access list that grants BUILTIN\\Users"
  std::string remedy;  // "chmod 600", "icacls FILE /inheritance:r /grant:r %USERNAME%:F"
};
// Raises std::system_error when the file's rights cannot be read.
OwnerOnlyCheck checkOwnerOnly(int descriptor);

// Makes the file readable and writable by its owner only (0600, or an
// access list for the owner alone).
void makeOwnerOnly(const std::filesystem::path& file);

// Whether the two paths name the same file (device and inode; volume and file index).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace platform
