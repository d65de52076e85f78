// dbupdate: the command-line host of the update component.
//
// Each command is a file in commands/:
//   dbupdate plan     dry run of an update against a scripted database (PlanCommand; --sql: PlanSql)
//   dbupdate tasks    number of builds an update from a version runs (TasksCommand)
//   dbupdate scripts  the embedded scripts, or any script, as the splitter reads it (ScriptsCommand)
//   dbupdate run      a real update of a SQL Server database through ODBC (RunCommand);
//                     with --targets, of many databases, each by a child process (FleetCommand)
//   dbupdate status   where a database stands, reading only (StatusCommand)
//   dbupdate history  the database's run history, reading only (HistoryCommand)
//   dbupdate summary  the summaries of run --targets' shards merged (SummaryCommand)
//
// Exit codes: ExitCodes.h.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "automation/ComError.h"
#include "framework/ExitCodes.h"
#include "framework/commands/CommandLine.h"
#include "framework/commands/FleetCommand.h"
#include "framework/commands/HistoryCommand.h"
#include "framework/commands/PlanCommand.h"
#include "framework/commands/RunCommand.h"
#include "framework/commands/ScriptsCommand.h"
#include "framework/commands/StatusCommand.h"
#include "framework/commands/SummaryCommand.h"
#include "framework/commands/TasksCommand.h"
#include "framework/component/ComponentLoader.h"
#include "framework/component/UpdateRun.h"
#include "platform/Environment.h"
#include "platform/Terminal.h"

namespace {

int dbupdate(int argc, char** argv) {
  namespace exitcode = framework::exitcode;
  CLI::App app{"dbupdate: runs the database update component of release 26.02"};
  app.require_subcommand(1);
  app.footer(exitcode::kHelpText);

  framework::PlanOptions po;
  auto* planCmd = framework::addPlanCommand(app, po);
  framework::PlanOptions to;
  auto* tasksCmd = framework::addTasksCommand(app, to);
  framework::ScriptsOptions so;
  auto* scriptsCmd = framework::addScriptsCommand(app, so);
  framework::RunOptions ro;
  auto* runCmd = framework::addRunCommand(app, ro);
  framework::FleetOptions fo;
  framework::addFleetOptions(*runCmd, fo);
  framework::StatusOptions sto;
  auto* statusCmd = framework::addStatusCommand(app, sto);
  framework::HistoryOptions ho;
  auto* historyCmd = framework::addHistoryCommand(app, ho);
  framework::SummaryOptions suo;
  auto* summaryCmd = framework::addSummaryCommand(app, suo);

  bool version = false;
  framework::addVersionFlag(app, version);
  framework::helpOnEveryCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (version) return framework::versionCommand(std::cout, std::cerr);
    return framework::parseFailed(app, e, argc, argv);
  }
  try {
    if (*planCmd) return framework::planCommand(po);
    if (*tasksCmd) return framework::tasksCommand(to);
    if (*scriptsCmd) return framework::scriptsCommand(so);
    if (*runCmd) return fo.targetsFile.empty() ? framework::runCommand(ro) : framework::fleetCommand(fo, ro);
    if (*statusCmd) return framework::statusCommand(sto);
    if (*historyCmd) return framework::historyCommand(ho);
    if (*summaryCmd) return framework::summaryCommand(suo);
  } catch (const framework::ComponentLoadError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return exitcode::kBadUsage;
  } catch (const automation::ComError& e) {
    framework::printError(std::cerr, e);
    return exitcode::kUpdateFailed;
  } catch (const std::exception& e) {
    // UsageError, ScriptsInputError, FileError: bad usage or bad input.
    std::cerr << "dbupdate: " << e.what() << "\n";
    return exitcode::kBadUsage;
  }
  return exitcode::kBadUsage;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  // As UTF-8 on every platform.
  std::vector<std::string> arguments = platform::programArguments(argc, argv);
  std::vector<char*> utf8;
  for (auto& a : arguments) utf8.push_back(a.data());
  utf8.push_back(nullptr);
  return framework::standardStreamsChecked(dbupdate(static_cast<int>(arguments.size()), utf8.data()));
}
