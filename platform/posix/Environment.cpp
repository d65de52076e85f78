#include "platform/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void removeEnvironmentVariable(const std::string& name) { ::unsetenv(name.c_str()); }

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  return entries;
}

std::optional<std::string> takeSecretVariable(const std::string& name) {
  char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  std::string text = value;
  // The environment may hold the name more than once: every entry goes, and
  // its text is overwritten after unsetenv, which needs the names to find them.
  std::vector<char*> entries;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=') entries.push_back(*e);
  ::unsetenv(name.c_str());
  for (char* entry : entries) std::memset(entry, 0, std::strlen(entry));
  return text;
}

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

// From the password database as the driver manager has it; $USER where the account has no entry.
std::string accountName() {
  const uid_t uid = ::geteuid();
  if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_name) return entry->pw_name;
  const char* user = std::getenv("USER");
  return std::string(user && *user ? user : "(no name)") + " (uid " + std::to_string(uid) + ")";
}

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "(unknown)";
  return name;
}

long long processId() { return ::getpid(); }

}  // namespace platform
