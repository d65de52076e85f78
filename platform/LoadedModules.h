// LoadedModules: the files the running program was loaded from, so that no
// output is written over one of them.
#pragma once

#include <filesystem>
#include <vector>

namespace platform {

struct LoadedModules {
  std::filesystem::path program;                    // a name that leads to the program's file
  std::vector<std::filesystem::path> libraries;     // as the loader names them
};
LoadedModules loadedModules();

}  // namespace platform
