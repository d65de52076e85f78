// ComponentLoader: how dbupdate gets hold of the update component. Like any
// host it creates the class by its program id through the server registry.
// By default the library beside the program (the one just built) is
// registered into a private registry for this run, so a stale registration
// elsewhere cannot get in the way; with useRegistry the user's server
// registry is used as it stands.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/IDBUpdate.h"

namespace framework {

struct ScriptResource {
  std::string name;   // e.g. DBU260203
  std::string bytes;  // as embedded: Windows-1252, CR LF
};

class ComponentLoader {
 public:
  explicit ComponentLoader(std::optional<std::filesystem::path> library = std::nullopt,
                           bool useRegistry = false);
  ~ComponentLoader();

  // Raises ComError 429 when the component cannot be loaded or created.
  std::shared_ptr<host::IDBUpdate> create();

  // The scripts the component library carries, in name order.
  std::vector<ScriptResource> scripts();


 private:
  void* open();

  std::filesystem::path library_;
  bool useRegistry_;
  void* handle_ = nullptr;
  std::filesystem::path privateRegistry_;
};

// The component library beside the running program.
std::filesystem::path defaultComponentLibrary();

}  // namespace framework
