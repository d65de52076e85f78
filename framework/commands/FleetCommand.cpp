#include "framework/commands/FleetCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "framework/fleet/FleetRun.h"
#include "framework/inputs/InstallationSettings.h"
#include "platform/DynamicLibrary.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "platform/PathText.h"

namespace framework {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxJobs = 1024;

// Each child refuses to run without an installation type: say so once, before any starts,
// for the targets that get none from the options, the targets file or the settings file they use.
void requireInstallationTypes(const std::vector<Target>& targets, const SettingsOptions& options,
                              const InstallationSettings& common) {
  std::map<std::string, bool> typedIn{{options.settingsFile, common.installationType.value.has_value()}};
  std::vector<std::string> without;
  for (const auto& t : targets) {
    if (t.installationType) continue;
    SettingsOptions own = options;
    if (t.settingsFile) own.settingsFile = *t.settingsFile;  // replaces the common file in the child
    auto [it, fresh] = typedIn.try_emplace(own.settingsFile, true);
    if (fresh) {
      try {
        it->second = readInstallationSettings(own).installationType.value.has_value();
      } catch (const std::exception&) {
        // Another fault of that file: its target's own run names it.
      }
    }
    if (!it->second) without.push_back(t.name);
  }
  if (without.empty()) return;
  std::string names;
  for (std::size_t i = 0; i < without.size() && i < 10; ++i) names += (i ? ", " : "") + without[i];
  if (without.size() > 10) names += " and " + std::to_string(without.size() - 10) + " more";
  throw SettingsError("run needs the installation type, and " + std::to_string(without.size()) + " of " +
                      std::to_string(targets.size()) + " targets get none (" + names +
                      "): give --installation-type, $" + std::string(kInstallationTypeVariable) +
                      " or installation-type in the settings file or the targets file; it decides what build 1 "
                      "writes:\n" + InstallationSettings::choices());
}

}  // namespace

int defaultJobs() { return static_cast<int>(platform::usableProcessors()); }

void addFleetOptions(CLI::App& cmd, FleetOptions& o) {
  auto* targets = cmd.add_option("--targets", o.targetsFile, "update every database of this targets file");
  cmd.add_option("--jobs", o.jobs, "with --targets: how many run at once (default: one per processor)")
      ->check(CLI::Range(1, kMaxJobs))
      ->needs(targets);
  cmd.add_option("--jobs-per-server", o.jobsPerServer,
                 "with --targets: at most this many at once against one server (as the connection names it; "
                 "default: no limit)")
      ->check(CLI::Range(1, kMaxJobs))
      ->needs(targets);
  cmd.add_flag("--fail-fast", o.failFast, "with --targets: start no more targets after the first that fails")
      ->needs(targets);
  cmd.add_option("--shard", o.shard, "with --targets: run only the I-th of N parts of the targets (I/N)")
      ->needs(targets);
  cmd.add_option("--time-limit", o.timeLimit,
                 "with --targets: seconds a target may run before it is ended and shown as timed out (default " +
                     std::to_string(kDefaultTimeLimit) + ", 2 hours; 0: no limit)")
      ->check(CLI::Range(0, kMaxTimeLimit))
      ->needs(targets);
  cmd.add_option("--grace", o.grace,
                 "with --targets: seconds a target stopped at its time limit, or by this program's end, has to "
                 "stop before it is ended at once (default 30)")
      ->check(CLI::Range(0, 3600))
      ->needs(targets);
  cmd.add_option("--keep-runs", o.keepRuns,
                 "with --targets: keep the trace and output of this many runs per target, this one included, "
                 "and remove older ones (default: keep all)")
      ->check(CLI::Range(1, 100000))
      ->needs(targets);
  cmd.add_option("--output", o.outputDir,
                 "with --targets: folder of the summary and of each target's log, trace and output "
                 "(default: dbupdate-<targets file's name>)")
      ->needs(targets);
}

int fleetCommand(const FleetOptions& fleet, const RunOptions& run) {
  const ConnectionOptions& db = run.database;
  if (!db.connection.empty() || !db.dsn.empty())
    throw UsageError("--targets names the databases: give no --connection or --dsn beside it");
  if (run.from || run.forceFrom || run.resume)
    throw UsageError("--targets: give a database's from in its section of the targets file, not --from");
  if (!run.logFile.empty() || !run.traceFile.empty())
    throw UsageError("--targets: each target's log and trace go to its folder below --output; give no --log or --trace");
  // Settings for every target, checked before anything runs.
  const InstallationSettings common = readInstallationSettings(run.settings);

  const TargetsFile file = readTargetsFile(fleet.targetsFile);
  std::optional<Shard> shard;
  std::vector<Target> targets = file.targets;
  if (!fleet.shard.empty()) {
    shard = parseShard(fleet.shard);
    targets = targetsOfShard(file.targets, *shard);
  }
  const TargetPasswords passwords(targets);
  requireInstallationTypes(targets, run.settings, common);

  FleetRun::Setup setup;
  setup.program = platform::programFile();
  if (setup.program.empty()) throw UsageError("cannot find this program's own file");
  setup.common = run;
  setup.outputDir = fleet.outputDir.empty()
                        ? fs::path(u8"dbupdate-") += platform::pathFromUtf8(fleet.targetsFile).stem()
                        : platform::pathFromUtf8(fleet.outputDir);
  setup.jobs = fleet.jobs > 0 ? fleet.jobs : defaultJobs();
  setup.failFast = fleet.failFast;
  setup.timeLimit = fleet.timeLimit >= 0 ? fleet.timeLimit : kDefaultTimeLimit;
  setup.jobsPerServer = fleet.jobsPerServer;
  setup.keepRuns = fleet.keepRuns;
  setup.grace = fleet.grace;
  setup.shard = shard;
  setup.targetsFile = fleet.targetsFile;
  setup.targetsInFile = file.targets.size();
  std::set<std::string> keep;
  for (const auto& name : passwords.variables()) keep.insert(name);
  for (const auto& t : file.targets)
    if (!t.passwordVariable.empty()) keep.insert(t.passwordVariable);
  setup.keepFromChildren.assign(keep.begin(), keep.end());
  setup.terminal = platform::isTerminal(platform::kStandardOutput);
  if (setup.terminal) setup.width = platform::terminalColumns(platform::kStandardOutput).value_or(setup.width);

  if (targets.empty()) {
    std::cout << "Shard " << shard->text() << " of " << fleet.targetsFile << " holds no target (it has "
              << file.targets.size() << ")\n";
  }
  std::optional<FleetRun> fleetRun;
  try {
    fleetRun.emplace(setup, std::move(targets), passwords, std::cout);
  } catch (const OutputFolderHeld& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return exitcode::kHeld;
  }
  return fleetRun->run();
}

}  // namespace framework
