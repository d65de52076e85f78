// dbupdate: the command-line host of the update component.
//
//   dbupdate plan     dry run of an update against a scripted database
//   dbupdate tasks    number of builds an update from a version runs
//   dbupdate scripts  the embedded scripts, or any script, as the splitter reads it (ScriptsCommand)
//   dbupdate run      a real update of a SQL Server database through ODBC (RunCommand)
//
// Exit codes: 0 success, 1 the update failed, 2 bad usage or bad input.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>

#include "automation/ComError.h"
#include "framework/ComponentLoader.h"
#include "framework/ConsoleHost.h"
#include "framework/FileIO.h"
#include "framework/RunCommand.h"
#include "framework/RunOutputs.h"
#include "framework/Scenario.h"
#include "framework/ScriptsCommand.h"
#include "suite/ScriptedSession.h"
#include "suite/SuiteRegistration.h"

namespace {

using automation::ComError;
using framework::counted;

constexpr int kOk = 0;
constexpr int kUpdateFailed = 1;
constexpr int kBadInput = 2;

struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void printError(const ComError& e) {
  std::cerr << "Update failed: error " << e.number() << "\n  source:\n";
  std::string_view source = e.source();
  for (std::size_t pos = 0;;) {
    auto next = source.find("\r\n", pos);
    std::cerr << "    " << source.substr(pos, next - pos) << "\n";
    if (next == std::string_view::npos) break;
    pos = next + 2;
  }
  std::cerr << "  description:\n";
  std::string_view description = e.description();
  for (std::size_t pos = 0; pos <= description.size();) {
    auto next = description.find('\n', pos);
    std::string_view line = description.substr(pos, next - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (next == std::string_view::npos && line.empty()) break;
    std::cerr << "    " << line << "\n";
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
}

struct CommonOptions {
  std::string scenarioFile;
  std::optional<std::int32_t> from, target;
  std::string traceFile, logFile;
  std::string library;
  bool useRegistry = false;
};

framework::Scenario readScenario(const CommonOptions& o) {
  framework::Scenario s;
  try {
    s = o.scenarioFile.empty()
            ? framework::parseScenario(framework::defaultScenarioText(), "<default scenario>")
            : framework::loadScenario(o.scenarioFile);
  } catch (const framework::ScenarioError& e) {
    throw BadInput(e.what());
  }
  if (o.from) s.from = *o.from;
  if (o.target) s.target = *o.target;
  // The scenario checks its own pair; options may have changed either.
  if (s.target && *s.target < s.from)
    throw BadInput("the target " + std::to_string(*s.target) + " lies below the database's version " +
                   std::to_string(s.from));
  return s;
}

std::optional<std::filesystem::path> libraryOption(const std::string& library) {
  if (library.empty()) return std::nullopt;
  return std::filesystem::path(library);
}

// Everything outside the component for one run.
struct World {
  World(const CommonOptions& o, framework::Scenario scenario,
        std::shared_ptr<suite::CallLog> callLog, std::ostream* logFile)
      : scenario(std::move(scenario)),
        log(std::move(callLog)),
        session(std::make_shared<suite::ScriptedSession>(log)),
        loader(libraryOption(o.library), o.useRegistry) {
    log->setKeepRecords(false);
    session->setKeepTranscript(false);
    suite::SuiteConfig config;
    config.messageSink = [logFile](std::string_view message) {
      if (logFile) *logFile << message << '\n';
    };
    framework::applyScenario(this->scenario, *session, config);
    registration = suite::registerSuiteClasses(std::move(config), log);
  }
  framework::Scenario scenario;
  std::shared_ptr<suite::CallLog> log;
  std::shared_ptr<suite::ScriptedSession> session;
  suite::SuiteRegistration registration;
  framework::ComponentLoader loader;
};

int plan(const CommonOptions& o) {
  auto log = std::make_shared<suite::CallLog>();
  std::unique_ptr<framework::RunOutputs> outputs;
  try {
    auto inputs = framework::componentFiles(o.library, o.useRegistry);
    inputs.push_back({"--scenario", o.scenarioFile});
    outputs = std::make_unique<framework::RunOutputs>(o.logFile, o.traceFile, *log, inputs);
  } catch (const framework::FileError& e) {
    throw BadInput(e.what());
  }
  World world(o, readScenario(o), log, outputs->logStream());
  auto host = std::make_shared<framework::ConsoleHost>(std::cout, ::isatty(STDOUT_FILENO) == 1,
                                                       world.log, outputs->logStream());
  int status = kOk;
  try {
    auto update = world.loader.create();
    update->gConstructor(host, world.session);
    const std::int32_t from = world.scenario.from;
    const std::int32_t tasks = update->plTasks(from);
    const std::int32_t base = world.loader.releaseBase();
    const std::int32_t newest = (from < base ? base : from) + tasks;
    const std::int32_t target = world.scenario.target.value_or(newest);
    std::cout << "Update from " << from << " to " << newest << ": " << counted(tasks, "build", "builds")
              << " (target " << target << ")\n";
    update->gDBU(from, target);
    update->gDestructor();
  } catch (const ComError& e) {
    host->finish();
    printError(e);
    status = kUpdateFailed;
  }
  if (status == kOk) {
    host->finish();
    std::cout << outputs->summary(host->buildsRun(), host->warnings()) << "\n";
  }
  std::cout.flush();
  if (!outputs->close(std::cerr) && status == kOk) status = kUpdateFailed;
  return status;
}

int tasks(const CommonOptions& o) {
  World world(o, readScenario(o), std::make_shared<suite::CallLog>(), nullptr);
  try {
    auto update = world.loader.create();
    std::cout << update->plTasks(world.scenario.from) << "\n";
  } catch (const ComError& e) {
    printError(e);
    return kUpdateFailed;
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"dbupdate: runs the database update component of release 26.02"};
  app.require_subcommand(1);
  CommonOptions common;

  auto addCommon = [&](CLI::App* cmd, bool withRun) {
    cmd->add_option("--scenario", common.scenarioFile, "scenario file (JSON); default: built-in")
        ->check(CLI::ExistingFile);
    cmd->add_option("--from", common.from, "version of the database, e.g. 260200")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--component", common.library, "component library (default: beside dbupdate)");
    cmd->add_flag("--use-registry", common.useRegistry,
                  "create the component through the server registry as it stands");
    if (withRun) {
      cmd->add_option("--target", common.target, "target version (default: the newest build)")
          ->check(CLI::PositiveNumber);
      cmd->add_option("--trace", common.traceFile, "write a JSON Lines trace of every call");
      cmd->add_option("--log", common.logFile, "append the update log to this file");
    }
  };
  auto* planCmd = app.add_subcommand("plan", "dry run of the update on a scripted database");
  addCommon(planCmd, true);
  auto* tasksCmd = app.add_subcommand("tasks", "print how many builds an update runs");
  addCommon(tasksCmd, false);
  tasksCmd->get_option("--from")->required();

  framework::ScriptsOptions so;
  auto* scriptsCmd = framework::addScriptsCommand(app, so);

  framework::RunOptions ro;
  auto* runCmd = framework::addRunCommand(app, ro);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kOk : kBadInput;
  }
  try {
    if (*planCmd) return plan(common);
    if (*tasksCmd) return tasks(common);
    if (*scriptsCmd) return framework::scriptsCommand(so);
    if (*runCmd) return framework::runCommand(ro);
  } catch (const BadInput& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kBadInput;
  } catch (const framework::ComponentLoadError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kBadInput;
  } catch (const ComError& e) {
    printError(e);
    return kUpdateFailed;
  } catch (const std::exception& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kBadInput;
  }
  return kBadInput;
}
