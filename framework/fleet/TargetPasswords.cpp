#include "framework/fleet/TargetPasswords.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "framework/component/DatabaseConnection.h"
#include "platform/FileRights.h"
#include "platform/OpenedFile.h"
#include "platform/PathText.h"

namespace framework {

namespace {

constexpr std::size_t kMaxPasswordFile = 4096;

void wipe(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }

std::string variableOf(const Target& t) {
  if (!t.passwordVariable.empty()) return t.passwordVariable;
  return t.passwordFile.empty() ? kPasswordVariable : "";
}

}  // namespace

std::string readPasswordFile(const std::string& path, const std::string& what) {
  std::optional<platform::OpenedFile> opened;
  try {
    opened.emplace(platform::pathFromUtf8(path));
  } catch (const std::system_error& e) {
    throw TargetsFileError(what + " cannot be opened: " + e.code().message());
  }
  platform::OpenedFile& file = *opened;
  std::uint64_t fileSize = 0;
  try {
    if (!file.regular()) throw TargetsFileError(what + " is no regular file");
    fileSize = file.size();
  } catch (const std::system_error& e) {
    throw TargetsFileError(what + " cannot be read: " + e.code().message());
  }
  const platform::OwnerOnlyCheck rights = platform::checkOwnerOnly(file.descriptor());
  if (rights.verdict == platform::OwnerOnlyCheck::OtherOwner)
    throw TargetsFileError(what + " belongs to another user; a password file belongs to the user who runs "
                           "dbupdate (or root)");
  if (rights.verdict == platform::OwnerOnlyCheck::OthersMayAccess)
    throw TargetsFileError(what + " may be read or written by others (" + rights.rights +
                           "); allow its owner only: " + rights.remedy);
  if (fileSize > kMaxPasswordFile)
    throw TargetsFileError(what + " holds more than " + std::to_string(kMaxPasswordFile) + " bytes");
  std::string password(kMaxPasswordFile + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    std::size_t n = 0;
    try {
      n = file.read(password.data() + size, password.size() - size);
    } catch (const std::system_error& e) {
      wipe(password);
      throw TargetsFileError(what + " cannot be read: " + e.code().message());
    }
    if (n == 0) break;
    size += n;
    if (size > kMaxPasswordFile) {
      wipe(password);
      throw TargetsFileError(what + " holds more than " + std::to_string(kMaxPasswordFile) + " bytes");
    }
  }
  if (size > 0 && password[size - 1] == '\n') --size;
  if (size > 0 && password[size - 1] == '\r') --size;
  std::fill(password.begin() + static_cast<std::ptrdiff_t>(size), password.end(), '\0');
  password.resize(size);
  if (auto why = passwordRefusal(password)) {
    wipe(password);
    throw TargetsFileError(what + ": " + *why);
  }
  return password;
}

TargetPasswords::TargetPasswords(const std::vector<Target>& targets) {
  for (const auto& t : targets) {
    if (!t.passwordFile.empty()) {
      std::string password = readPasswordFile(t.passwordFile, t.origin + ": the password file of " + t.name);
      wipe(password);
      continue;
    }
    const std::string name = variableOf(t);
    if (taken_.count(name)) continue;
    if (auto value = takeSecretVariable(name)) {
      taken_[name] = std::move(*value);
      wipe(*value);
      if (auto why = passwordRefusal(taken_[name]))
        throw TargetsFileError(t.origin + ": the password of " + t.name + " in $" + name + ": " + *why);
    } else if (!t.passwordVariable.empty()) {
      // The name is not quoted: a password pasted in its place must not be shown.
      throw TargetsFileError(t.origin + ": the environment variable that password-env names for " + t.name +
                             " is not set");
    }
  }
}

TargetPasswords::~TargetPasswords() {
  for (auto& [name, value] : taken_) wipe(value);
}

std::string TargetPasswords::passwordOf(const Target& t) const {
  if (!t.passwordFile.empty()) return readPasswordFile(t.passwordFile, t.origin + ": the password file of " + t.name);
  const auto it = taken_.find(variableOf(t));
  return it == taken_.end() ? std::string() : it->second;
}

std::vector<std::string> TargetPasswords::variables() const {
  std::vector<std::string> names{kPasswordVariable};
  for (const auto& [name, value] : taken_)
    if (name != kPasswordVariable) names.push_back(name);
  return names;
}

}  // namespace framework
