// FleetRun: the run behind `dbupdate run --targets FILE` (FleetCommand),
// many databases in one call.
//
//   dbupdate run --targets FILE [--jobs N] [--jobs-per-server N] [--time-limit S] [--grace S]
//                [--fail-fast] [--shard I/N] [--output DIR] [--keep-runs N]
//                [SETTINGS] [--target V] [--login-timeout S] [--query-timeout S]
//                [--component PATH | --use-registry]
//
// Each target (TargetsFile) is updated by a child process of its own, this
// program's `run` with the target's options, so that a crash or a hang of one
// cannot take the others down; at most N run at once. Each child writes its
// update log (appended), its trace and what it printed into DIR/<name>/; a
// rerun keeps the earlier trace and output as trace.1.jsonl, output.1.txt, ...
// (the highest number the latest), or only the latest N runs' (--keep-runs).
// Settings given on the command line apply to every target that does not set
// its own in the file. A child's password reaches it in its environment only
// (TargetPasswords).
//
// The table on standard output gets a row per target as it finishes, with the
// progress below (redrawn in place on a terminal); DIR/summary.json (or
// summary-I-of-N.json for a shard) holds the same and is rewritten (whole, by
// a rename) as targets start and end, so it is current even when this
// program is killed; it is flushed to disk at the start and the end. Each
// target's part of it is made once per change, and the writes are spaced by
// their cost (a few seconds apart at most with 100,000 targets), so that the
// run's own work per target stays the same for ten targets or a hundred
// thousand.
//
// A failing target does not stop the others; --fail-fast stops starting new
// ones after the first. --jobs-per-server N (the file's jobs-per-server)
// runs at most N at once against one server (serverOf), taking the targets
// of the others meanwhile. A target that runs past its time limit
// (--time-limit, the file's time-limit) is ended and shown as timed out,
// with where its database stands; the others go on. When outputs cannot be
// written (a full disk), what each update did still comes from its child
// (ChildReport) and is shown, and no more targets start. Every child ends
// with this program, however it ends (ParentWatch).
//
// The first SIGINT (Ctrl-C), SIGTERM or SIGHUP stops
// starting new targets and lets the running ones end; the second sends them
// SIGTERM, on which each stops at its next step (an update ended so stands at
// its last recorded build), and a third sends another, which ends them at once. The
// children run in process groups of their own, so a Ctrl-C on the terminal
// reaches this program only. The targets never started are named at the end.
//
// The output folder is locked while the run lasts: an unsharded run alone,
// shards of one count side by side, one run per shard; the children hold the
// lock with the parent, so a rerun after a killed parent waits for them.
// Folders are created owner-only (0700); one that exists must be the user's
// and writable by nobody else, and nothing below it may be a symbolic link.
//
// Running the same command again runs every target again: one that is up to
// date finds nothing to do ("up to date"), one that failed resumes at the
// failed build (its `from` is passed with --resume). Exit code 0 when every
// target is up to date, 1 when one is not (or never started), 2 for bad
// usage, a bad targets file or a password source that is not usable, before
// anything runs.
#pragma once

#include <deque>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/component/RunOptions.h"
#include "framework/fleet/FleetSummary.h"
#include "framework/fleet/TargetPasswords.h"
#include "framework/fleet/TargetsFile.h"
#include "platform/FileLock.h"
#include "platform/Process.h"

