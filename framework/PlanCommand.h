// PlanCommand: `dbupdate plan`, the dry run of an update against the
// scripted session with the world a scenario describes, and `dbupdate
// tasks`, the number of builds an update from a version runs.
//
//   dbupdate plan [--scenario FILE] [--from V] [--target V] [--trace FILE] [--log FILE] [--sql FILE]
//                 [--settings FILE] [--installation-type N] [--documents LAYOUT] [--data-path DIR]
//   dbupdate tasks --from V [--scenario FILE]
//
// `plan` takes the installation's settings as `run` does, so that a dry run
// rehearses a real one: what is set overrides the scenario's installation
// type, documents folder and data folder. Its paths stay virtual (nothing is
// looked up on disk but the files below the documents root); an empty data
// folder is refused before the update starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/InstallationSettings.h"
#include "framework/ProgressDisplay.h"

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
CLI::App* addTasksCommand(CLI::App& app, PlanOptions& options);

// Return the exit code; raise UsageError for bad usage and bad input.
int planCommand(const PlanOptions& options);
int tasksCommand(const PlanOptions& options);

}  // namespace framework
