// FleetSummary: what one `dbupdate run --targets` (or one shard of it) did
// with each target, as the table on the terminal and as summary JSON; and
// how a target's outcome is read from its child process.
//
// A target's result is one of
//
//   updated        exit 0, builds ran
//   up to date     exit 0, nothing to do
//   failed         exit 1: the update failed (it resumes at the failed build next time)
//   refused        exit 2: bad settings or a version guard; nothing was changed
//   no connection  exit 3: no connection, login failed, or no SQL Server 2012+
//   locked         exit 4: another update of the database was running
//   killed         the child ended by a signal
//   timed out      the child ran past its time limit and was ended
//   not started    never started (Ctrl-C, --fail-fast)
//   running        only in a summary written while the child runs
//
// The child's outcome is read from the update log it appended (from where it
// stood when the child started; lines as UpdateLog writes them): from and to
// from the header "update: from ... target ...", builds, statements and
// warnings from the closing line, the first line of the first "failure"
// line; and, for a child that ended before its log said why, the last line it
// printed. No password ever reaches any of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/fleet/TargetsFile.h"
#include "platform/Process.h"

namespace framework {

namespace result {
inline constexpr const char* kUpdated = "updated";
inline constexpr const char* kUpToDate = "up to date";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kRefused = "refused";
inline constexpr const char* kNoConnection = "no connection";
inline constexpr const char* kLocked = "locked";
inline constexpr const char* kNoBackup = "no backup";
inline constexpr const char* kKilled = "killed";
inline constexpr const char* kTimedOut = "timed out";
inline constexpr const char* kNotStarted = "not started";
inline constexpr const char* kRunning = "running";
}  // namespace result

struct TargetResult {
  std::string name;
  std::string result = result::kNotStarted;
  std::optional<std::int32_t> from, to;
  int builds = 0;  // completed
  std::uint64_t statements = 0;
  int warnings = 0;
  double seconds = 0;
  std::uint64_t peakKiB = 0;  // the child's peak resident memory
  std::optional<int> exitCode, signal;
  std::string failure;  // one line
  std::string started;  // local time, empty when not started
  std::string ended;    // local time, empty until it ended
  std::optional<int> slot;  // the job slot (1 to jobs) its child ran in
  std::string folder;   // the target's output folder
  std::string outputsLost;  // what of its outputs could not be written; empty when all were

  bool upToDate() const;  // updated or up to date
  bool finished() const;  // neither not started nor running
};

struct FleetCounts {
  std::size_t total = 0, done = 0, failed = 0, running = 0, left = 0, upToDate = 0;
};

struct FleetSummary {
  std::string targetsFile;
  std::optional<Shard> shard;
  std::size_t targetsInFile = 0;
  int jobs = 0;
  std::string started, finished;  // local times; finished empty while running
  double seconds = 0;
  double cpuSeconds = 0;      // the run's own processor time, its children's not
  std::uint64_t peakKiB = 0;  // the run's own peak resident memory
  std::string stopped;  // why targets were left unstarted: "", "interrupted", "--fail-fast"
  std::vector<TargetResult> targets;

  FleetCounts counts() const;
  bool upToDate() const;  // every target updated or up to date
};

// The outcome of a child that ended with `status`,
// read from its log from byte `logOffset` on and from its `output`; from
// `report` instead (ChildReport's lines) when the child sent one, as its log
// may lack what could not be written. An update that succeeded but whose
// outputs could not all be written is updated, with outputsLost said.
void readChildOutcome(TargetResult& target, const std::filesystem::path& log, std::uintmax_t logOffset,
                      const std::filesystem::path& output, const platform::ExitStatus& status, const std::string& report = {});

nlohmann::ordered_json toJson(const FleetSummary& summary);
nlohmann::ordered_json targetJson(const TargetResult& target);
// The same document in parts, so that a run with many targets serializes each
// target once per change rather than all of them at every write: a target's
// entry as it stands in the document, and the document from the entries (in
// order) and their counts. summaryText(s, s.counts(), entries of s.targets)
// is toJson(s) as written to the file.
std::string targetEntryText(const TargetResult& target);
std::string summaryText(const FleetSummary& summary, const FleetCounts& counts,
                        const std::vector<std::string>& entries);
// Raises UsageError naming `where` when the document is no summary.
FleetSummary summaryFromJson(const nlohmann::json& doc, const std::string& where);

// The summary's file name in its output folder: summary.json, or
// summary-2-of-4.json for a shard.
std::string summaryFileName(const std::optional<Shard>& shard);
// Written whole or not at all (a temporary file renamed); `durable` flushes it
// to disk first. Raises FileError.
void writeSummaryFile(const std::filesystem::path& file, const FleetSummary& summary, bool durable = true);
void writeSummaryText(const std::filesystem::path& file, const std::string& text, bool durable = true);
// Raises UsageError.
FleetSummary readSummaryFile(const std::filesystem::path& file);

// "26.02.24" -> 260224; nullopt for anything else.
std::optional<std::int32_t> parseVersionText(std::string_view text);

// The table: a header, a row per target as it finishes, the progress line,
// the totals. `width` cuts rows to a terminal's width (0: never).
class FleetTable {
 public:
  FleetTable(std::size_t nameWidth, std::size_t width);
  std::string header() const;
  std::string row(const TargetResult& target) const;
  // "done 12 of 100, 1 failed, 4 running, 83 left, about 2 min left"
  static std::string progress(const FleetCounts& counts, std::optional<double> secondsLeft);
  // "100 targets: 88 updated, 2 up to date, 10 failed ... in 3 min 5 s"; shards ("2/4") whose
  // summaries are missing are named instead of whether every target is up to date.
  static std::string totals(const FleetSummary& summary, const std::vector<std::string>& missingShards = {});
  static std::size_t nameWidthFor(const std::vector<TargetResult>& targets);

 private:
  std::string cut(std::string line) const;
  std::size_t nameWidth_, width_;
};

// "4.1 s", "2 min 5 s", "1 h 3 min"
std::string durationText(double seconds);

}  // namespace framework
