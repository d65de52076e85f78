/*
 * Checks and sets Windows access rights so a file can be kept to the user who runs the program.
 * checkOwnerOnly reads a descriptor's owner and access list and reports the first account other
 * than the user, SYSTEM or the Administrators that is allowed in, with an icacls remedy.
 * makeOwnerOnly replaces a file's access list with one full-access entry for the user and cuts
 * inheritance from the folder. sameFile compares two paths by volume serial and file index, so two
 * names for one file match.
 */
#include "platform/FileRights.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <system_error>

#include "platform/windows/WideText.h"

namespace platform {

namespace {

// The user who runs the program.
std::unique_ptr<char[]> currentUser() {
  // The returned buffer holds a TOKEN_USER whose SID lives inside it, so callers' SID pointers
  // stay valid only while it lives.
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "OpenProcessToken");
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto user = std::make_unique<char[]>(size);
  const BOOL ok = ::GetTokenInformation(token, TokenUser, user.get(), size, &size);
  ::CloseHandle(token);
  if (!ok) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "GetTokenInformation");
  return user;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

std::string accountOf(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  // Gives "DOMAIN\name" when the SID names an account, else the SID's string form, else "an
  // unknown account".
  if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    return (domainSize ? windows::narrow(domain) + "\\" : std::string()) + windows::narrow(name);
  wchar_t* text = nullptr;
  std::string shown = ::ConvertSidToStringSidW(sid, &text) ? windows::narrow(text) : "an unknown account";
  if (text) ::LocalFree(text);
  return shown;
}

}  // namespace

// The owner must be the user; every entry that allows anything must name the
// user, SYSTEM or the Administrators. Denying entries take rights away and
// are no concern.
OwnerOnlyCheck checkOwnerOnly(int descriptor) {
  HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptorOfFile = nullptr;
  if (const DWORD error = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner, nullptr, &dacl, nullptr, &descriptorOfFile))
    throw std::system_error(static_cast<int>(error), std::system_category(), "GetSecurityInfo");
  // The security descriptor owns owner and dacl; this frees it on every return and throw below.
  struct Free {
    PSECURITY_DESCRIPTOR d;
    ~Free() { ::LocalFree(d); }
  } freeLater{descriptorOfFile};
  const auto user = currentUser();
  PSID me = reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
  const std::string remedy = "icacls FILE /inheritance:r /grant:r \"%USERNAME%:F\"";
  OwnerOnlyCheck check;
  // An owner that is neither the user nor the Administrators returns OtherOwner with no rights or
  // remedy text.
  if (!::EqualSid(owner, me) && !isWellKnown(owner, WinBuiltinAdministratorsSid)) {
    check.verdict = OwnerOnlyCheck::OtherOwner;
    return check;
  }
  // A null list lets everyone in, unlike an empty list, which lets no one in and passes the loop
  // below.
  if (!dacl) {
    check.verdict = OwnerOnlyCheck::OthersMayAccess;
    check.rights = "no access list: everyone may read it";
    check.remedy = remedy;
    return check;
  }
  // Unreadable entries and entries of any type but ACCESS_ALLOWED are skipped; only the first
  // offending entry is reported.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) continue;
    auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // SidStart is the first word of the SID stored in the entry itself.
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    if (::EqualSid(sid, me) || isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid))
      continue;
    check.verdict = OwnerOnlyCheck::OthersMayAccess;
    check.rights = "an access list that grants " + accountOf(sid);
    check.remedy = remedy;
    return check;
  }
  // No entry allows anyone else: check is returned as it was constructed.
  return check;
}

void makeOwnerOnly(const std::filesystem::path& file) {
  const auto user = currentUser();
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = GENERIC_ALL;
  // SET_ACCESS with no old list builds a list with just this entry, so every other entry on the
  // file goes.
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid);
  PACL acl = nullptr;
  // If the list cannot be built, the file's rights are left unchanged and nothing is reported.
  if (::SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return;
  std::wstring name = file.wstring();
  // Protected: nothing inherited from the folder.
  ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, acl, nullptr);
  ::LocalFree(acl);
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto identify = [](const std::filesystem::path& p, BY_HANDLE_FILE_INFORMATION& info) {
    // No access is asked and BACKUP_SEMANTICS is set, so folders and files that are open elsewhere
    // can still be identified.
    HANDLE h = ::CreateFileW(p.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    return ok != FALSE;
  };
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  // If either path cannot be opened, the answer is false.
  return identify(a, x) && identify(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace platform
