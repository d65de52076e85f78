// TasksCommand: `dbupdate tasks`, the number of builds an update from a
// version runs, as the component counts them for the scripted database.
//
//   dbupdate tasks --from V [--scenario FILE]
#pragma once

#include "framework/commands/PlanCommand.h"

namespace CLI {
class App;
}

namespace framework {

// Takes --scenario and the component options as `plan` does.
CLI::App* addTasksCommand(CLI::App& app, PlanOptions& options);

// Returns the exit code; raises UsageError for bad usage and bad input.
int tasksCommand(const PlanOptions& options);

}  // namespace framework
