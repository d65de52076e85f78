/*
 * Finds the module holding an address through dladdr and reports its canonical path, or the path
 * as dladdr gives it when canonicalising fails.
 */
#include "automation/ModuleIdentity.h"

#include <dlfcn.h>

#include <filesystem>

namespace automation {

std::string modulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto path = std::filesystem::weakly_canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : path.string();
}

std::string moduleNameOf(const void* address) {
  std::string path = modulePathOf(address);
  if (path.empty()) return {};
  std::filesystem::path p(path);
  std::string name = p.filename().string();
  // Strip the extension (".so", also versioned forms like ".so.1").
  if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace automation
