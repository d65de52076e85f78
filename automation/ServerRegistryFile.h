// The operating system's part of the server registry (ServerRegistry.h): its
// default place, reading and editing its file under a lock, and loading a
// server's library. ServerRegistryPosix.cpp and ServerRegistryWindows.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "automation/ServerExports.h"

namespace automation {

// The registry file's text, read under a shared lock; nothing when there is
// no such file. Raises 75 naming the file when it cannot be read.
std::optional<std::string> readRegistryFile(const std::filesystem::path& file);

class Dispatch;
struct ServerEntry;

// Raises 429 (the object cannot be created), with `detail` in parentheses.
[[noreturn]] void cannotCreate(const std::string& detail);

// An object of `entry`'s class through its loaded library's DllGetClassObject
// (`getClassObject`, null where the library has none). Raises 429 otherwise.
std::shared_ptr<Dispatch> createThrough(DbuGetClassObjectFn getClassObject, const ServerEntry& entry);

}  // namespace automation
