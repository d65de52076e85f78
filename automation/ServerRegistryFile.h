// The operating system's part of the server registry (ServerRegistry.h): its
// default place, reading and editing its file under a lock, and loading a
// server's library. ServerRegistryPosix.cpp and ServerRegistryWindows.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace automation {

// The registry file's text, read under a shared lock; nothing when there is
// no such file. Raises 75 naming the file when it cannot be read.
std::optional<std::string> readRegistryFile(const std::filesystem::path& file);

}  // namespace automation
