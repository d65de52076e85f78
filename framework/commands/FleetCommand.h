// FleetCommand: `dbupdate run --targets FILE`, many databases in one call
// (FleetRun runs them).
//
//   dbupdate run --targets FILE [--jobs N] [--fail-fast] [--shard I/N] [--output DIR]
//                [SETTINGS] [--target V] [--login-timeout S] [--query-timeout S]
//                [--component PATH | --use-registry]
#pragma once

#include <string>

#include "framework/commands/RunCommand.h"

namespace CLI {
class App;
}

namespace framework {

struct FleetOptions {
  std::string targetsFile;
  int jobs = 0;  // 0: one per processor
  bool failFast = false;
  std::string shard;      // "I/N"
  std::string outputDir;  // default: dbupdate-<name of the targets file without extension>
  int timeLimit = -1;     // seconds per target; 0: none; -1: the default
  int jobsPerServer = 0;  // 0: no limit
  int keepRuns = 0;       // 0: every run's trace and output
  int grace = 30;         // seconds between a SIGTERM to a child and the next
};

// Adds --targets, --jobs, --jobs-per-server, --fail-fast, --shard, --time-limit,
// --grace, --keep-runs and --output to `run`.
void addFleetOptions(CLI::App& run, FleetOptions& options);

// The whole command; `run` holds the options given for every target. Returns
// the exit code; raises UsageError for bad usage before anything runs.
int fleetCommand(const FleetOptions& fleet, const RunOptions& run);

// The default of --jobs: the processors this process may use.
int defaultJobs();

}  // namespace framework
