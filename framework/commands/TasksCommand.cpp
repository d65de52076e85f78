#include "framework/commands/TasksCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "automation/ComError.h"
#include "framework/ExitCodes.h"
#include "framework/commands/CommandLine.h"
#include "framework/component/ComponentLoader.h"
#include "framework/component/UpdateRun.h"
#include "framework/inputs/Scenario.h"
#include "suite/ScriptedSession.h"
#include "suite/SuiteRegistration.h"

namespace framework {

using automation::ComError;

CLI::App* addTasksCommand(CLI::App& app, PlanOptions& o) {
  auto* cmd = app.add_subcommand("tasks", "print how many builds an update runs");
  addVersionOption(*cmd, "--from", o.from, "version of the database, e.g. 260200 or 26.02.0", 0)->required();
  checkExistingFile(cmd->add_option("--scenario", o.scenarioFile, "scenario file (JSON); default: built-in"));
  addComponentOptions(*cmd, o.library, o.useRegistry);
  return cmd;
}

int tasksCommand(const PlanOptions& o) {
  const Scenario scenario = readScenario(o);
  auto log = std::make_shared<suite::CallLog>();
  suite::ScriptedSession session(log);
  suite::SuiteConfig config;
  applyScenario(scenario, session, config);
  ComponentLoader loader(componentOption(o.library),
                         o.useRegistry);
  auto registration = suite::registerSuiteClasses(std::move(config), log);
  try {
    auto update = loader.create();
    std::cout << update->plTasks(scenario.from) << "\n";
  } catch (const ComError& e) {
    printError(std::cerr, e);
    return exitcode::kUpdateFailed;
  }
  return exitcode::kOk;
}

}  // namespace framework
