// dbupdate: the command-line host of the update component.
//
//   dbupdate plan     dry run of an update against a scripted database
//   dbupdate tasks    number of builds an update from a version runs
//   dbupdate scripts  the embedded scripts, or any script, as the runner splits it
//   dbupdate run      a real update of a SQL Server database through ODBC (RunCommand)
//
// Exit codes: 0 success, 1 the update failed, 2 bad usage or bad input.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "automation/Codepage.h"
#include "automation/ComError.h"
#include "automation/Text.h"
#include "framework/ComponentLoader.h"
#include "framework/ConsoleHost.h"
#include "framework/RunCommand.h"
#include "framework/Scenario.h"
#include "framework/TraceWriter.h"
#include "scripts/CScriptRunner.h"
#include "suite/ScriptedSession.h"
#include "suite/SuiteRegistration.h"

namespace {

using automation::ComError;

constexpr int kOk = 0;
constexpr int kUpdateFailed = 1;
constexpr int kBadInput = 2;

struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// First version of the release the component's program id names (QEVyDBU2602 -> 260200).
constexpr std::int32_t kReleaseBase = 260200;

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
  std::string description = automation::replaceAll(e.description(), "\r\n", "\n");
  std::istringstream lines(description);
  for (std::string line; std::getline(lines, line);) std::cerr << "    " << line << "\n";
}

struct CommonOptions {
  std::string scenarioFile;
  std::optional<std::int32_t> from, target;
  std::string traceFile, logFile;
  std::string library;
  bool useRegistry = false;
};

framework::Scenario readScenario(const CommonOptions& o) {
  try {
    framework::Scenario s = o.scenarioFile.empty()
                                ? framework::parseScenario(framework::defaultScenarioText(),
                                                           "<default scenario>")
                                : framework::loadScenario(o.scenarioFile);
    if (o.from) s.from = *o.from;
    if (o.target) s.target = *o.target;
    return s;
  } catch (const framework::ScenarioError& e) {
    throw BadInput(e.what());
  }
}

// Everything outside the component for one run.
struct World {
  explicit World(const CommonOptions& o, framework::Scenario scenario, std::ostream* logFile)
      : scenario(std::move(scenario)),
        session(std::make_shared<suite::ScriptedSession>(log)),
        loader(o.library.empty() ? std::nullopt : std::optional<std::filesystem::path>(o.library),
               o.useRegistry) {
    log->setKeepRecords(false);
    suite::SuiteConfig config;
    config.messageSink = [logFile](std::string_view message) {
      if (logFile) *logFile << message << '\n';
    };
    framework::applyScenario(this->scenario, *session, config);
    registration = suite::registerSuiteClasses(std::move(config), log);
  }
  framework::Scenario scenario;
  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::shared_ptr<suite::ScriptedSession> session;
  suite::SuiteRegistration registration;
  framework::ComponentLoader loader;
};

std::unique_ptr<std::ofstream> openOutput(const std::string& file) {
  if (file.empty()) return nullptr;
  auto out = std::make_unique<std::ofstream>(file, std::ios::binary | std::ios::app);
  if (!*out) throw BadInput(file + ": cannot be written");
  return out;
}

int plan(const CommonOptions& o) {
  auto logFile = openOutput(o.logFile);
  World world(o, readScenario(o), logFile.get());
  std::unique_ptr<framework::TraceWriter> trace;
  if (!o.traceFile.empty()) {
    try {
      trace = std::make_unique<framework::TraceWriter>(o.traceFile, *world.log);
    } catch (const std::runtime_error& e) {
      throw BadInput(e.what());
    }
  }
  auto host = std::make_shared<framework::ConsoleHost>(std::cout, ::isatty(STDOUT_FILENO) == 1,
                                                       world.log, logFile.get());
  try {
    auto update = world.loader.create();
    update->gConstructor(host, world.session);
    const std::int32_t from = world.scenario.from;
    const std::int32_t tasks = update->plTasks(from);
    const std::int32_t newest = (from < kReleaseBase ? kReleaseBase : from) + tasks;
    const std::int32_t target = world.scenario.target.value_or(newest);
    std::cout << "Update from " << from << " to " << newest << ": " << tasks
              << (tasks == 1 ? " build" : " builds") << " (target " << target << ")\n";
    update->gDBU(from, target);
    update->gDestructor();
  } catch (const ComError& e) {
    host->finish();
    if (trace) trace->flush();
    printError(e);
    return kUpdateFailed;
  }
  host->finish();
  if (trace) trace->flush();
  std::cout << "Summary: " << host->buildsRun() << " builds run, "
            << world.session->executedStatements() << " statements executed, "
            << host->warnings() << " warnings\n";
  return kOk;
}

int tasks(const CommonOptions& o) {
  World world(o, readScenario(o), nullptr);
  try {
    auto update = world.loader.create();
    std::cout << update->plTasks(world.scenario.from) << "\n";
  } catch (const ComError& e) {
    printError(e);
    return kUpdateFailed;
  }
  return kOk;
}

