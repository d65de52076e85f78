/*
 * Carries out `dbupdate run`: it checks the options, connects through ODBC, takes the update lock,
 * reads the database's version record, decides where the update starts and runs the builds through
 * UpdateRun. runCommand sets up the outputs and the connection, then hands over to runUpdate,
 * which calls updateOnce and, when a run-history row was begun, completes it with completeHistory.
 * Inside updateOnce the order matters: the lock comes before the version is read, and the history
 * row is written before anything changes. Once the run has ended, runCommand closes the outputs,
 * and an incomplete output turns a successful update into exit code 1.
 */
#include "framework/commands/RunCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "automation/ClassRegistry.h"
#include "automation/ComError.h"
#include "framework/ExitCodes.h"
#include "framework/commands/CommandLine.h"
#include "framework/component/BackupCheck.h"
#include "framework/component/Interruption.h"
#include "framework/component/RunHistory.h"
#include "framework/fleet/ChildReport.h"
#include "framework/fleet/ParentWatch.h"
#include "framework/outputs/RunOutputs.h"
#include "host/DBUPublics.h"
#include "host/ProgIds.h"
#include "host/SuiteGlobal.h"
#include "platform/Terminal.h"
#include "platform/PathText.h"
#include "suite/OdbcSession.h"
#include "suite/SqlServerText.h"

namespace framework {

using automation::ComError;
using automation::Variant;

// The lock's name is the ProgID up to its first dot, so every run of this component competes for
// the same resource. When there is no dot, find yields npos and substr returns the whole ProgID.
std::string lockResource() {
  const std::string progId = host::progid::kDBUpdate;
  return progId.substr(0, progId.find('.'));
}

namespace {

// The answer to the lock query that is reported as a lock held by another connection; any other
// negative answer is refused as well, quoting its number.
constexpr std::int32_t kLockHeld = -1;

// "26.02"
std::string releaseText(std::int32_t version) {
  // Example: 260224 gives 260224 / 10000 = 26 and (2602) % 100 = 2, so the text is "26.02".
  // Sixteen bytes hold any int32 pair in this format.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%02d", version / 10000, (version / 100) % 100);
  return buf;
}

// Messages of the database server go to the console and the log while the update runs.
class ServerMessages {
 public:
  // Installs the sink only when the session is an OdbcSession; other sessions get no server
  // messages. The lambda holds `host` by reference, so the host must outlive this object.
  ServerMessages(host::DBUSession& session, ConsoleHost& host)
      : odbc_(dynamic_cast<suite::OdbcSession*>(&session)) {
    if (odbc_) odbc_->setMessageSink([&host](const std::string& text) { host.serverMessage(text); });
  }
  // Removing the sink on destruction stops later messages from reaching a host that is gone,
  // whichever way updateOnce returns.
  ~ServerMessages() {
    if (odbc_) odbc_->setMessageSink(nullptr);
  }
  ServerMessages(const ServerMessages&) = delete;
  ServerMessages& operator=(const ServerMessages&) = delete;

