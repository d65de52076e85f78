// RunHistory: the database's own record of `run`s, in dbo.DBUpdateRunHistory
// beside the version log (created when missing). A run that is about to
// change the database writes its row (outcome "running", start time, the
// versions from and to, OS user, host, program and component, installation
// type) and completes it at its end (end time, outcome, builds completed). A
// run that dies on the way leaves its row "running": once nobody holds the
// update lock, such a row is shown as "ended without a word".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/Variant.h"
#include "suite/SqlServerText.h"

namespace framework {

// The row a run writes at its start, for this machine and account.
suite::sqlserver::RunHistoryStart runHistoryStart(std::int32_t from, std::int32_t to, std::int32_t installationType,
                                                  const std::string& component);

// "completed", "failed at build 26.02.5", "timed out at build 26.02.5",
// "interrupted at build 26.02.5" (after the last build: without one).
std::string runOutcome(int exitCode, bool interrupted, bool timedOut, const std::string& build);

struct RunHistoryRow {
  std::int32_t id = 0;
  std::string started, ended, outcome;
  std::int32_t from = 0, to = 0;
  std::optional<std::int32_t> builds;
  std::string osUser, host, program;
  std::int32_t installationType = 0;
};

// The rows of a runHistoryQuery answer; none for Empty. A row still
// "running" becomes "ended without a word" unless it is the newest and
// `updateRunning` (someone holds the update lock).
std::vector<RunHistoryRow> runHistoryRows(const automation::Variant& answer, bool updateRunning);

// Rows as lines for the console, and as JSON values.
std::vector<std::string> runHistoryLines(const std::vector<RunHistoryRow>& rows);
nlohmann::json runHistoryJson(const std::vector<RunHistoryRow>& rows);

}  // namespace framework
