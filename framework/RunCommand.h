// RunCommand: `dbupdate run`, a real update of a SQL Server database through
// ODBC with the same component, schema helper, progress, log and trace as
// `dbupdate plan`.
//
//   dbupdate run (--connection STRING | --dsn NAME) [--target V] [--from V]
//                [--data-path DIR] [--login-timeout S] [--query-timeout S]
//                [--trace FILE] [--log FILE]
//
// The password never comes from the command line: it is read from the
// environment variable DBUPDATE_PASSWORD or, when that is unset and standard
// input is a terminal, from a prompt without echo. A connection string that
// carries one, or cannot be read one way (see suite/ConnectionText), is
// refused. Every connection text shown is masked.
//
// --query-timeout bounds each statement (default 0: none). An update runs
// statements that may legitimately take long (a script rebuilding a large
// table); one cut off fails again at the same place on every retry, so no
// limit is set unless asked for. A server that stops answering is then ended
// by the operator, or by the limit given.
//
// One run, in order: connect; take the update lock (an exclusive application
// lock named for the component, held by the connection, not waited for);
// read the database's version (the newest build in dbo.DBUpdateVersion, or
// --from); run the component from there; record the newest build that ran
// (the component records every build below the target itself). After a
// failure the builds completed before it stay recorded, so the next run
// resumes at the failed build.
//
// Failures: a ComError (connection, lock, update) goes to the caller, which
// prints it and exits 1; RunInputError (bad options, no version record, a
// file that cannot be opened) exits 2. A write error of --log or --trace is
// named on standard error and makes runCommand return 1.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/RunOutputs.h"
#include "host/DBUSession.h"
#include "suite/CallLog.h"

namespace CLI {
class App;
}

namespace framework {

struct RunInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RunOptions {
  std::string connection;
  std::string dsn;
  std::optional<std::int32_t> from, target;
  std::string dataPath;  // default: the current directory
  int loginTimeout = 15;
  int queryTimeout = 0;  // seconds per statement; 0: none
  std::string traceFile, logFile;
  std::string library;
  bool useRegistry = false;
};

inline constexpr const char* kPasswordVariable = "DBUPDATE_PASSWORD";

// Adds the subcommand `run` with its options, filled into `options`.
CLI::App* addRunCommand(CLI::App& app, RunOptions& options);

// The whole command: password, connection, trace and log, then runUpdate.
// Returns 0; raises ComError or RunInputError as described above.
int runCommand(const RunOptions& options);

// The update over an open session (any DBUSession): lock, version, component,
// record. Calls go into `log`; progress goes to `out`, log entries also to the
// log file of `outputs`. Returns 0; raises as above.
int runUpdate(const RunOptions& options, std::shared_ptr<host::DBUSession> session,
              std::shared_ptr<suite::CallLog> log, std::ostream& out, bool terminal,
              RunOutputs& outputs);

// Display text of a version as the component writes it: 260224 -> 26.02.24.
std::string versionText(std::int32_t version);

}  // namespace framework
