// ExitCodes: what dbupdate's exit code tells a script that runs it.
#pragma once

#include <stdexcept>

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

// The list for --help and error texts.
inline constexpr const char* kHelpText =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the update failed (the database stands at the last build recorded), or standard\n"
    "     output or an output file could not be written completely\n"
    "  2  bad usage or bad input; nothing was changed\n"
    "  3  cannot connect or log in, or the server is no SQL Server 2012 or later; nothing was changed\n"
    "  4  another update of the database is running; nothing was changed\n";

}  // namespace framework::exitcode
