// HistoryCommand: `dbupdate history`, the database's run history
// (dbo.DBUpdateRunHistory, RunHistory), newest first, without changing it.
//
//   dbupdate history (--connection STRING | --dsn NAME) [--limit N] [--json]
//                    [--login-timeout S] [--query-timeout S]
//
// It connects as `status` does, asks whether another connection holds the
// update lock (a row still "running" without one ended without a word), and
// prints the newest --limit rows (default 50).
//
// Exit codes: 0; 1 a query failed; 2 bad usage; 3 no connection or not SQL Server.
#pragma once

#include "framework/component/DatabaseConnection.h"

namespace CLI {
class App;
}

namespace framework {

struct HistoryOptions {
  ConnectionOptions database;
  int limit = 50;
  bool json = false;
};

CLI::App* addHistoryCommand(CLI::App& app, HistoryOptions& options);

// Returns the exit code; raises UsageError for bad usage.
int historyCommand(const HistoryOptions& options);

}  // namespace framework
