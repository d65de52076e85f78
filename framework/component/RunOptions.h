// RunOptions: what `dbupdate run` is given for one database; `run --targets`
// gives the same to every target's child.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/component/DatabaseConnection.h"
#include "framework/inputs/InstallationSettings.h"
#include "framework/progress/ProgressDisplay.h"

namespace framework {

struct RunOptions {
  ConnectionOptions database;
  std::optional<std::int32_t> from, target;
  bool forceFrom = false;
  bool resume = false;  // --from only for a database without a record of this release
  SettingsOptions settings;
  std::string traceFile, logFile;
  std::string library;
  bool useRegistry = false;
  DisplayOptions display;
};

}  // namespace framework
