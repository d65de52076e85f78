// dbupdate: the command-line host of the update component.
//
//   dbupdate plan     dry run of an update against a scripted database (PlanCommand)
//   dbupdate tasks    number of builds an update from a version runs (PlanCommand)
//   dbupdate scripts  the embedded scripts, or any script, as the splitter reads it
//   dbupdate run      a real update of a SQL Server database through ODBC (RunCommand)
//   dbupdate status   where a database stands, reading only (StatusCommand)
//
// Exit codes: ExitCodes.h.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "framework/ComponentLoader.h"
#include "framework/ExitCodes.h"
#include "framework/FileIO.h"
#include "framework/PlanCommand.h"
#include "framework/RunCommand.h"
#include "framework/RunOutputs.h"
#include "framework/ScriptFile.h"
#include "framework/ScriptOutput.h"
#include "framework/StatusCommand.h"
#include "framework/UpdateRun.h"
#include "scripts/ScriptCheck.h"
#include "scripts/ScriptSplitter.h"

namespace {

using automation::ComError;
using framework::counted;

constexpr int kOk = framework::exitcode::kOk;
constexpr int kUpdateFailed = framework::exitcode::kUpdateFailed;
constexpr int kBadInput = framework::exitcode::kBadUsage;

struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<std::filesystem::path> libraryOption(const std::string& library) {
  if (library.empty()) return std::nullopt;
  return std::filesystem::path(library);
}

struct ScriptsOptions {
  std::optional<std::int32_t> build;
  std::string file;
  std::string encoding = "windows-1252";
  bool json = false;
  bool check = false;
  std::string library;
};

// One script as the splitter reads it, in its own encoding.
struct Script {
  std::string name;
  std::string_view bytes;
  framework::ScriptEncoding encoding = framework::ScriptEncoding::Windows1252;
};

dbu::script::TextEncoding splitterEncoding(framework::ScriptEncoding encoding) {
  return encoding == framework::ScriptEncoding::Windows1252 ? dbu::script::TextEncoding::Windows1252
                                                            : dbu::script::TextEncoding::Utf8;
}

// A mapped script file that another process cuts short ends the run with a
// message instead of a crash.
const char* gMappedFileMessage = nullptr;

extern "C" void onBusError(int) {
  if (gMappedFileMessage) {
    const ssize_t written = ::write(STDERR_FILENO, gMappedFileMessage, std::strlen(gMappedFileMessage));
    static_cast<void>(written);
  }
  ::_exit(kBadInput);
}

// The file of `scripts --file`, read once and kept while its batches are in use.
struct InputFile {
  InputFile(const std::string& path, framework::ScriptEncoding encoding)
      : message("dbupdate: " + path + ": the file was cut short while it was read\n"),
        file(open(path, message)),
        bytes(framework::scriptBytes(file.bytes(), encoding, path)) {}

  static framework::FileBytes open(const std::string& path, const std::string& message) {
    gMappedFileMessage = message.c_str();
    struct sigaction action {};
    action.sa_handler = onBusError;
    ::sigaction(SIGBUS, &action, nullptr);
    return framework::FileBytes(path);
  }

