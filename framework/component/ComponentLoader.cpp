#include "framework/component/ComponentLoader.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "automation/ClassRegistry.h"
#include "automation/ComError.h"
#include "automation/ServerExports.h"
#include "automation/ServerRegistry.h"
#include "host/ProgIds.h"
#include "platform/Environment.h"
#include "platform/PathText.h"

namespace framework {

namespace fs = std::filesystem;

namespace {

using FindResourceFn = DbuResult (*)(const char*, const char*, const char**, size_t*);
using EnumResourcesFn = DbuResult (*)(void (*)(void*, const char*, const char*), void*);
using FileVersionFn = DbuResult (*)(std::int32_t*, std::int32_t*, std::int32_t*);

[[noreturn]] void cannotLoad(const std::string& why) {
  throw ComponentLoadError("the update component cannot be loaded: " + why);
}

}  // namespace

fs::path defaultComponentLibrary() {
  const fs::path self = platform::programFile();
  return (self.empty() ? fs::current_path() : self.parent_path()) / platform::libraryFileName("QEVyDBU2602");
}

std::vector<NamedFile> componentFiles(const std::string& library, bool useRegistry) {
  std::vector<NamedFile> files{library.empty() ? NamedFile{"the component library", defaultComponentLibrary()}
                                               : NamedFile{"--component", platform::pathFromUtf8(library)}};
  if (useRegistry) files.push_back({"the server registry", automation::ServerRegistry::defaultPath()});
  return files;
}

void addComponentOptions(CLI::App& command, std::string& library, bool& useRegistry) {
  command.add_option("--component", library, "component library (default: beside dbupdate)");
  command.add_flag("--use-registry", useRegistry, "create the component through the server registry as it stands");
}

std::optional<fs::path> componentOption(const std::string& library) {
  if (library.empty()) return std::nullopt;
  return platform::pathFromUtf8(library);
}

ComponentLoader::ComponentLoader(std::optional<fs::path> library, bool useRegistry)
    : library_(library ? *library : defaultComponentLibrary()), useRegistry_(useRegistry) {}

// The objects it made may outlive the loader: the library stays for the process.
ComponentLoader::~ComponentLoader() {
  if (handle_) handle_->keepLoaded();
}

const platform::DynamicLibrary& ComponentLoader::open() {
  if (handle_) return *handle_;
  std::error_code ec;
  if (!fs::exists(library_, ec)) cannotLoad(platform::utf8Text(library_) + " does not exist");
  try {
    handle_ = std::make_unique<platform::DynamicLibrary>(library_);
  } catch (const std::runtime_error& e) {
    cannotLoad(e.what());
  }
  return *handle_;
}

std::shared_ptr<host::IDBUpdate> ComponentLoader::create() {
  if (!useRegistry_) {
    if (privateRegistry_.empty()) {
      try {
        privateFolder_ = std::make_unique<TemporaryFolder>("dbupdate");
      } catch (const std::runtime_error& e) {
        cannotLoad(std::string("no private registry folder: ") + e.what());
      }
      privateRegistry_ = privateFolder_->path() / "servers.reg";
      platform::setEnvironmentVariable("QEV_SERVER_REGISTRY", platform::utf8Text(privateRegistry_));
      auto registerServer = open().function<DbuRegisterServerFn>("DllRegisterServer");
      if (!registerServer || registerServer() != DBU_S_OK)
        cannotLoad(platform::utf8Text(library_) + " could not be registered");
    }
  }
  lendClasses();
  return automation::createObjectAs<host::IDBUpdate>(host::progid::kDBUpdate);
}

// Where a library keeps a class registry of its own (Windows), the objects it
// creates by program id (the session, the suite's services) are this process's.
void ComponentLoader::lendClasses() {
  fs::path library = library_;
  if (useRegistry_) {
    auto entry = automation::ServerRegistry().find(host::progid::kDBUpdate);
    if (!entry) return;  // creating it raises the error
    library = entry->library;
  }
  std::error_code ec;
  if (!fs::exists(library, ec)) return;
  try {
    platform::DynamicLibrary handle(library);
    if (auto lend = handle.function<DbuSetObjectCreatorFn>("DbuSetObjectCreator"))
      lend(&automation::dbuCreateRegisteredObject);
    handle.keepLoaded();  // the objects it makes live on
  } catch (const std::runtime_error&) {
    // What cannot be loaded is reported by creating the object.
  }
}

std::int32_t ComponentLoader::releaseBase() const {
  // QEVyDBU2602: major and minor in characters 8-11, as the component reads them.
  const std::string name = useRegistry_ ? std::string(host::progid::kDBUpdate).substr(0, 11)
                                        : platform::utf8Text(library_.stem());
  auto digits = [&](std::size_t at) {
    std::int32_t value = 0;
    for (std::size_t i = at; i < at + 2 && i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
      value = value * 10 + (name[i] - '0');
    return value;
  };
  return digits(7) * 10000 + digits(9) * 100;
}

std::string ComponentLoader::describe() {
  fs::path library = library_;
  if (useRegistry_) {
    try {
      auto entry = automation::ServerRegistry().find(host::progid::kDBUpdate);
      if (!entry) return std::string(host::progid::kDBUpdate) + " (not in the server registry)";
      library = entry->library;
    } catch (const automation::ComError& e) {
      return std::string(host::progid::kDBUpdate) + " (server registry: " + e.description() + ")";
    }
  }
  std::string text = platform::utf8Text(library.stem());
  std::error_code ec;
  if (fs::exists(library, ec)) {
    try {
      const platform::DynamicLibrary handle(library);
      if (auto version = handle.function<FileVersionFn>("DbuGetFileVersion")) {
        std::int32_t major = 0, minor = 0, revision = 0;
        if (version(&major, &minor, &revision) == DBU_S_OK)
          text += " " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
      }
    } catch (const std::runtime_error&) {
      // What cannot be read is left out.
    }
  }
  return text + " (" + platform::utf8Text(library) + ")";
}

std::vector<ScriptResource> ComponentLoader::scripts() {
  const platform::DynamicLibrary& handle = open();
  auto enumerate = handle.function<EnumResourcesFn>("DbuEnumResources");
  auto find = handle.function<FindResourceFn>("DbuFindResource");
  if (!enumerate || !find) cannotLoad(platform::utf8Text(library_) + " has no resource exports");
  std::vector<std::string> names;
  enumerate(
      [](void* context, const char* type, const char* name) {
        if (std::string_view(type) == "CUSTOM") static_cast<std::vector<std::string>*>(context)->push_back(name);
      },
      &names);
  std::vector<ScriptResource> result;
  for (const auto& name : names) {
    const char* data = nullptr;
    size_t size = 0;
    if (find("CUSTOM", name.c_str(), &data, &size) == DBU_S_OK)
      result.push_back({name, std::string(data, size)});
  }
  return result;
}

}  // namespace framework
