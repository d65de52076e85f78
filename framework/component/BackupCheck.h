// BackupCheck: before `run` changes a database it looks for the database's
// newest full backup in msdb's backup history (a copy-only one counts). One
// no older than the limit (backup-max-age, default 24 hours): the run goes
// on and the log names it. None, or an older one: on a terminal the operator
// is asked whether to go on (default no); without one the run is refused
// with exit code 5. A history this login may not read is said once, and the
// run goes on. --no-backup-check (backup-check = no) skips the check, which
// the log records. `plan` runs the same check against its scenario and says
// what `run` would do, without asking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/component/UpdateRun.h"
#include "framework/inputs/InstallationSettings.h"
#include "host/DBUSession.h"

namespace framework {

struct NewestBackup {
  enum class State { Found, None, Unreadable };
  State state = State::None;
  std::string finished;  // server time, "2026-02-20 02:00:00"
  std::int32_t ageMinutes = 0;
  bool copyOnly = false;
  std::string why;  // Unreadable: the server's words, or the missing right
};

// Asks the session (newestFullBackupQuery). A query the server refuses counts
// as a history that cannot be read, with the server's words.
NewestBackup readNewestBackup(host::DBUSession& session);

// "the newest full backup finished 2026-02-20 02:00:00 (server time), 2 hours ago (copy-only)",
// "no full backup is recorded", "msdb's backup history cannot be read by this login ..."
std::string describeBackup(const NewestBackup& backup);

// The right that lets a login read the backup history, for messages.
inline constexpr const char* kBackupHistoryRight =
    "membership of msdb's db_datareader role, or SELECT on msdb.dbo.backupset";

// Why `backup` is not recent enough under `maxAgeHours`, or "".
std::string backupShortfall(const NewestBackup& backup, std::int32_t maxAgeHours);

// The check, written through `run` (log and display). Returns the exit code
// that ends the run (refused: exitcode::kNoBackup, interrupted at the
// question), or nothing to go on. `dryRun`: says what `run` would do.
std::optional<int> checkBackup(host::DBUSession& session, const InstallationSettings& settings, UpdateRun& run,
                               bool dryRun);

}  // namespace framework