namespace framework {

// The arguments after the program for one target's child: "run" and its
// options, with its log and trace in `folder`. Never a password.
std::vector<std::string> childArguments(const Target& target, const RunOptions& common,
                                        const std::filesystem::path& folder);

// Another run (or a child of one that was killed) writes to the output
// folder; the run stops with exitcode::kHeld.
struct OutputFolderHeld : UsageError {
  using UsageError::UsageError;
};

// A target past its time limit gets SIGTERM, which stops its update at the
// next step; still there after this grace (a statement that waits for the
// server), another SIGTERM, which ends it at once, and SIGKILL after a few
// seconds more.
inline constexpr double kTimeLimitGraceSeconds = 30;
// The time limit of a fleet's target unless told otherwise.
inline constexpr int kDefaultTimeLimit = 2 * 3600;

class FleetRun {
 public:
  struct Setup {
    std::filesystem::path program;  // the dbupdate the children run
    RunOptions common;              // options for every target
    std::filesystem::path outputDir;
    int jobs = 1;
    bool failFast = false;
    int timeLimit = 0;  // seconds a target may run unless it sets its own; 0: no limit
    int keepRuns = 0;  // the runs whose trace and output a target's folder keeps, this one included; 0: all
    int jobsPerServer = 0;  // at most this many at once on one server unless its targets say fewer; 0: no limit
    double grace = kTimeLimitGraceSeconds;  // between the SIGTERM at the limit (or the parent's end) and the next
    std::optional<Shard> shard;
    std::string targetsFile;
    std::size_t targetsInFile = 0;
    std::vector<std::string> keepFromChildren;  // environment variables no child gets
    bool terminal = false;
    std::size_t width = 0;  // of the terminal; 0: rows are not cut
  };

  // Takes the output folder. Raises OutputFolderHeld while another run
  // writes to it, UsageError for a folder that is not the user's alone or an
  // input that lies where a target's output goes.
  FleetRun(Setup setup, std::vector<Target> targets, const TargetPasswords& passwords, std::ostream& out);
  ~FleetRun();
  FleetRun(const FleetRun&) = delete;
  FleetRun& operator=(const FleetRun&) = delete;

  // Runs every target; returns the exit code.
  int run();
  const FleetSummary& summary() const { return summary_; }
  std::filesystem::path summaryFile() const;

 private:
  struct Child;
  void lockFolder();
  void refuseInputsAsOutputs() const;
  void start(std::size_t index, std::vector<Child>& running);
  // The next target to start, in the file's order among the servers below their limit.
  std::optional<std::size_t> nextTarget();
  void offer(std::size_t server);
  void finish(Child& child, const platform::ExitStatus& status);
  void interrupt(int signal, std::vector<Child>& running);
  // Outputs cannot be written (a full disk): no more targets start.
  void stopForOutputs(const std::string& why);
  // Signals the targets past their limit; returns the seconds until the next one is due.
  double enforceTimeLimits(std::vector<Child>& running);
  void show(const std::string& row);
  std::string progressLine() const;
  // Writes the summary; `durable` waits until it is on disk.
  void save(bool durable);
  // After a target's result or numbers changed from `before`: its entry and the counts follow.
  void changed(std::size_t index, const std::string& before);

  Setup setup_;
  std::vector<Target> targets_;
  const TargetPasswords& passwords_;
  std::ostream& out_;
  FleetSummary summary_;
  FleetCounts counts_;              // of summary_.targets, kept as they change
  std::vector<std::string> entries_;  // each target's entry of the summary document
  std::vector<std::size_t> pending_;  // targets changed since their entry was made
  double lastSave_ = 0;
  double saveCost_ = 0;  // seconds the last write took
  FleetTable table_;
  std::vector<platform::FileLock> locks_;  // handed to every child
  struct Server {
    std::deque<std::size_t> waiting;  // targets not started, in order
    int running = 0;
    int limit = 0;  // 0: none
  };
  std::vector<Server> servers_;
  std::vector<std::size_t> serverOf_;  // per target
  std::set<std::pair<std::size_t, std::size_t>> ready_;  // (first waiting target, server) of servers below their limit
  int interrupts_ = 0;
  double startedAt_ = 0;
  double lastProgress_ = 0;
  bool progressShown_ = false;
  bool pipeBroken_ = false;  // standard output's reader went away
  bool dirty_ = false;  // the summary changed since it was written
  std::string summaryError_;
  bool outputsLost_ = false;  // a target's outputs are incomplete
};

}  // namespace framework
