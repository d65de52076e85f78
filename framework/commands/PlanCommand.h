// PlanCommand: `dbupdate plan`, the dry run of an update against the
// scripted session with the world a scenario describes.
//
//   dbupdate plan [--scenario FILE] [--from V] [--target V] [--trace FILE] [--log FILE] [--sql FILE]
//                 [--settings FILE] [--installation-type N] [--documents LAYOUT] [--data-path DIR]
//
// `plan` takes the installation's settings as `run` does, so that a dry run
// rehearses a real one: what is set overrides the scenario's installation
// type, documents folder and data folder. Its paths stay virtual (nothing is
// looked up on disk but the files below the documents root); an empty data
// folder is refused before the update starts. `run`'s version guards apply to
// the dry run's version as to a database's record (RunCommand's decideStart).
// A target below the newest build, which `run` refuses, runs as the component
// runs it (every build, only those below the target recorded), with a note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/inputs/InstallationSettings.h"
#include "framework/inputs/Scenario.h"
#include "framework/progress/ProgressDisplay.h"

namespace CLI {
class App;
}

namespace framework {

struct PlanOptions {
  std::string scenarioFile;
  std::optional<std::int32_t> from, target;
  std::string traceFile, logFile;
  std::string sqlFile;  // --sql: the statements as a script (PlanSql)
  std::string library;
  bool useRegistry = false;
  SettingsOptions settings;
  DisplayOptions display;
};

CLI::App* addPlanCommand(CLI::App& app, PlanOptions& options);

// Returns the exit code; raises UsageError for bad usage and bad input.
int planCommand(const PlanOptions& options);

// The scenario of `plan` and `tasks`: the file's or the built-in one, with
// --from and --target applied. Raises UsageError.
Scenario readScenario(const PlanOptions& options);

}  // namespace framework
