// ExitCodes: what dbupdate's exit code tells a script that runs it.
#pragma once

#include <stdexcept>
#include <string_view>

namespace framework {

// Bad usage or bad input, found before anything ran: dbupdate names it and exits 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace framework

namespace framework::exitcode {

inline constexpr int kOk = 0;
// The update failed (a statement, a task, the plug-in); or standard output,
// the log, the trace or another output file could not be written completely.
inline constexpr int kUpdateFailed = 1;
// Bad usage or bad input: options, settings, scenario or script files, a
// version the update refuses to start from; nothing was changed.
inline constexpr int kBadUsage = 2;
// No connection: the server cannot be reached, the login failed, or the
// server is no SQL Server of a supported version; nothing was changed.
inline constexpr int kNoConnection = 3;
// Another update holds the database's update lock; nothing was changed.
inline constexpr int kHeld = 4;
// `run` found no full backup of the database, or only one older than the
// limit, and had no terminal to ask at; nothing was changed.
inline constexpr int kNoBackup = 5;

// The list for the program's --help and error texts.
inline constexpr const char* kHelpText =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the update failed (the database stands at the last build recorded), or standard "
    "output or an output file could not be written completely\n"
    "  2  bad usage or bad input; nothing was changed\n"
    "  3  cannot connect or log in, or the server is no SQL Server 2012 or later; nothing was changed\n"
    "  4  another update of the database is running; nothing was changed\n"
    "  5  run: no recent full backup of the database, and no terminal to ask whether to go on; nothing was "
    "changed\n";

// The exit codes `command` can give, one per line ("  N  meaning"), for its
// --help; the program's list for any other name.
inline const char* helpTextFor(std::string_view command) {
  if (command == "plan")
    return "Exit codes:\n"
           "  0  the dry run completed\n"
           "  1  the dry run failed (a task or statement failed as the scenario says), or standard output, "
           "--log, --trace or --sql could not be written completely\n"
           "  2  bad usage or bad input; nothing was run\n";
  if (command == "tasks")
    return "Exit codes:\n"
           "  0  success\n"
           "  1  the component failed to count the builds, or standard output could not be written\n"
           "  2  bad usage or bad input\n";
  if (command == "scripts")
    return "Exit codes:\n"
           "  0  success; with --check: no finding at or above --fail-on\n"
           "  1  with --check: a finding at or above --fail-on; or standard output could not be written "
           "completely\n"
           "  2  bad usage or bad input (a script file that cannot be read or decoded)\n";
  if (command == "run")
    return "Exit codes:\n"
           "  0  success: the database is up to date; with --targets: every target is\n"
           "  1  the update failed (the database stands at the last build recorded), or standard output, "
           "--log or --trace could not be written completely; with --targets: a target is not up to date\n"
           "  2  bad usage or bad input; nothing was changed\n"
           "  3  cannot connect or log in, or the server is no SQL Server 2012 or later; nothing was changed\n"
           "  4  another update of the database is running; nothing was changed\n"
           "  5  no full backup of the database newer than --backup-max-age, and no terminal to ask whether to go "
           "on (or the answer was no); nothing was changed (with --targets such a target is not up to date: 1)\n";
  if (command == "status")
    return "Exit codes:\n"
           "  0  success\n"
           "  1  a query failed, or standard output could not be written completely\n"
           "  2  bad usage or bad input\n"
           "  3  cannot connect or log in, or the server is no SQL Server 2012 or later\n"
           "  4  an update of the database is running (what status shows may change)\n";
  if (command == "history")
    return "Exit codes:\n"
           "  0  success\n"
           "  1  a query failed, or standard output could not be written completely\n"
           "  2  bad usage or bad input\n"
           "  3  cannot connect or log in, or the server is no SQL Server 2012 or later\n";
  if (command == "summary")
    return "Exit codes:\n"
           "  0  every shard is there and every target is up to date\n"
           "  1  a shard is missing or a target is not up to date, or standard output could not be written "
           "completely\n"
           "  2  bad usage or bad input\n";
  return kHelpText;
}

}  // namespace framework::exitcode
