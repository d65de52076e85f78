// SummaryCommand: `dbupdate summary`, the summaries of the shards of a
// `dbupdate run --targets --shard I/N` merged into one.
//
//   dbupdate summary DIR|FILE... [--json] [--html FILE]
//
// A folder stands for the summaries in it (summary.json and
// summary-I-of-N.json, as `run --targets` writes them), so the output folders
// of the shards, copied together from wherever they ran, are merged as they
// are. Prints the table of every target (by name) and the totals, or with
// --json one summary document. A target found in two summaries is taken from
// the one that started later, and said so; a shard of N that is missing is
// named. --html also writes the same as one page (SummaryHtml). Exit codes:
// 0 when every shard is there and every target is up to date, 1 when not, 2
// for bad usage or a file that is no summary.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/fleet/FleetSummary.h"

namespace CLI {
class App;
}

namespace framework {

struct SummaryOptions {
  std::vector<std::string> inputs;
  bool json = false;
  std::string html;  // the page's file; empty: none
};

CLI::App* addSummaryCommand(CLI::App& app, SummaryOptions& options);

struct MergedSummary {
  FleetSummary summary;
  std::vector<std::string> sources;        // the files read
  std::vector<std::string> missingShards;  // "2/4"
  std::vector<std::string> notes;          // targets found twice, files of other targets files
  std::vector<std::optional<Shard>> sourceShards;  // of each file read
  std::vector<std::size_t> sourceOf;               // of each target, the index of its file in sources
  bool complete() const { return missingShards.empty(); }
};

// "2026-02-14T10:10:23.418+01:00" (fraction and offset optional) as an
// instant; nullopt for any other text.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> instantOf(const std::string& text);

// Raises UsageError when an input holds no summary or one cannot be read.
MergedSummary mergeSummaries(const std::vector<std::string>& inputs);

// Returns the exit code.
int summaryCommand(const SummaryOptions& options);

}  // namespace framework
