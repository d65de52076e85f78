// SummaryCommand: `dbupdate summary`, the summaries of the shards of a
// `dbupdate run --targets --shard I/N` merged into one.
//
//   dbupdate summary DIR|FILE... [--json]
//
// A folder stands for the summaries in it (summary.json and
// summary-I-of-N.json, as `run --targets` writes them), so the output folders
// of the shards, copied together from wherever they ran, are merged as they
// are. Prints the table of every target (by name) and the totals, or with
// --json one summary document. A target found in two summaries is taken from
// the one that started later, and said so; a shard of N that is missing is
// named. Exit codes: 0 when every shard is there and every target is up to
// date, 1 when not, 2 for bad usage or a file that is no summary.
#pragma once

#include <filesystem>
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
};

CLI::App* addSummaryCommand(CLI::App& app, SummaryOptions& options);

struct MergedSummary {
  FleetSummary summary;
  std::vector<std::string> sources;        // the files read
  std::vector<std::string> missingShards;  // "2/4"
  std::vector<std::string> notes;          // targets found twice, files of other targets files
  bool complete() const { return missingShards.empty(); }
};

// Raises UsageError when an input holds no summary or one cannot be read.
MergedSummary mergeSummaries(const std::vector<std::string>& inputs);

// Returns the exit code.
int summaryCommand(const SummaryOptions& options);

}  // namespace framework
