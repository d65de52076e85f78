// Environment: the process's environment variables (as UTF-8 on every
// platform) and who runs the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The variable's value; nothing when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);
void setEnvironmentVariable(const std::string& name, const std::string& value);
void removeEnvironmentVariable(const std::string& name);
// The whole environment, "NAME=value" each.
std::vector<std::string> environmentEntries();
// A secret's value, then every entry of it is gone from the environment and
// (where the system lets us) its text overwritten; nothing when not set.
std::optional<std::string> takeSecretVariable(const std::string& name);

// The program's arguments as UTF-8, the program first (on Windows read again
// as UTF-16 from the command line: argv holds the ANSI code page's text).
std::vector<std::string> programArguments(int argc, char** argv);

// The account that runs the program ("anna", "KANZLEI\\anna"); where the
// system has no name for it, what it has ("$USER (uid 1000)").
std::string accountName();
std::string hostName();
long long processId();

}  // namespace platform
