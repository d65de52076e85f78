// RunCommand: `dbupdate run`, a real update of a SQL Server database through
// ODBC with the same component, schema helper, progress, log and trace as
// `dbupdate plan`.
//
//   dbupdate run (--connection STRING | --dsn NAME) --installation-type N
//                [--documents LAYOUT] [--data-path DIR] [--settings FILE]
//                [--from V [--force-from | --resume]] [--target V] [--login-timeout S]
//                [--query-timeout S] [--backup-max-age H] [--no-backup-check]
//                [--trace FILE] [--log FILE]
//
// Before anything is opened: the options, the installation's settings (an
// installation type is required; the data folder and the documents folder's
// root must exist). Then, in order: the log's header; the password
// (DatabaseConnection); connect, with the server checked to be SQL Server
// 2012 or later; take the update lock (an exclusive application lock named
// for the component, held by the connection, not waited for); read the
// database's version and apply the version guards; where builds are to run,
// check for a recent full backup (BackupCheck) and write the run's row of the
// run history (RunHistory); run the component from there; record the newest
// build that ran (the component records every build below the target
// itself); complete the run's history row with its outcome. A held lock is
// refused naming its holder (lockHolderText). After a failure the builds completed before it
// stay recorded, so the next run resumes at the failed build.
//
// Version guards: --from is the version of a database without a version
// record; with a record, a --from that differs is refused unless
// --force-from is given (then the log says so). A version outside this
// component's release is refused, naming the release; one above its newest
// build is reported and nothing runs. Build 1 needs the documents folder.
// With --resume, --from is where a database starts that has no record of this
// release: none, or (with --from at the release's first version) one of an
// earlier release; a database recorded within the release starts from its
// record, so that running the same command again resumes a failed update.
// A --target below the newest build is refused: the component runs every
// build up to the newest whatever the target and records only those below it.
//
// Without a password to give (no $DBUPDATE_PASSWORD, no terminal) it is
// refused before connecting, unless the login is integrated.
//
// Interruption: the first SIGINT, SIGTERM or SIGHUP stops the update at its
// next step (before the next task, statement or build), as a failure there
// would; the closing lines say where it stopped and where the database
// stands, and the program then ends by that signal. SIGPIPE is ignored: an
// update whose standard output lost its reader runs to its end, and the end
// names the lost output (exit code 1, the update's own success said).
//
// Exit codes (ExitCodes.h): 0, 1 the update failed (or an output was lost),
// 2 bad usage or a version refused, 3 no connection or not SQL Server, 4 held
// by another update, 5 no recent full backup and no terminal to ask at (or
// the operator said no).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/component/RunOptions.h"
#include "framework/component/UpdateRun.h"
#include "framework/inputs/InstallationSettings.h"
#include "host/DBUSession.h"

namespace CLI {
class App;
}

namespace framework {

// The update lock's name, the component's: QEVyDBU2602.
std::string lockResource();

// Who holds the update lock `resource` (host, program, login, since when),
// or why that cannot be shown (the login lacks VIEW SERVER STATE), as words.
std::string lockHolderText(host::DBUSession& session, const std::string& resource);

// Where an update starts, or why it does not: the version guards above, from
// the options, the database's version record, the release's first version
// (`base`, 260200) and the newest build. `plan` applies them too.
struct Start {
  std::int32_t from = 0;
  std::string origin;   // where `from` comes from, for the log's header
  std::string refusal;  // set: refused with exit 2
  std::string note;     // a decision the log and the console state
  bool nothingToDo = false;
};
Start decideStart(const RunOptions& options, std::optional<std::int32_t> recorded, std::int32_t base,
                  std::int32_t newest);

// Why a --target is refused, or "": the component runs every build up to the
// newest whatever the target, which only decides the builds it records, so a
// target below the newest build would leave builds run but unrecorded.
std::string targetRefusal(std::optional<std::int32_t> target, std::int32_t newest);


// Adds the subcommand `run` with its options, filled into `options`.
CLI::App* addRunCommand(CLI::App& app, RunOptions& options);

// The whole command; returns the exit code. Raises UsageError and
// SettingsError for bad usage found before the log is opened.
int runCommand(const RunOptions& options);

// The update over an open session (any DBUSession), written through `run`:
// lock, version and its guards, component, record. Returns the exit code.
int runUpdate(const RunOptions& options, const InstallationSettings& settings,
              std::shared_ptr<host::DBUSession> session, UpdateRun& run);

}  // namespace framework
