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

// The account that runs the program ("anna", "KANZLEI\\anna"); where the
// system has no name for it, what it has ("$USER (uid 1000)").
std::string accountName();
std::string hostName();
long long processId();

}  // namespace platform