  std::string message;
  framework::FileBytes file;
  framework::ScriptBytes bytes;
};

// The scripts a `scripts` command looks at: the file, one embedded build, or
// all embedded ones. The views point into `input` or `embedded`.
std::vector<Script> selectedScripts(const ScriptsOptions& o, framework::ComponentLoader& loader,
                                    std::optional<InputFile>& input,
                                    std::vector<framework::ScriptResource>& embedded) {
  if (!o.file.empty()) {
    const auto encoding = framework::scriptEncodingNamed(o.encoding);
    if (!encoding) throw BadInput("unknown encoding \"" + o.encoding + "\" (windows-1252 or utf-8)");
    try {
      input.emplace(o.file, *encoding);
    } catch (const framework::FileError& e) {
      throw BadInput(e.what());
    }
    const framework::ScriptBytes& script = input->bytes;
    return {{o.file, script.text(), script.isConverted ? framework::ScriptEncoding::Utf8 : script.encoding}};
  }
  std::vector<Script> scripts;
  const std::int32_t base = loader.releaseBase();
  const std::string wanted =
      o.build ? "DBU" + std::to_string(*o.build < 100 ? base + *o.build : *o.build) : std::string();
  embedded = loader.scripts();
  for (const auto& s : embedded)
    if (wanted.empty() || automation::iequals(s.name, wanted))
      scripts.push_back({s.name, s.bytes, framework::ScriptEncoding::Windows1252});
  if (!wanted.empty() && scripts.empty()) throw BadInput("the component has no script " + wanted);
  return scripts;
}

int checkScripts(const std::vector<Script>& scripts) {
  std::size_t findings = 0;
  for (const auto& s : scripts) {
    for (const auto& f : dbu::script::checkScript(s.bytes, splitterEncoding(s.encoding))) {
      std::cout << s.name << ":" << f.line << ": " << f.what << "\n";
      ++findings;
    }
  }
  if (findings == 0) std::cout << counted(scripts.size(), "script", "scripts") << " checked: nothing to report\n";
  return findings == 0 ? kOk : kUpdateFailed;
}

// One script's statements, written as the splitter hands them on. The text
// form numbers them "i of n", so a first pass counts them.
int printStatements(const Script& script, bool json) {
  const auto encoding = splitterEncoding(script.encoding);
  framework::ScriptOutput out(STDOUT_FILENO);
  std::string message;
  if (json) {
    out.put("{\n  \"name\": ");
    out.put(nlohmann::json(script.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    out.put(",\n  \"statements\": [");
    std::size_t n = 0;
    message = dbu::script::split(script.bytes, [&](std::string_view statement) {
      out.put(n++ == 0 ? "\n    " : ",\n    ");
      out.putJsonString(statement, script.encoding);
    }, encoding);
    out.put(n == 0 ? "],\n  \"message\": " : "\n  ],\n  \"message\": ");
    out.putJsonString(message, script.encoding);
    out.put("\n}\n");
  } else {
    const std::string total = std::to_string(dbu::script::countBatches(script.bytes, message, encoding));
    std::size_t n = 0;
    dbu::script::split(script.bytes, [&](std::string_view statement) {
      out.put("-- Statement ");
      out.put(std::to_string(++n));
      out.put(" of ");
      out.put(total);
      out.put("\n");
      out.putLines(statement, script.encoding);
      if (!statement.ends_with("\r\n")) out.put("\n");
    }, encoding);
    if (!message.empty()) {
      out.put("-- The splitter stopped:\n");
      out.putLines(message, script.encoding);
    }
  }
  if (std::string error = out.flush(); !error.empty()) {
    std::cerr << "dbupdate: standard output: " << error << "\n";
    return kUpdateFailed;
  }
  return message.empty() ? kOk : kBadInput;
}

int scripts(const ScriptsOptions& o) {
  framework::ComponentLoader loader(libraryOption(o.library));
  std::optional<InputFile> input;
  std::vector<framework::ScriptResource> embedded;
  const std::vector<Script> all = selectedScripts(o, loader, input, embedded);
  if (o.check) return checkScripts(all);
  if (o.file.empty() && !o.build) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : all) {
      std::string message;
      const std::size_t statements = dbu::script::countBatches(s.bytes, message, splitterEncoding(s.encoding));
      if (o.json)
        list.push_back({{"name", s.name}, {"statements", statements}});
      else
        std::cout << s.name << "  " << counted(statements, "statement", "statements") << "\n";
    }
    if (o.json) std::cout << list.dump(2) << "\n";
    return kOk;
  }
  return printStatements(all.front(), o.json);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"dbupdate: runs the database update component of release 26.02"};
  app.require_subcommand(1);
  app.footer(framework::exitcode::kHelpText);

  framework::PlanOptions po;
  auto* planCmd = framework::addPlanCommand(app, po);
  framework::PlanOptions to;
  auto* tasksCmd = framework::addTasksCommand(app, to);

  ScriptsOptions so;
  auto* scriptsCmd = app.add_subcommand("scripts", "list the embedded scripts, split or check one");
  auto* buildOpt = scriptsCmd->add_option("--build", so.build, "build number (3) or version (260203)");
  scriptsCmd->add_option("--file", so.file, "any script file")->excludes(buildOpt);
  scriptsCmd->add_option("--encoding", so.encoding,
                         "encoding of --file without a byte-order mark: windows-1252 (default) or utf-8");
  auto* jsonOpt = scriptsCmd->add_flag("--json", so.json, "print JSON");
  scriptsCmd->add_flag("--check", so.check,
                       "report every place where the splitter drops or changes what was written")
      ->excludes(jsonOpt);
  scriptsCmd->add_option("--component", so.library, "component library (default: beside dbupdate)");

  framework::RunOptions ro;
  auto* runCmd = framework::addRunCommand(app, ro);
  framework::StatusOptions sto;
  auto* statusCmd = framework::addStatusCommand(app, sto);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kOk : kBadInput;
  }
  try {
    if (*planCmd) return framework::planCommand(po);
    if (*tasksCmd) return framework::tasksCommand(to);
    if (*scriptsCmd) return scripts(so);
    if (*runCmd) return framework::runCommand(ro);
    if (*statusCmd) return framework::statusCommand(sto);
  } catch (const framework::UsageError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kBadInput;
  } catch (const BadInput& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kBadInput;
  } catch (const framework::ComponentLoadError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kBadInput;
  } catch (const ComError& e) {
    framework::printError(std::cerr, e);
    return kUpdateFailed;
  } catch (const std::exception& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return kBadInput;
  }
  return kBadInput;
}
