/*
 * Gives the component's name, which is its module's name unless a test has set an override, and
 * its file version, taken from build-time macros.
 */
#include "errors/ComponentInfo.h"

namespace dbu {

namespace {

std::string& nameOverride() {
  static std::string name;
  return name;
}

const std::string& moduleName() {
  static const std::string name =
      automation::moduleNameOf(reinterpret_cast<const void*>(&componentFileVersion));
  return name;
}

}  // namespace

const std::string& componentName() {
  // An empty override, the starting state, falls back to the module name.
  return nameOverride().empty() ? moduleName() : nameOverride();
}

automation::FileVersion componentFileVersion() {
  return {DBU_FILE_VERSION_MAJOR, DBU_FILE_VERSION_MINOR, DBU_FILE_VERSION_REVISION};
}

void setComponentNameForTesting(std::string name) { nameOverride() = std::move(name); }

}  // namespace dbu
