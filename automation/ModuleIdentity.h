// ModuleIdentity: the name and file version of a loaded module. The name is the
// file name of the shared library (or program) that contains a given address,
// without folder and extension: QEVyDBU2602.so gives QEVyDBU2602.
#pragma once

#include <cstdint>
#include <string>

namespace automation {

struct FileVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t revision = 0;
};

// File name without extension of the module holding `address`; empty when unknown.
std::string moduleNameOf(const void* address);

// Full path of the module holding `address`; empty when unknown.
std::string modulePathOf(const void* address);

}  // namespace automation
