/*
 * Lists the program as /proc/self/exe, then each loaded object with a non-empty name, in the order
 * the dynamic loader reports them.
 */
#include "platform/LoadedModules.h"

#include <link.h>

#include <string>

namespace platform {

LoadedModules loadedModules() {
  LoadedModules modules;
  modules.program = "/proc/self/exe";
  std::vector<std::string> names;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, std::size_t, void* data) {
        auto& list = *static_cast<std::vector<std::string>*>(data);
        // The main program's entry has an empty name and is skipped; returning 0 keeps the
        // iteration going.
        if (info->dlpi_name && *info->dlpi_name) list.emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (auto& name : names) modules.libraries.emplace_back(std::move(name));
  return modules;
}

}  // namespace platform
