/*
 * Runs `plan`, a dry run of the update against a scripted session. readScenario loads the scenario
 * and applies --from and --target. settingsOf merges the installation settings into it. An
 * UpdateRun then drives the component against a ScriptedSession, while the outputs and an optional
 * PlanSql script follow the shared CallLog. run's own version guards, from decideStart, choose
 * between a refusal, nothing to do, or an update. Each of these paths, and each error, ends the
 * --sql script with a closing comment. A failure to close any output turns a success into
 * kUpdateFailed.
 */
#include "framework/commands/PlanCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "automation/ComError.h"
#include "framework/ExitCodes.h"
#include "framework/commands/CommandLine.h"
#include "framework/commands/PlanSql.h"
#include "framework/commands/RunCommand.h"
#include "framework/component/BackupCheck.h"
#include "framework/component/RunHistory.h"
#include "framework/component/UpdateRun.h"
#include "framework/inputs/FileIO.h"
#include "framework/inputs/Scenario.h"
#include "framework/outputs/RunOutputs.h"
#include "platform/Terminal.h"
#include "platform/PathText.h"
#include "suite/ConnectionText.h"
#include "suite/ScriptedSession.h"

namespace framework {

using automation::ComError;

// With no --scenario the built-in text is parsed. A ScenarioError becomes a UsageError, so the
// caller reports it as bad usage. --from and --target override the file, so the target ordering is
// checked again afterwards: for example, a from of 260200 with --target 260100 is refused.
Scenario readScenario(const PlanOptions& o) {
  Scenario s;
  try {
    s = o.scenarioFile.empty() ? parseScenario(defaultScenarioText(), "<default scenario>")
                               : loadScenario(platform::pathFromUtf8(o.scenarioFile));
  } catch (const ScenarioError& e) {
    throw UsageError(e.what());
  }
  if (o.from) s.from = *o.from;
  if (o.target) s.target = *o.target;
  // The scenario checks its own pair; options may have changed either.
  if (s.target && *s.target < s.from)
    throw UsageError("the target " + std::to_string(*s.target) + " lies below the database's version " +
                     std::to_string(s.from));
  return s;
}

namespace {

// The settings in effect: what options, environment and settings file give,
// else the scenario's; the scenario then carries them.
InstallationSettings settingsOf(const PlanOptions& o, Scenario& scenario) {
  // Each setting given by options, environment or settings file overrides the scenario. Each one
  // not given is filled in from the scenario, with the scenario as its origin, so
  // settings.describe() can later name a source for every value.
  InstallationSettings settings = readInstallationSettings(o.settings);
  const std::string origin = o.scenarioFile.empty() ? "built-in scenario" : "scenario " + o.scenarioFile;
  if (settings.installationType)
    scenario.installationType = *settings.installationType.value;
  else
    settings.installationType = {scenario.installationType, origin};
  // An explicit documents setting sets both the scenario's layout and its root. Otherwise the
  // scenario's layout is taken before a bare root, and a bare root becomes a layout below that
  // root. With neither, documents stays unset.
  if (settings.documents) {
    scenario.documentsLayout = *settings.documents.value;
    scenario.documentsRoot = platform::pathFromUtf8(settings.documents.value->root());
  } else if (!scenario.documentsLayout.empty()) {
    settings.documents = {scenario.documentsLayout, origin};
  } else if (!scenario.documentsRoot.empty()) {
    settings.documents = {suite::DocumentFolderLayout::below(platform::utf8Text(scenario.documentsRoot)), origin};
  }
  if (settings.dataPath)
    scenario.dataPath = *settings.dataPath.value;
  else
    settings.dataPath = {scenario.dataPath, origin};
  // daten.ini, the NG folder and the plug-in's arguments all start from it.
  if (scenario.dataPath.empty()) throw SettingsError("the data folder is empty (" + settings.dataPath.origin + ")");
  return settings;
}

// What the dry run took for the database: what --sql's header states.
std::vector<std::string> assumedAnswers(const PlanOptions& o, const Scenario& scenario,
                                        const InstallationSettings& settings) {
  // These lines become the "The dry run assumed:" block of the --sql header, which PlanSql
  // indents. The version is credited to --from when that was given, and to the scenario otherwise.
  std::vector<std::string> lines{
      "scenario: " + (o.scenarioFile.empty() ? std::string("the built-in one") : o.scenarioFile),
      "the database's version: " + versionText(scenario.from) + " (" + std::to_string(scenario.from) + ", from " +
          (o.from ? "--from" : "the scenario") + ")"};
  for (auto& line : settings.describe()) lines.push_back(std::move(line));
  lines.push_back("every question of the update answered as the scenario says; each is listed below with its answer");
  return lines;
}

}  // namespace

CLI::App* addPlanCommand(CLI::App& app, PlanOptions& o) {
  auto* cmd = app.add_subcommand("plan", "dry run of the update on a scripted database");
  checkExistingFile(cmd->add_option("--scenario", o.scenarioFile, "scenario file (JSON); default: built-in"));
  addVersionOption(*cmd, "--from", o.from, "version of the database, e.g. 260200 or 26.02.0", 0);
  addVersionOption(*cmd, "--target", o.target,
                   "target version (default: the newest build): every build up to the newest runs, only those "
                   "below the target are recorded; run refuses a target below the newest build",
                   1);
  cmd->add_option("--trace", o.traceFile, "write a JSON Lines trace of every call");
  cmd->add_option("--log", o.logFile, "append the update log to this file");
  cmd->add_option("--sql", o.sqlFile, "write every batch run would send, in order, as a T-SQL script");
  addSettingsOptions(*cmd, o.settings);
  addComponentOptions(*cmd, o.library, o.useRegistry);
  addDisplayOptions(*cmd, o.display);
  return cmd;
}

int planCommand(const PlanOptions& o) {
  Scenario scenario = readScenario(o);
  const InstallationSettings settings = settingsOf(o, scenario);

  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  // Collects every file the dry run reads: the component's files, the scenario and any settings
  // file. refuseSharedFiles and openOutputs both receive this list.
  auto inputs = componentFiles(o.library, o.useRegistry);
  inputs.push_back({"--scenario", platform::pathFromUtf8(o.scenarioFile)});
  if (!settings.settingsFile.empty()) inputs.push_back({"the settings file", platform::pathFromUtf8(settings.settingsFile)});
  std::unique_ptr<OutputFile> sqlFile;
  // The --sql file is opened, truncating it, only after refuseSharedFiles has checked --log,
  // --trace and --sql against each other and against the inputs. A FileError from either step is
  // reported as bad usage before the update starts.
  if (!o.sqlFile.empty()) {
    try {
      refuseSharedFiles({{"--log", platform::pathFromUtf8(o.logFile)}, {"--trace", platform::pathFromUtf8(o.traceFile)}, {"--sql", platform::pathFromUtf8(o.sqlFile)}},
                        inputs);
      sqlFile = std::make_unique<OutputFile>(platform::pathFromUtf8(o.sqlFile), OutputFile::Mode::Truncate);
    } catch (const FileError& e) {
      throw UsageError(e.what());
    }
  }
  const std::unique_ptr<RunOutputs> outputs = openOutputs(o.logFile, o.traceFile, *log, inputs);
  std::unique_ptr<PlanSql> sql;
  // PlanSql subscribes to the log in its constructor, so it must exist before the session makes
  // its first call. It writes to sqlFile's stream, which is why it is reset before that file is
  // closed below.
  if (sqlFile) sql = std::make_unique<PlanSql>(sqlFile->stream(), *log, assumedAnswers(o, scenario, settings));
  auto session = std::make_shared<suite::ScriptedSession>(log);
  session->setKeepTranscript(false);
  suite::SuiteConfig config;
  applyScenario(scenario, *session, config);

  int status = exitcode::kOk;
  {
    // The UpdateRun lives only inside this block, so it is destroyed before the outputs and the
    // --sql file are closed further down.
    UpdateRun::Setup setup;
    setup.command = "plan";
    setup.library = o.library;
    setup.useRegistry = o.useRegistry;
    setup.style = displayStyleFor(platform::kStandardOutput);
    setup.display = o.display;
    UpdateRun run(setup, std::move(config), log, *outputs, std::cout, std::cerr);
    run.header({"scenario: " + (o.scenarioFile.empty() ? std::string("built-in") : o.scenarioFile),
                "connection (scripted): " + suite::redactConnectionText(scenario.connectionInfo),
                "driver (scripted): the scripted session, no ODBC driver",
                "reached (scripted): no server is asked; the scenario stands for the database"},
               settings);
    // Set once the script would hold a run-history row. Only then do the success path and the
    // ComError path complete that row in the script.
    bool historyStarted = false;
    try {
      if (sql) sql->runStarts(scenario.from);
      // run's version guards, with the dry run's version as the database's record.
      const std::int32_t newest = run.newestBuild();
      // asRun carries only the version. No recorded value is passed (std::nullopt), so decideStart
      // applies run's guards with the scenario's version in the place of the database's record.
      RunOptions asRun;
      asRun.from = scenario.from;
      Start start = decideStart(asRun, std::nullopt, run.loader().releaseBase(), newest);
      // Past its guards run looks up the recorded build's row of the version log.
      const auto checksLogRow = [&] {
        if (sql && scenario.from > run.loader().releaseBase() && scenario.from <= newest)
          sql->runChecksLogRow(scenario.from, scenario.installationType);
      };
      if (!start.refusal.empty()) {
        // Said of the version's origin: --from or the scenario.
        if (!o.from && start.refusal.starts_with("--from gives "))
          start.refusal.replace(0, 6, "the scenario");
        status = run.refused(start.refusal + ". Nothing was run.", exitcode::kBadUsage);
        if (sql) sql->close("The dry run was refused: " + start.refusal + ".");
      } else if (start.nothingToDo) {
        checksLogRow();
        if (!o.from && start.note.starts_with("--from gives ")) start.note.replace(0, 6, "the scenario");
        run.log().write("note", start.note);
        run.host().display().line(start.note);
        status = run.succeeded();
        if (sql) sql->close("Nothing to do: " + start.note + ".");
      } else {
        checksLogRow();
        // As run, before it changes the database: the backup check, then its row of the run history.
        if (scenario.from < newest) {
          checkBackup(*session, settings, run, true);
          if (sql)
            sql->runStartsHistory(runHistoryStart(scenario.from, newest, scenario.installationType,
                                                  run.loader().describe()));
          historyStarted = true;
        }
        // prepare returns the range that run.update goes on to use. The origin string tells it
        // where the starting version came from.
        const UpdateRun::Versions versions =
            run.prepare(session, scenario.from, o.from ? "--from" : "the scenario", scenario.target);
        if (sql)
          sql->comment("Update from " + versionText(versions.from) + " to " + versionText(versions.newest) + ": " +
                       counted(static_cast<std::uint64_t>(versions.builds), "build", "builds") + ", target " +
                       versionText(versions.target));
        // The component's own rule, shown as it is; run refuses such a target.
        if (versions.target < versions.newest) {
          const std::string note = "the target " + versionText(versions.target) + " lies below the newest build " +
                                   versionText(versions.newest) +
                                   ": every build runs, only those below the target are recorded (run refuses "
                                   "such a target)";
          run.log().write("note", note);
          run.host().display().line("Note: " + note);
          if (sql) sql->comment("Note: " + note);
        }
        run.update(versions);
        // As run records the newest build once every build ran.
        const bool recordsNewest = versions.builds > 0 && versions.newest >= versions.target &&
                                   run.host().buildsRun() == versions.builds;
        if (sql && recordsNewest) sql->runRecordsNewest(versions.newest, scenario.installationType);
        if (sql && historyStarted) {
          // The version the database ends at: the newest build if it was recorded, otherwise the
          // last recorded build, never below from. The difference is passed as the completed
          // count; for example, from 260100 with 260300 recorded gives 200.
          const std::int32_t stands =
              recordsNewest ? versions.newest
                            : std::max(scenario.from, run.recorded(scenario.from).value_or(scenario.from));
          sql->runEndsHistory(runOutcome(exitcode::kOk, false, false, ""), stands - scenario.from);
        }
        status = run.succeeded();
        if (sql) sql->close("End of the dry run: " + counted(sql->batches(), "batch", "batches") + ".");
      }
    } catch (const ComponentLoadError& e) {
      status = run.refused(e.what(), exitcode::kBadUsage);
      if (sql) sql->close("The dry run was refused: " + std::string(e.what()));
    } catch (const ComError& e) {
      // The history row is completed as a failure. A description containing the ODBC timeout state
      // HYT00 is passed to runOutcome as a flag. The failing version named is the one after where
      // the database stands; for example, standing at 260300 names versionText(260301).
      if (sql && historyStarted) {
        const std::int32_t stands = std::max(scenario.from, run.recorded(scenario.from).value_or(scenario.from));
        sql->runEndsHistory(runOutcome(exitcode::kUpdateFailed, false,
                                       e.description().find("SQLSTATE HYT00") != std::string::npos,
                                       versionText(stands + 1)),
                            stands - scenario.from);
      }
      status = run.failed(e, exitcode::kUpdateFailed, scenario.from);
      if (sql) sql->close("The dry run failed here, with error " + std::to_string(e.number()) + ": " + e.description());
    }
  }
  std::cout.flush();
  // A failure to close the outputs only turns a success into kUpdateFailed. An earlier nonzero
  // code is kept.
  if (!outputs->close(std::cerr) && status == exitcode::kOk) status = exitcode::kUpdateFailed;
  if (sqlFile) {
    // Destroys the PlanSql, which holds a reference to the file's stream, before that file is
    // closed and its error read.
    sql.reset();
    if (const std::string error = sqlFile->close(); !error.empty()) {
      std::cerr << "dbupdate: " << error << "\n";
      if (status == exitcode::kOk) status = exitcode::kUpdateFailed;
    }
  }
  return status;
}

}  // namespace framework
