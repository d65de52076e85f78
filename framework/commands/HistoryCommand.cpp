/*
 * Registers and runs the read-only `history` subcommand. It resolves the password, connects over
 * ODBC, turns away a server that serverRefusal objects to, asks whether the update lock is taken,
 * then reads the newest rows of the run history and prints them as JSON or as indented lines. Each
 * stage that can fail has its own exit code: no password is bad usage, a failed connection or a
 * refused server is no connection, and a failed query is an update failure.
 */
#include "framework/commands/HistoryCommand.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "automation/ComError.h"
#include "framework/ExitCodes.h"
#include "framework/commands/RunCommand.h"
#include "framework/component/RunHistory.h"
#include "framework/component/UpdateRun.h"
#include "suite/SqlServerText.h"
#include "platform/PathText.h"

namespace framework {

using automation::ComError;
using automation::Variant;
using nlohmann::json;

// The largest --limit accepted; CLI11's Range check rejects values outside 1..100000 while
// parsing, before historyCommand runs.
constexpr int kMostHistoryRows = 100000;

CLI::App* addHistoryCommand(CLI::App& app, HistoryOptions& o) {
  auto* cmd = app.add_subcommand("history", "the database's run history, newest first (reads only)");
  addConnectionOptions(*cmd, o.database);
  cmd->add_option("--limit", o.limit, "how many runs to show (default 50)")
      ->check(CLI::Range(1, kMostHistoryRows));
  cmd->add_flag("--json", o.json, "print JSON");
  return cmd;
}

int historyCommand(const HistoryOptions& o) {
  checkConnectionOptions(o.database);
  const std::string shown = shownConnection(o.database);
  std::optional<std::string> password = passwordFor(o.database, shown);
  if (!password) {
    std::cerr << "dbupdate: " << noPasswordReason(shown) << ".\n";
    return exitcode::kBadUsage;
  }
  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  std::shared_ptr<suite::OdbcSession> odbc;
  try {
    odbc = connectDatabase(o.database, platform::utf8Text(std::filesystem::current_path()), *password, log);
  } catch (const ComError& e) {
    printError(std::cerr, e, "Connection failed");
    std::cerr << "Could not connect to " << shown << ". " << kConnectionAdvice << "\n";
    return exitcode::kNoConnection;
  }
  if (auto refusal = serverRefusal(odbc->serverProduct())) {
    std::cerr << "dbupdate: " << *refusal << "\n";
    return exitcode::kNoConnection;
  }
  std::vector<RunHistoryRow> rows;
  try {
    const Variant free = odbc->GetValue(suite::sqlserver::updateLockTestQuery(lockResource()));
    // Only a numeric 0 from the lock test counts as a run in progress; any other answer, including
    // a non-numeric one, counts as none. runHistoryRows uses this flag to judge rows still marked
    // running.
    const bool running = free.isNumeric() && free.toLong() == 0;
    rows = runHistoryRows(odbc->GetRows(suite::sqlserver::runHistoryQuery(o.limit)), running);
  } catch (const ComError& e) {
    printError(std::cerr, e, "Reading failed");
    std::cerr << "Reading the run history failed.\n";
    return exitcode::kUpdateFailed;
  }
  if (o.json) {
    // With error_handler_t::replace, invalid UTF-8 in the row text is replaced in the output
    // instead of making dump throw.
    std::cout << runHistoryJson(rows).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    std::cout << "Run history (" << suite::sqlserver::kRunHistoryTable << "), newest first:"
              << (rows.empty() ? " none" : "") << "\n";
    for (const auto& line : runHistoryLines(rows)) std::cout << "  " << line << "\n";
  }
  return exitcode::kOk;
}

}  // namespace framework