 private:
  suite::OdbcSession* odbc_;
};

}  // namespace

// Always returns text and never passes a ComError on, because it only adds detail to a refusal.
// The result is read as columns by first index and rows by second: row 0 holds a flag in column 0
// and then host, program, login and the connection's start in columns 1 to 4.
std::string lockHolderText(host::DBUSession& session, const std::string& resource) {
  Variant rows;
  try {
    rows = session.GetRows(suite::sqlserver::lockHolderQuery(resource));
  } catch (const ComError& e) {
    return "who holds it cannot be shown: the server answered: " + e.description();
  }
  // No array, no rows or fewer than five columns means the lock was released between the lock
  // attempt and this query.
  if (!rows.isArray() || rows.array().dimensions() != 2 || rows.array().count(2) == 0 ||
      rows.array().count(1) < 5)
    return "nobody holds it any more";
  const auto& a = rows.array();
  // A flag other than 1 means the server hid other connections' sessions, so the holder cannot be
  // named.
  if (!a.at(0, 0).isNumeric() || a.at(0, 0).toLong() != 1)
    return "who holds it cannot be shown: this login lacks VIEW SERVER STATE, without which the server shows "
           "no other connection's locks";
  // Null, empty and empty-text values all read as "(none)".
  const auto text = [](const Variant& v) {
    const std::string shown = v.isNull() || v.isEmpty() ? std::string() : v.toString();
    return shown.empty() ? std::string("(none)") : shown;
  };
  std::string since = text(a.at(4, 0));
  // A date is written as year-month-day and time to the second; a value of any other type keeps
  // its own text.
  if (a.at(4, 0).type() == automation::VarType::Date) {
    const automation::DateParts p = automation::splitOleDate(a.at(4, 0).toDate());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    since = buf;
  }
  return "held by login " + text(a.at(3, 0)) + " on host " + text(a.at(1, 0)) + ", program " + text(a.at(2, 0)) +
         ", connected since " + since + " (server time)";
}

// Picks the start version, or a refusal, from the options and the record. Example with base 260200
// and newest 260224: a record of 260210 and no --from starts at 260210, while --from 260215
// without --force-from is refused because it differs from the record.
Start decideStart(const RunOptions& o, std::optional<std::int32_t> recorded, std::int32_t base,
                  std::int32_t newest) {
  Start start;
  const std::string release = releaseText(base);
  const std::string range = versionText(base + 1) + " to " + versionText(newest);
  // --resume with a record of this release (at or above base) ignores --from, so a rerun continues
  // from the record.
  if (o.resume && o.from && recorded && *recorded >= base) {
    // A record of this release wins: a rerun after a failure starts at the failed build.
    start.from = *recorded;
    start.origin = "the version record; --from " + std::to_string(*o.from) +
                   " with --resume counts only for a database without a record of release " + release;
  } else if (o.resume && o.from && recorded && *o.from == base) {
    start.from = base;
    start.origin = "--from with --resume";
    start.note = "--from " + std::to_string(base) + " overrides the version record " + versionText(*recorded) +
                 " of an earlier release (--resume): the database starts release " + release;
  } else if (!recorded) {
    if (!o.from) {
      start.refusal =
          "the database has no version record (dbo.DBUpdateVersion is missing or empty); give its version with "
          "--from, e.g. --from " + std::to_string(base) + " for a database that has none of release " + release +
          "'s builds";
      return start;
    }
    start.from = *o.from;
    start.origin = "--from; the database has no version record";
  } else if (o.from && *o.from != *recorded) {
    if (!o.forceFrom) {
      start.refusal = "the database is recorded at " + versionText(*recorded) + " (" + std::to_string(*recorded) +
                      "), --from says " + std::to_string(*o.from) +
                      ". --from is the version of a database without a version record: leave it out to update "
                      "from the record, or add --force-from to start at " + std::to_string(*o.from) + " anyway";
      return start;
    }
    start.from = *o.from;
    start.origin = "--from with --force-from";
    start.note = "--from " + std::to_string(*o.from) + " overrides the version record " +
                 versionText(*recorded) + " (--force-from)" +
                 (*o.from > *recorded ? ": the builds up to " + versionText(*o.from) + " are taken as done"
                                      : ": the builds after " + versionText(*o.from) + " run again");
  } else {
    start.from = *recorded;
    start.origin = "the version record";
  }
  // The wording names the record only when the start actually came from it.
  const std::string origin = recorded && start.from == *recorded ? "the database is recorded at "
                                                                 : "--from gives ";
  // Range checks on the chosen start. Below base is another release. Above base + 99 belongs to a
  // later release: with base 260200, 260300 is refused. Between newest and base + 99, for example
  // 260230 when the newest is 260224, there is nothing to do. A start equal to base is accepted.
  if (start.from < base) {
    start.refusal = origin + versionText(start.from) + ", a version of release " + releaseText(start.from) +
                    "; this component updates release " + release + " (builds " + range + ")";
    if (recorded && start.from == *recorded)
      start.refusal += ". Bring the database to the end of its release (and of every release between) with "
                       "their own updates; once it has them all, start this release with --from " +
                       std::to_string(base) + " --force-from";
    else
      start.refusal += ": give --from " + std::to_string(base) + " for a database that has none of its builds";
  } else if (start.from > base + 99) {
    start.refusal = origin + versionText(start.from) + ", a version of the later release " +
                    releaseText(start.from) + "; this component updates release " + release +
                    " and must not change it. Use the update of release " + releaseText(start.from);
  } else if (start.from > newest) {
    start.nothingToDo = true;
    start.note = origin + versionText(start.from) + ", newer than " + versionText(newest) +
                 ", the newest build of this component: nothing to do (a newer update of release " + release +
                 " has run on it)";
  }
  return start;
}

// An empty result means the target is acceptable: either none was given or it is at or above
// newest. For example, --target 260210 with newest 260224 is refused.
std::string targetRefusal(std::optional<std::int32_t> target, std::int32_t newest) {
  if (!target || *target >= newest) return {};
  return "--target " + std::to_string(*target) + " lies below " + std::to_string(newest) +
         ", the newest build: every build up to the newest runs whatever the target, which only decides "
         "the builds below it that are recorded, so the builds from " + versionText(*target) +
         " on would run without being recorded. Leave --target out";
}

namespace {

// Records the newest build through the helper object, which is released here. The version-log row
// is written, as for the other builds, except for installation type 1.
void recordNewest(host::DBUSession& session, std::shared_ptr<host::DBUSession> shared, std::int32_t newest) {
  auto helper = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
  helper->Init(std::move(shared));
  helper->SetBuildVersion(newest, versionText(newest));
  helper->Release();
  // As the component does for every other build.
  auto global = automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
  if (global->InstallationType() != 1) session.WriteVersion(versionText(newest), "2x3");
}

// The component records a build, then writes its row of the version log:
// a failure between the two leaves the recorded build without its row, which
// the next run writes (only the newest recorded build can lack it: the
// failure ended that update).
void writeMissingLogRow(host::DBUSession& session, UpdateRun& run, std::int32_t recorded) {
  // Only called for a record above base and at most newest. Any answer that is not a positive
  // number counts as a missing row, and the row is written.
  auto global = automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
  if (global->InstallationType() == 1) return;
  const std::string text = versionText(recorded);
  const Variant rows = session.GetValue(suite::sqlserver::versionLogRowsQuery(text));
  if (rows.isNumeric() && rows.toLong() > 0) return;
  session.WriteVersion(text, "2x3");
  const std::string note = "the version log had no row for the recorded build " + text +
                           " (writing it failed in an earlier run): written now";
  run.log().write("note", note);
  run.host().display().line(note);
}

// The server and database behind the connection (a data source names them
// where the command line does not), into the log's header.
int logReached(suite::OdbcSession& odbc, UpdateRun& run) {
  // Returns an exit status instead of throwing, so runCommand can skip the update when the query
  // fails. Empty names are shown as placeholders.
  try {
    const auto reached = odbc.reached();
    run.log().write("header", "reached: server " + (reached.server.empty() ? "(no name)" : reached.server) +
                                  ", database " + (reached.database.empty() ? "(none)" : reached.database));
  } catch (const ComError& e) {
    return run.failedBeforeUpdate(e, exitcode::kUpdateFailed,
                                  "Asking the server for its name and the database (@@SERVERNAME, DB_NAME()) "
                                  "failed. Nothing was changed; fix the cause and run again.");
  }
  return exitcode::kOk;
}

}  // namespace

namespace {

// What the end of a run writes into its history row.
struct RunHistoryEnd {
  // Set only after the history row has been inserted; runUpdate completes the row only when this
  // is true.
  bool started = false;
  std::int32_t from = 0;
  std::optional<std::int32_t> recorded;  // where the database stands at the end
  bool timedOut = false;
  // When set, completeHistory leaves the row as it is.
  bool connectionLost = false;
};

int updateOnce(const RunOptions& options, const InstallationSettings& settings,
               std::shared_ptr<host::DBUSession> session, suite::OdbcSession* odbc, UpdateRun& run,
               RunHistoryEnd& history);

// The history row's end. A connection that is gone cannot take it: the row
// stays "running" and reads as ended without a word.
void completeHistory(suite::OdbcSession& odbc, UpdateRun& run, const RunHistoryEnd& history, int status) {
  // max keeps the count from going negative when the end record is absent or lies below the start.
  // Example: from 260210, recorded at the end 260215: builds = 5, and a failure names build
  // 260216.
  const std::int32_t stands = std::max(history.from, history.recorded.value_or(history.from));
  // The builds this run recorded: a failed one ran but does not count.
  const std::int32_t builds = stands - history.from;
  const bool interrupted = run.endedByInterruption();
  const std::string build = status == exitcode::kOk ? std::string() : versionText(stands + 1);
  const std::string outcome = runOutcome(status, interrupted, history.timedOut, build);
  // The outcome is worked out before this check, but a lost connection could not take the update.
  if (history.connectionLost) return;
  try {
    odbc.executeOwn(suite::sqlserver::completeRunHistory(outcome, builds));
  } catch (const ComError& e) {
    run.log().write("note", "the run history's row of this run could not be completed: " + e.description());
  }
}

}  // namespace

// --force-from and --resume both require --from and exclude each other, which decideStart relies
// on.
CLI::App* addRunCommand(CLI::App& app, RunOptions& o) {
  auto* cmd = app.add_subcommand(
      "run", "update a SQL Server database through ODBC (password from $" + std::string(kPasswordVariable) +
                 " or a prompt)");
  addConnectionOptions(*cmd, o.database);
  addSettingsOptions(*cmd, o.settings);
  auto* from =
      addVersionOption(*cmd, "--from", o.from, "version of a database without version record, e.g. 260200", 0);
  auto* force = cmd->add_flag("--force-from", o.forceFrom,
                              "start at --from although the database records another version")
                    ->needs(from);
  cmd->add_flag("--resume", o.resume,
                "--from counts only for a database without a record of this release; one with a record "
                "resumes there")
      ->needs(from)
      ->excludes(force);
  addVersionOption(*cmd, "--target", o.target,
                   "target version, not below the newest build (the default): every build up to the newest runs, "
                   "the target only decides which are recorded",
                   1);
  cmd->add_option("--trace", o.traceFile, "write a JSON Lines trace of every call");
  cmd->add_option("--log", o.logFile, "append the update log to this file");
  addComponentOptions(*cmd, o.library, o.useRegistry);
  addDisplayOptions(*cmd, o.display);
  return cmd;
}

int runCommand(const RunOptions& options) {
  // A child of run --targets ends with its parent and tells it what the update did.
  watchFleetParent();
  openChildReport();
  checkConnectionOptions(options.database);
  // This early check only sees an explicit --from; a start taken from the record is checked again
  // in updateOnce.
  if (options.from && options.target && *options.target < *options.from)
    throw UsageError("the target " + std::to_string(*options.target) + " lies below the database's version " +
                        std::to_string(*options.from));
  InstallationSettings settings = readInstallationSettings(options.settings);
  // Without a configured data path, the current folder is used and named as the source.
  if (!settings.dataPath) settings.dataPath = {platform::utf8Text(std::filesystem::current_path()), "the current folder"};
  requireRealInstallation(settings);
  Interruption interruption;
  bool interrupted = false;
  std::string outcome;

  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  auto inputs = componentFiles(options.library, options.useRegistry);
  // The data folder's daten.ini and any settings file join the component files as the inputs
  // handed to openOutputs.
  inputs.push_back({"daten.ini of the data folder", platform::pathFromUtf8(*settings.dataPath.value) / "daten.ini"});
  if (!settings.settingsFile.empty()) inputs.push_back({"the settings file", platform::pathFromUtf8(settings.settingsFile)});
  const std::unique_ptr<RunOutputs> outputs = openOutputs(options.logFile, options.traceFile, *log, inputs);
  int status = exitcode::kOk;
  {
    UpdateRun::Setup setup;
    setup.command = "run";
    setup.dryRun = false;
    setup.library = options.library;
    setup.useRegistry = options.useRegistry;
    setup.style = displayStyleFor(platform::kStandardOutput);
    setup.display = options.display;
    UpdateRun run(setup, settings.suiteConfig(), log, *outputs, std::cout, std::cerr);
    // The host's work stops as soon as Interruption::pending reports a signal.
    run.host().stopWhen(&Interruption::pending);
    const std::string shown = shownConnection(options.database);
    const int queryTimeout = options.database.queryTimeout;
    run.header({"connection: " + shown + " (login timeout " + std::to_string(options.database.loginTimeout) +
                " s, query timeout " + (queryTimeout > 0 ? std::to_string(queryTimeout) + " s" : "none") +
                ", application name " + kApplicationName + " unless the connection names one)"},
               settings);

    std::optional<std::string> password = passwordFor(options.database, shown);
    std::shared_ptr<suite::OdbcSession> odbc;
    // Without a password there is no connection attempt, and the run is refused as bad usage.
    if (!password) {
      status = run.refused(noPasswordReason(shown) + ". Nothing was changed.", exitcode::kBadUsage);
    } else {
      try {
        odbc = connectDatabase(options.database, *settings.dataPath.value, *password, log);
      } catch (const ComError& e) {
        status = run.failedBeforeUpdate(
            e, exitcode::kNoConnection,
            "Could not connect to " + shown + ". Nothing was changed. " + kConnectionAdvice);
      }
    }
    // A signal that arrived while connecting ends the run before anything is sent to the database.
    if (odbc && Interruption::pending()) {
      status = run.interrupted(Interruption::pending(), std::nullopt);
    } else if (odbc) {
      const auto product = odbc->serverProduct();
      if (auto refusal = serverRefusal(product)) {
        status = run.refused(*refusal + ". Nothing was changed.", exitcode::kNoConnection);
      } else {
        run.host().display().line("Connected to " + odbc->ConnectionInfo() + " (" + describeServer(product) + ")");
        run.log().write("header", "server: " + describeServer(product));
        run.log().write("header", "driver: " + describeDriver(product));
        status = logReached(*odbc, run);
        // The update runs only when the server's name and database were logged.
        if (status == exitcode::kOk) status = runUpdate(options, settings, odbc, run);
      }
    }
    // Read while the run still exists; both are needed after its scope.
    interrupted = run.endedByInterruption();
    outcome = run.outcome();
  }
  std::cout.flush();
  std::ostringstream incomplete;
  // close writes its complaints into `incomplete`, and a failure of standard output adds one more,
  // so both appear together on stderr and in the parent's report.
  bool complete = outputs->close(incomplete);
  if (const auto lost = standardOutputFailure()) {
    incomplete << "dbupdate: " << *lost << "\n";
    forgetStandardOutputFailure();
    complete = false;
  }
  std::cerr << incomplete.str();
  if (!complete) reportToParent("outputs", UpdateLog::format(UpdateLog::now(), "outputs", incomplete.str()));
  // A successful update with an incomplete output exits with 1, and stderr says that the database
  // was updated all the same.
  if (!complete && status == exitcode::kOk) {
    // The update is done: whoever reads only the exit code must still learn that.
    std::cerr << "dbupdate: the update itself succeeded (" << outcome
              << "); exit code 1 says that the output named above is incomplete\n";
    status = exitcode::kUpdateFailed;
  }
  // Only after every output is closed and reported.
  if (interrupted) interruption.endBySignal();
  return status;
}

int runUpdate(const RunOptions& options, const InstallationSettings& settings,
              std::shared_ptr<host::DBUSession> session, UpdateRun& run) {
  // May be null for a session that is not an OdbcSession. completeHistory is only reached when
  // history.started is set, and updateOnce sets that only inside its odbc check.
  auto* odbc = dynamic_cast<suite::OdbcSession*>(session.get());
  RunHistoryEnd history;
  const int status = updateOnce(options, settings, session, odbc, run, history);
  if (history.started) completeHistory(*odbc, run, history, status);
  return status;
}

namespace {

int updateOnce(const RunOptions& options, const InstallationSettings& settings,
               std::shared_ptr<host::DBUSession> session, suite::OdbcSession* odbc, UpdateRun& run,
               RunHistoryEnd& history) {
  // Server messages go to the host for exactly as long as updateOnce runs.
  ServerMessages messages(*session, run.host());
  std::optional<std::int32_t> recorded;
  const std::string resource = lockResource();
  Variant lock;
  try {
    // The lock is taken first, so the version read and every change happen under it. A failure
    // here has changed nothing.
    lock = session->GetValue(suite::sqlserver::updateLockQuery(resource));
  } catch (const ComError& e) {
    return run.failedBeforeUpdate(e, exitcode::kUpdateFailed,
                                  "Taking the update lock '" + resource +
                                      "' (sp_getapplock) failed. Nothing was changed; fix the cause and run again.");
  }
  try {
    // A non-numeric answer becomes -999, which the negative-code refusal below reports.
    const std::int32_t code = lock.isNumeric() ? lock.toLong() : -999;
    if (code == kLockHeld)
      return run.refused("another update of this database is running: the lock '" + resource +
                             "' is held by another connection (" + lockHolderText(*session, resource) +
                             "). Nothing was changed; run again once it has ended.",
                         exitcode::kHeld);
    if (code < 0)
      return run.refused("the update lock '" + resource + "' could not be taken (sp_getapplock answered " +
                             std::to_string(code) + "). Nothing was changed; run again.",
                         exitcode::kHeld);
    const Variant version = session->GetValue(suite::sqlserver::recordedVersionQuery());
    // An empty or null answer means the database has no version record.
    if (!version.isEmpty() && !version.isNull()) recorded = version.toLong();
  } catch (const ComError& e) {
    return run.failedBeforeUpdate(e, exitcode::kUpdateFailed,
                                  "Reading the database's version failed. Nothing was changed; fix the cause and "
                                  "run again.");
  }

  try {
    const std::int32_t base = run.loader().releaseBase();
    const std::int32_t newest = run.newestBuild();
    // A signal is checked once more before the start is decided, while still nothing has changed.
    if (const int signal = Interruption::pending()) return run.interrupted(signal, recorded);
    const Start start = decideStart(options, recorded, base, newest);
    if (!start.refusal.empty()) return run.refused(start.refusal + ". Nothing was changed.", exitcode::kBadUsage);
    // A record equal to base belongs to no build of this release, so only a record above base is
    // checked for its version-log row.
    if (recorded && *recorded > base && *recorded <= newest) writeMissingLogRow(*session, run, *recorded);
    if (!start.note.empty()) {
      run.log().write("note", start.note);
      run.host().display().line(start.note);
    }
    // Returns success only after the note has been logged and shown.
    if (start.nothingToDo) return run.succeeded();
    if (const std::string refusal = targetRefusal(options.target, newest); !refusal.empty())
      return run.refused(refusal + ". Nothing was changed.", exitcode::kBadUsage);
    // The target is compared with the start actually decided, which may have come from the record.
    if (options.target && *options.target < start.from)
      return run.refused("the target " + std::to_string(*options.target) + " lies below the database's version " +
                             std::to_string(start.from) + ". Nothing was changed.",
                         exitcode::kBadUsage);
    // Only when the first build of the release will run (start at or below base) is the documents
    // folder required.
    if (start.from <= base && !settings.documents)
      return run.refused(
          "build " + versionText(base + 1) +
              " resets the e-invoice status of cancelled invoices whose return file of the online portal is "
              "missing, and looks for those files in the offices' documents folders: give the documents folder "
              "(--documents '/srv/dokumente/{office}/{year}', $" + std::string(kDocumentsVariable) +
              " or documents in the settings file). Nothing was changed.",
          exitcode::kBadUsage);

    // The backup check and the history row happen only when builds remain. The row also needs an
    // ODBC session, because only that session can execute it.
    if (start.from < newest) {
      if (const auto stop = checkBackup(*session, settings, run, false)) return *stop;
      if (odbc) {
        odbc->executeOwn(suite::sqlserver::createRunHistoryTable());
        odbc->executeOwn(suite::sqlserver::insertRunHistory(
            runHistoryStart(start.from, newest, settings.installationType.value.value_or(0),
                            run.loader().describe())));
        history.started = true;
        history.from = start.from;
      }
    }
    const UpdateRun::Versions versions = run.prepare(session, start.from, start.origin, options.target);
    if (versions.builds == 0) {
      run.log().write("note", "the database is up to date: nothing to do");
      run.host().display().line("The database is up to date: nothing to do");
    }
    run.update(versions);
    // The component records the builds below the target; the database now stands at the newest,
    // provided every build ran.
    if (versions.builds > 0 && versions.newest >= versions.target) {
      if (run.host().buildsRun() == versions.builds)
        recordNewest(*session, session, versions.newest);
      else
        run.log().write("note", "the newest build " + versionText(versions.newest) + " is not recorded: " +
                                    std::to_string(run.host().buildsRun()) + " of " +
                                    std::to_string(versions.builds) + " builds ran");
    }
  } catch (const framework::ComponentLoadError& e) {
    // A component that cannot be loaded is reported as a refusal with bad usage, not as a failed
    // update.
    return run.refused(e.what(), exitcode::kBadUsage);
  } catch (const ComError& e) {
    // Where the database stands after a failure, for the history row's count of builds.
    history.recorded = run.recorded(recorded);
    // An interruption is reported as such, before the timeout and connection flags are set, so the
    // history row is completed with both left false.
    if (const auto& stop = run.host().stopped()) return run.interrupted(stop->signal, recorded);
    // A SQLSTATE of HYT00 in the error text marks the failure as a timeout in the history outcome.
    history.timedOut = e.description().find("SQLSTATE HYT00") != std::string::npos;
    history.connectionLost = odbc && odbc->connectionLost();
    return run.failed(e, exitcode::kUpdateFailed, recorded, odbc && odbc->connectionLost());
  }
  // After a normal end the history row counts the builds up to the record as it now stands.
  history.recorded = run.recorded(recorded);
  return run.succeeded();
}

}  // namespace

}  // namespace framework
