// StatusCommand: `dbupdate status`, where a database stands, without
// changing it.
//
//   dbupdate status (--connection STRING | --dsn NAME) [--json]
//                   [--settings FILE] [--installation-type N] [--documents LAYOUT]
//                   [--data-path DIR] [--login-timeout S] [--query-timeout S]
//
// It connects (password as for `run`), checks that the server is SQL Server,
// and reads: the recorded version, the newest recorded builds, the newest
// rows of the version log, the newest full backup (BackupCheck) and the
// newest ten runs of the run history (RunHistory). It asks the component for its release and newest
// build and, with plTasks, how many builds an update would run (the component
// is neither handed the session nor run). It takes no lock and sends no
// statement that writes; it asks whether another connection holds `run`'s
// update lock (APPLOCK_TEST) and, if so, says that an update is running and
// who holds the lock (or why that cannot be shown).
// The installation's settings are shown as they would serve a run; none is
// required.
//
// Exit codes: 0; 1 a query failed; 2 bad usage (no password to log in with);
// 3 no connection or not SQL Server; 4 an update is running (what was read
// is shown all the same).
#pragma once

#include <string>

#include "framework/component/DatabaseConnection.h"
#include "framework/inputs/InstallationSettings.h"

namespace CLI {
class App;
}

namespace framework {

struct StatusOptions {
  ConnectionOptions database;
  SettingsOptions settings;
  bool json = false;
  std::string library;
  bool useRegistry = false;
};

CLI::App* addStatusCommand(CLI::App& app, StatusOptions& options);

// Returns the exit code; raises UsageError or SettingsError for bad usage.
int statusCommand(const StatusOptions& options);

}  // namespace framework
