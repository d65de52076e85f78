// ComponentLoader: how dbupdate gets hold of the update component. Like any
// host it creates the class by its program id through the server registry.
// By default the library beside the program (the one just built) is
// registered into a private registry for this run, so a stale registration
// elsewhere cannot get in the way; with useRegistry the user's server
// registry is used as it stands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/component/TemporaryFolder.h"
#include "framework/inputs/FileIO.h"
#include "host/IDBUpdate.h"
#include "platform/DynamicLibrary.h"

namespace CLI {
class App;
}

namespace framework {

// The component library cannot be loaded or registered: a missing file, no
// library, a library without the component's exports. Bad input for a host.
class ComponentLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScriptResource {
  std::string name;   // e.g. DBU260203
  std::string bytes;  // as embedded: Windows-1252, CR LF
};

class ComponentLoader {
 public:
  explicit ComponentLoader(std::optional<std::filesystem::path> library = std::nullopt,
                           bool useRegistry = false);
  ~ComponentLoader();

  // Raises ComponentLoadError when the library cannot be loaded or
  // registered, ComError 429 when the class cannot be created.
  std::shared_ptr<host::IDBUpdate> create();

  // The scripts the component library carries, in name order.
  std::vector<ScriptResource> scripts();

  // The release's first version (260200 for QEVyDBU2602), read from the
  // component's name as the component itself reads it.
  std::int32_t releaseBase() const;

  // "QEVyDBU2602 26.814.1102 (/opt/qev/lib/QEVyDBU2602.so)": the library that
  // serves (with useRegistry the one the server registry names) and its file
  // version; what cannot be read is left out. Raises nothing.
  std::string describe();

 private:
  const platform::DynamicLibrary& open();
  void lendClasses();

  std::filesystem::path library_;
  bool useRegistry_;
  std::unique_ptr<platform::DynamicLibrary> handle_;
  std::unique_ptr<TemporaryFolder> privateFolder_;
  std::filesystem::path privateRegistry_;
};

// The component library beside the running program.
std::filesystem::path defaultComponentLibrary();

// What a command reads to create the component: the library (--component, or
// the one beside the program) and, with useRegistry, the server registry.
// Outputs must not overwrite them.
std::vector<NamedFile> componentFiles(const std::string& library, bool useRegistry);

// Adds --component PATH and --use-registry to a command.
void addComponentOptions(CLI::App& command, std::string& library, bool& useRegistry);

// The library a --component option names; none for an empty option.
std::optional<std::filesystem::path> componentOption(const std::string& library);

}  // namespace framework