struct ScriptsOptions {
  std::optional<std::int32_t> build;
  std::string file;
  std::string encoding = "windows-1252";
  bool json = false;
  std::string library;
};

struct Split {
  std::vector<std::string> statements;
  std::string message;
};

Split split(const std::string& utf8) {
  dbu::CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  Split s;
  runner.gbStart(utf8, true, s.message);
  if (const auto* list = runner.poStatementsCollection()) s.statements = *list;
  return s;
}

int scripts(const ScriptsOptions& o) {
  framework::ComponentLoader loader(
      o.library.empty() ? std::nullopt : std::optional<std::filesystem::path>(o.library));
  std::string name, text;
  if (!o.file.empty()) {
    std::ifstream in(o.file, std::ios::binary);
    if (!in) throw BadInput(o.file + ": cannot be read");
    std::stringstream bytes;
    bytes << in.rdbuf();
    name = o.file;
    if (automation::iequals(o.encoding, "utf-8") || automation::iequals(o.encoding, "utf8"))
      text = bytes.str();
    else if (automation::iequals(o.encoding, "windows-1252") || automation::iequals(o.encoding, "cp1252"))
      text = automation::cp1252ToUtf8(bytes.str());
    else
      throw BadInput("unknown encoding \"" + o.encoding + "\" (windows-1252 or utf-8)");
  } else {
    auto all = loader.scripts();
    if (!o.build) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& s : all) {
        auto parts = split(automation::cp1252ToUtf8(s.bytes));
        if (o.json)
          list.push_back({{"name", s.name}, {"statements", parts.statements.size()}});
        else
          std::cout << s.name << "  " << parts.statements.size() << " statements\n";
      }
      if (o.json) std::cout << list.dump(2) << "\n";
      return kOk;
    }
    const std::int32_t version = *o.build < 100 ? kReleaseBase + *o.build : *o.build;
    name = "DBU" + std::to_string(version);
    for (const auto& s : all)
      if (automation::iequals(s.name, name)) text = automation::cp1252ToUtf8(s.bytes);
    if (text.empty() && std::none_of(all.begin(), all.end(), [&](const auto& s) {
          return automation::iequals(s.name, name);
        }))
      throw BadInput("the component has no script " + name);
  }
  Split parts = split(text);
  if (o.json) {
    nlohmann::json j{{"name", name}, {"statements", parts.statements}, {"message", parts.message}};
    std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    for (std::size_t i = 0; i < parts.statements.size(); ++i)
      std::cout << "-- Statement " << i + 1 << " of " << parts.statements.size() << "\n"
                << automation::replaceAll(parts.statements[i], "\r\n", "\n")
                << (parts.statements[i].ends_with("\r\n") ? "" : "\n");
    if (!parts.message.empty())
      std::cout << "-- The runner stopped:\n" << automation::replaceAll(parts.message, "\r\n", "\n");
  }
  return parts.message.empty() ? kOk : kBadInput;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"dbupdate: runs the database update component of release 26.02"};
  app.require_subcommand(1);
  CommonOptions common;

  auto addCommon = [&](CLI::App* cmd, bool withRun) {
    cmd->add_option("--scenario", common.scenarioFile, "scenario file (JSON); default: built-in")
        ->check(CLI::ExistingFile);
    cmd->add_option("--from", common.from, "version of the database, e.g. 260200");
    cmd->add_option("--component", common.library, "component library (default: beside dbupdate)");
    cmd->add_flag("--use-registry", common.useRegistry,
                  "create the component through the server registry as it stands");
    if (withRun) {
      cmd->add_option("--target", common.target, "target version (default: the newest build)");
      cmd->add_option("--trace", common.traceFile, "write a JSON Lines trace of every call");
      cmd->add_option("--log", common.logFile, "append the update log to this file");
    }
  };
  auto* planCmd = app.add_subcommand("plan", "dry run of the update on a scripted database");
  addCommon(planCmd, true);
  auto* tasksCmd = app.add_subcommand("tasks", "print how many builds an update runs");
  addCommon(tasksCmd, false);
  tasksCmd->get_option("--from")->required();

  ScriptsOptions so;
  auto* scriptsCmd = app.add_subcommand("scripts", "list the embedded scripts or split one");
  auto* buildOpt = scriptsCmd->add_option("--build", so.build, "build number (3) or version (260203)");
  scriptsCmd->add_option("--file", so.file, "any script file")->excludes(buildOpt);
  scriptsCmd->add_option("--encoding", so.encoding, "encoding of --file: windows-1252 (default) or utf-8");
  scriptsCmd->add_flag("--json", so.json, "print JSON");
  scriptsCmd->add_option("--component", so.library, "component library (default: beside dbupdate)");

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
    if (*scriptsCmd) return scripts(so);
    if (*runCmd) return framework::runCommand(ro);
  } catch (const BadInput& e) {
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
