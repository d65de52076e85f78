#include "framework/fleet/FleetRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

#include "framework/fleet/ChildReport.h"
#include "framework/fleet/ParentWatch.h"
#include "framework/inputs/FileIO.h"
#include "framework/inputs/InstallationSettings.h"
#include "framework/outputs/RunOutputs.h"
#include "framework/outputs/UpdateLog.h"
#include "platform/ChildPipe.h"
#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/OwnFolder.h"
#include "platform/SignalWait.h"
#include "platform/PathText.h"

namespace framework {

namespace fs = std::filesystem;

namespace {

// Between progress lines when standard output is no terminal.
constexpr double kPlainProgressSeconds = 10;
// Where a child holds the output folder's locks: after its standard streams.
constexpr int kFirstLockFd = 3;
// After the second SIGTERM at a time limit, SIGKILL (the grace at most).
constexpr double kKillAfterSeconds = 5;
// What a child's report may hold in all.
constexpr std::size_t kReportLimit = 65536;
// The longest wait for a signal between looks at the children.
constexpr double kWakeSeconds = 0.5;
// Between two writes of the summary at least its cost times this: writing it
// takes 2 % of the run's time at most however many targets it holds, and with
// 100,000 of them (a write of some 50 ms) it is still current within seconds.
constexpr double kSaveCostFactor = 50;

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string nowText() { return localTimeText(std::chrono::system_clock::now(), 'T', 3, true); }

void makeFolder(const fs::path& folder, bool top) {
  try {
    platform::makeOwnFolder(folder, top);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

// A target's files are regular files or not there yet; an earlier log is made owner-only.
void checkOutputFiles(const fs::path& folder) {
  try {
    for (const char* name : {"update.log", "trace.jsonl", "output.txt"}) platform::checkOwnFile(folder / name);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

// file.ext -> file.<k>.ext, k one above the highest there, so that a rerun
// keeps the earlier attempt's and the highest k is the latest. With
// `keepRuns` (> 0) only the latest keepRuns - 1 earlier ones stay beside the
// run about to start.
void keepEarlier(const fs::path& folder, const std::string& stem, const std::string& extension, int keepRuns) {
  std::vector<std::pair<unsigned long, fs::path>> earlier;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = platform::utf8Text(entry.path().filename());
    if (name.size() <= stem.size() + 1 + extension.size() || !name.starts_with(stem + ".") ||
        !name.ends_with(extension))
      continue;
    const std::string k = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
    if (k.size() > 9 || !std::all_of(k.begin(), k.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    earlier.emplace_back(std::stoul(k), entry.path());
  }
  std::sort(earlier.begin(), earlier.end());
  const fs::path current = folder / (stem + extension);
  if (fs::exists(current, ec)) {
    const unsigned long k = earlier.empty() ? 1 : earlier.back().first + 1;
    const fs::path to = folder / (stem + "." + std::to_string(k) + extension);
    fs::rename(current, to, ec);
    if (!ec) earlier.emplace_back(k, to);
  }
  if (keepRuns <= 0) return;
  const std::size_t keep = static_cast<std::size_t>(keepRuns - 1);
  for (std::size_t i = 0; i + keep < earlier.size(); ++i) fs::remove(earlier[i].second, ec);
}

void count(FleetCounts& c, const std::string& result, int by) {
  auto add = [by](std::size_t& n) { n = static_cast<std::size_t>(static_cast<long long>(n) + by); };
  if (result == result::kRunning) add(c.running);
  else if (result == result::kNotStarted) add(c.left);
  else {
    add(c.done);
    if (result == result::kUpdated || result == result::kUpToDate) add(c.upToDate);
    else add(c.failed);
  }
}

std::string namesOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i == 20) return text + " and " + std::to_string(names.size() - i) + " more";
    text += (i ? ", " : "") + names[i];
  }
  return text;
}

}  // namespace

std::vector<std::string> childArguments(const Target& t, const RunOptions& common, const fs::path& folder) {
  std::vector<std::string> args{"run"};
  auto add = [&](const char* option, const std::optional<std::string>& own, const std::optional<std::string>& all) {
    if (own) args.push_back(std::string(option) + "=" + *own);
    else if (all) args.push_back(std::string(option) + "=" + *all);
  };
  // "--option=value": a value starting with '-' stays a value.
  if (!t.connection.empty()) args.push_back("--connection=" + t.connection);
  else args.push_back("--dsn=" + t.dsn);
  add("--installation-type", t.installationType, common.settings.installationType);
  add("--documents", t.documents, common.settings.documents);
  add("--data-path", t.dataPath, common.settings.dataPath);
  add("--settings", t.settingsFile,
      common.settings.settingsFile.empty() ? std::nullopt : std::optional<std::string>(common.settings.settingsFile));
  if (t.from) {
    args.push_back("--from=" + std::to_string(*t.from));
    args.push_back("--resume");
  }
  if (common.target) args.push_back("--target=" + std::to_string(*common.target));
  args.push_back("--login-timeout=" + std::to_string(t.loginTimeout.value_or(common.database.loginTimeout)));
  if (const int query = t.queryTimeout.value_or(common.database.queryTimeout); query > 0)
    args.push_back("--query-timeout=" + std::to_string(query));
  if (t.backupMaxAge) args.push_back("--backup-max-age=" + std::to_string(*t.backupMaxAge));
  else if (common.settings.backupMaxAge) args.push_back("--backup-max-age=" + *common.settings.backupMaxAge);
  if (common.settings.noBackupCheck) args.push_back("--no-backup-check");
  if (!common.library.empty()) args.push_back("--component=" + common.library);
  if (common.useRegistry) args.push_back("--use-registry");
  args.push_back("--log=" + platform::utf8Text(folder / "update.log"));
  args.push_back("--trace=" + platform::utf8Text(folder / "trace.jsonl"));
  return args;
}

struct FleetRun::Child {
  std::size_t index = 0;
  platform::Process process;
  std::uintmax_t logOffset = 0;
  double startedAt = 0;
  int slot = 1;
  fs::path folder;
  int timeLimit = 0;  // seconds; 0: none
  int signalsSent = 0;  // at the time limit: SIGTERM, SIGTERM, SIGKILL
  platform::ChildPipe report;  // the reading end of its ChildReport
  std::string reported;
};

FleetRun::FleetRun(Setup setup, std::vector<Target> targets, const TargetPasswords& passwords, std::ostream& out)
    : setup_(std::move(setup)),
      targets_(std::move(targets)),
      passwords_(passwords),
      out_(out),
      table_(0, 0) {
  makeFolder(setup_.outputDir, true);
  lockFolder();
  refuseInputsAsOutputs();

  summary_.targetsFile = setup_.targetsFile;
  summary_.shard = setup_.shard;
  summary_.targetsInFile = setup_.targetsInFile;
  summary_.jobs = setup_.jobs;
  for (const auto& t : targets_) {
    TargetResult r;
    r.name = t.name;
    r.folder = t.name;
    summary_.targets.push_back(std::move(r));
  }
  std::map<std::string, std::size_t> serverIds;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const auto [it, fresh] = serverIds.try_emplace(serverOf(targets_[i]), servers_.size());
    if (fresh) servers_.push_back({{}, 0, setup_.jobsPerServer});
    Server& server = servers_[it->second];
    server.waiting.push_back(i);
    // Targets of one server that differ: the fewest they name.
    if (const auto own = targets_[i].jobsPerServer; own && *own > 0)
      server.limit = server.limit > 0 ? std::min(server.limit, *own) : *own;
    serverOf_.push_back(it->second);
  }
  for (std::size_t id = 0; id < servers_.size(); ++id) offer(id);
  counts_ = summary_.counts();
  entries_.reserve(summary_.targets.size());
  for (const auto& r : summary_.targets) entries_.push_back(targetEntryText(r));
  table_ = FleetTable(FleetTable::nameWidthFor(summary_.targets), setup_.width);
}

FleetRun::~FleetRun() = default;

// Runs into one folder would write over each other's files and rename each
// other's live traces. An unsharded run holds the folder alone; shards of
// one count share it, each shard once. The children inherit the locks: a
// target left running by a killed run still holds the folder.
void FleetRun::lockFolder() {
  const fs::path& dir = setup_.outputDir;
  const std::string held = "another dbupdate run --targets, or a target still running from one that was killed, "
                           "writes to " + platform::utf8Text(dir);
  const std::string after = "; run again once it has ended";
  using Mode = platform::FileLock::Mode;
  auto take = [&](const fs::path& file, Mode how, const std::string& what) {
    platform::FileLock lock;
    bool taken = false;
    try {
      taken = platform::FileLock::take(file, how, lock);
    } catch (const std::system_error& e) {
      throw UsageError(e.what());
    }
    if (!taken) throw OutputFolderHeld(held + what + after);
    locks_.push_back(std::move(lock));
  };
  take(dir / ".dbupdate-run.lock", setup_.shard ? Mode::Shared : Mode::Exclusive, "");
  if (setup_.shard) {
    const std::string own = ".shards-of-" + std::to_string(setup_.shard->count) + ".lock";
    take(dir / own, Mode::Shared, "");
    // Shards of another count overlap these targets.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = platform::utf8Text(entry.path().filename());
      if (name == own || !name.starts_with(".shards-of-") || !name.ends_with(".lock")) continue;
      if (platform::FileLock::heldElsewhere(entry.path()))
        throw OutputFolderHeld(held + " with another --shard count" + after);
    }
  }
  take(dir / ("." + summaryFileName(setup_.shard) + ".lock"), Mode::Exclusive,
       setup_.shard ? " for shard " + setup_.shard->text() : "");
}

// An input lying where an output goes would be appended to or renamed.
void FleetRun::refuseInputsAsOutputs() const {
  std::map<std::string, std::string> inputs;
  auto input = [&](const std::string& what, const std::string& path) {
    if (const auto file = platform::identifyFile(platform::pathFromUtf8(path)); file && file->regular)
      inputs.emplace(file->key, what + " " + path);
  };
  input("the targets file", setup_.targetsFile);
  input("the settings file", setup_.common.settings.settingsFile);
  for (const auto& t : targets_) {
    input("the password file", t.passwordFile);
    if (t.settingsFile) input("the settings file", *t.settingsFile);
  }
  auto output = [&](const fs::path& file) {
    const auto identity = platform::identifyFile(file);
    if (!identity) return;
    if (const auto it = inputs.find(identity->key); it != inputs.end())
      throw UsageError(platform::utf8Text(file) + " is " + it->second + ": an input must not lie where an output goes; move it");
  };
  output(summaryFile());
  for (const auto& t : targets_)
    for (const char* name : {"update.log", "trace.jsonl", "output.txt"}) output(setup_.outputDir / t.name / name);
}

fs::path FleetRun::summaryFile() const { return setup_.outputDir / summaryFileName(setup_.shard); }

void FleetRun::offer(std::size_t id) {
  const Server& server = servers_[id];
  if (!server.waiting.empty() && (server.limit <= 0 || server.running < server.limit))
    ready_.emplace(server.waiting.front(), id);
}

std::optional<std::size_t> FleetRun::nextTarget() {
  if (ready_.empty()) return std::nullopt;
  const auto [index, id] = *ready_.begin();
  ready_.erase(ready_.begin());
  servers_[id].waiting.pop_front();
  return index;
}

void FleetRun::changed(std::size_t index, const std::string& before) {
  const TargetResult& r = summary_.targets[index];
  count(counts_, before, -1);
  count(counts_, r.result, +1);
  // Its entry is made when the summary is written next, with whatever else was set on the way.
  pending_.push_back(index);
  dirty_ = true;
}

void FleetRun::save(bool durable) {
  const double now = monotonicSeconds();
  summary_.seconds = now - startedAt_;
  const platform::OwnUsage usage = platform::ownUsage();
  summary_.cpuSeconds = usage.cpuSeconds;
  summary_.peakKiB = usage.peakKiB;
  dirty_ = false;
  lastSave_ = now;
  for (const std::size_t index : pending_) entries_[index] = targetEntryText(summary_.targets[index]);
  pending_.clear();
  try {
    writeSummaryText(summaryFile(), summaryText(summary_, counts_, entries_), durable);
    // A durable write waits for the disk, which the others do not.
    if (!durable) saveCost_ = monotonicSeconds() - now;
  } catch (const FileError& e) {
    // The children go on; the run ends with exit 1 and says so once.
    if (summaryError_.empty()) stopForOutputs(std::string("the summary cannot be written: ") + e.what());
    summaryError_ = e.what();
  }
}

std::string FleetRun::progressLine() const {
  const FleetCounts& c = counts_;
  std::optional<double> left;
  const double elapsed = monotonicSeconds() - startedAt_;
  if (c.done > 0 && elapsed > 0) {
    // Targets finish at the rate seen so far; a running one is half done on average.
    const double rate = static_cast<double>(c.done) / elapsed;
    left = (static_cast<double>(c.left) + 0.5 * static_cast<double>(c.running)) / rate;
  }
  return FleetTable::progress(c, left);
}

void FleetRun::show(const std::string& line) {
  if (setup_.terminal) {
    out_ << "\r\033[K" << line << "\n" << progressLine() << std::flush;
    progressShown_ = true;
  } else {
    out_ << line << "\n" << std::flush;
  }
}

void FleetRun::start(std::size_t index, std::vector<Child>& running) {
  const Target& t = targets_[index];
  TargetResult& r = summary_.targets[index];
  Child child;
  child.index = index;
  child.folder = setup_.outputDir / t.name;
  r.started = nowText();
  const auto refuse = [&](const UsageError& e) {
    r.result = result::kRefused;
    r.failure = e.what();
    r.ended = nowText();
    changed(index, result::kNotStarted);
    show(table_.row(r));
  };
  try {
    makeFolder(child.folder, false);
    checkOutputFiles(child.folder);
  } catch (const UsageError& e) {
    refuse(e);
    return;
  }
  keepEarlier(child.folder, "trace", ".jsonl", setup_.keepRuns);
  keepEarlier(child.folder, "output", ".txt", setup_.keepRuns);
  std::error_code ec;
  const auto logSize = fs::file_size(child.folder / "update.log", ec);
  child.logOffset = ec ? 0 : logSize;

  std::string password;
  try {
    password = passwords_.passwordOf(t);
  } catch (const UsageError& e) {
    refuse(e);
    return;
  }

  const std::vector<std::string> args = childArguments(t, setup_.common, child.folder);
  const std::string program = platform::utf8Text(setup_.program);
  platform::ChildSpec spec;
  spec.program = setup_.program;
  spec.arguments = args;
  for (std::string& entry : platform::environmentEntries()) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    // This run's own parent and report are set below, never inherited.
    if (name == kFleetParentVariable || name == kFleetReportVariable) continue;
    if (std::find(setup_.keepFromChildren.begin(), setup_.keepFromChildren.end(), name) ==
        setup_.keepFromChildren.end())
      spec.environment.push_back(std::move(entry));
  }
  if (!password.empty()) spec.environment.push_back(std::string(kPasswordVariable) + "=" + password);
  std::fill(password.begin(), password.end(), '\0');
  // The child ends with this process (ParentWatch).
  spec.environment.push_back(std::string(kFleetParentVariable) + "=" + std::to_string(platform::processId()) + ":" +
                             std::to_string(static_cast<int>(std::ceil(setup_.grace))));
  // Its report comes through a pipe, which needs no disk.
  child.report = platform::ChildPipe::open();
  if (child.report.valid())
    spec.environment.push_back(std::string(kFleetReportVariable) + "=" +
                               child.report.inheritInto(spec, kFirstLockFd + static_cast<int>(locks_.size())));
  spec.output = child.folder / "output.txt";
  for (std::size_t i = 0; i < locks_.size(); ++i) locks_[i].inheritInto(spec, kFirstLockFd + static_cast<int>(i));
  std::string error;
  try {
    child.process = platform::Process::start(spec);
  } catch (const std::system_error& e) {
    error = e.code().message();
  }
  child.report.closeWritingEnd();
  for (auto& e : spec.environment) std::fill(e.begin(), e.end(), '\0');

  if (!error.empty()) {
    r.result = result::kFailed;
    r.failure = "cannot start " + program + ": " + error;
    r.ended = nowText();
    changed(index, result::kNotStarted);
    show(table_.row(r));
    return;
  }
  child.startedAt = monotonicSeconds();
  // The lowest slot no running child holds (one pass): the report's timeline draws a lane per slot.
  std::vector<bool> held(running.size() + 2);
  for (const Child& c : running) held[std::min(static_cast<std::size_t>(c.slot), held.size() - 1)] = true;
  while (held[static_cast<std::size_t>(child.slot)]) ++child.slot;
  r.slot = child.slot;
  child.timeLimit = t.timeLimit.value_or(setup_.timeLimit);
  r.result = result::kRunning;
  running.push_back(std::move(child));
  changed(index, result::kNotStarted);
}

void FleetRun::finish(Child& child, const platform::ExitStatus& status) {
  TargetResult& r = summary_.targets[child.index];
  child.report.drain(child.reported, kReportLimit);
  child.report = platform::ChildPipe();
  readChildOutcome(r, child.folder / "update.log", child.logOffset, child.folder / "output.txt", status,
                   child.reported);
  r.seconds = monotonicSeconds() - child.startedAt;
  r.ended = nowText();
  if (child.signalsSent > 0) {
    r.result = result::kTimedOut;
    r.failure = "time limit of " + durationText(child.timeLimit) + " reached; " + r.failure;
  }
  changed(child.index, result::kRunning);
  show(table_.row(r));
  if (!r.outputsLost.empty()) {
    outputsLost_ = true;
    stopForOutputs(r.name + "'s outputs could not all be written (" + r.outputsLost + ")");
  }
  if (setup_.failFast && !r.upToDate() && summary_.stopped.empty()) {
    summary_.stopped = "--fail-fast";
    const FleetCounts& c = counts_;
    show("--fail-fast: " + r.name + " is not up to date; " + std::to_string(c.left) + " more targets are not started" +
         (c.running ? ", the " + std::to_string(c.running) + " running end first" : ""));
  }
}

void FleetRun::stopForOutputs(const std::string& why) {
  const bool first = summary_.stopped.empty();
  if (first) summary_.stopped = "outputs cannot be written";
  std::string what = "dbupdate: " + why;
  if (first && counts_.left > 0) {
    what += "; no more targets start (" + std::to_string(counts_.left) + " left)";
    if (counts_.running > 0) what += ", the " + std::to_string(counts_.running) + " running end as they would";
  }
  show(what);
  dirty_ = true;
}

void FleetRun::interrupt(int signal, std::vector<Child>& running) {
  ++interrupts_;
  if (interrupts_ == 1) {
    if (summary_.stopped.empty()) summary_.stopped = "interrupted";
    const FleetCounts& c = counts_;
    show(platform::SignalWait::name(signal) + ": no more targets start (" + std::to_string(c.left) + " left); the " +
         std::to_string(c.running) + " running end as they would. Again to end them now.");
    dirty_ = true;
  } else {
    // A child stops at its next step on the first SIGTERM and ends at once on the second.
    for (Child& child : running) child.process.requestStop();
    if (interrupts_ == 2)
      show(platform::SignalWait::name(signal) + " again: the " + std::to_string(running.size()) +
           " running targets stop at their next step (" + platform::SignalWait::stopRequestName() + "); each stands at its last recorded build and resumes "
           "there next time. Again to end them at once.");
    else
      show(platform::SignalWait::name(signal) + " again: the " + std::to_string(running.size()) + " running targets are ended at once");
  }
}

double FleetRun::enforceTimeLimits(std::vector<Child>& running) {
  const double now = monotonicSeconds();
  double next = kWakeSeconds;
  for (Child& child : running) {
    if (child.timeLimit <= 0) continue;
    const double due[] = {child.startedAt + child.timeLimit, child.startedAt + child.timeLimit + setup_.grace,
                          child.startedAt + child.timeLimit + setup_.grace +
                              std::min(setup_.grace, kKillAfterSeconds)};
    while (child.signalsSent < 3 && now >= due[child.signalsSent]) {
      const int sent = child.signalsSent++;
      if (sent < 2) child.process.requestStop();
      else child.process.end();
      if (sent == 0)
        show(targets_[child.index].name + ": time limit of " + durationText(child.timeLimit) +
             " reached: " + platform::SignalWait::stopRequestName() + ", it stops at its next step");
    }
    if (child.signalsSent < 3) next = std::min(next, due[child.signalsSent] - now);
  }
  return std::max(next, 0.001);
}

int FleetRun::run() {
  platform::SignalWait signals;

  startedAt_ = monotonicSeconds();
  lastProgress_ = startedAt_;
  summary_.started = nowText();
  save(true);
  const std::size_t n = targets_.size();
  out_ << "Updating " << counted(n, "target", "targets");
  if (setup_.shard)
    out_ << " (shard " << setup_.shard->text() << " of the " << setup_.targetsInFile << " in " << setup_.targetsFile
         << ")";
  out_ << ", at most " << setup_.jobs << " at once; each one's log, trace and output in "
       << platform::utf8Text(setup_.outputDir / "<target>") << "/\n"
       << table_.header() << "\n"
       << std::flush;

  std::vector<Child> running;
  for (;;) {
    while (summary_.stopped.empty() && running.size() < static_cast<std::size_t>(setup_.jobs)) {
      const auto index = nextTarget();
      if (!index) break;
      const std::size_t before = running.size();
      start(*index, running);
      if (running.size() > before) ++servers_[serverOf_[*index]].running;
      offer(serverOf_[*index]);
    }
    // After the free slots are filled: the children do not wait for it.
    if (dirty_ && monotonicSeconds() - lastSave_ >= kSaveCostFactor * saveCost_) save(false);
    if (running.empty()) break;
    const double waitSeconds = enforceTimeLimits(running);
    const platform::SignalWait::Woken woken = signals.wait(waitSeconds);
    if (woken.pipeBroken) pipeBroken_ = true;
    if (woken.stop) interrupt(woken.signal, running);
    // Every write to a gone reader raises it again: it counts once, as a single SIGTERM.
    else if (woken.pipeBroken && interrupts_ == 0) interrupt(woken.signal, running);
    for (auto it = running.begin(); it != running.end();) {
      if (const auto status = it->process.poll()) {
        summary_.targets[it->index].peakKiB = status->peakKiB;
        finish(*it, *status);
        const std::size_t id = serverOf_[it->index];
        Server& server = servers_[id];
        // Below its limit again: its next target may start (one below it is offered already).
        const bool wasFull = server.limit > 0 && server.running == server.limit;
        --server.running;
        if (wasFull) offer(id);
        it = running.erase(it);
      } else {
        it->report.drain(it->reported, kReportLimit);
        ++it;
      }
    }
    const double now = monotonicSeconds();
    if (setup_.terminal) {
      out_ << "\r\033[K" << progressLine() << std::flush;
      progressShown_ = true;
    } else if (now - lastProgress_ >= kPlainProgressSeconds && !running.empty()) {
      out_ << "progress: " << progressLine() << "\n" << std::flush;
      lastProgress_ = now;
    }
  }
  if (progressShown_) out_ << "\r\033[K";

  summary_.finished = nowText();
  save(true);
  std::vector<std::string> never;
  for (const auto& r : summary_.targets)
    if (r.result == result::kNotStarted) never.push_back(r.name);
  out_ << FleetTable::totals(summary_) << "\n";
  if (!never.empty())
    out_ << "Never started (" << (summary_.stopped.empty() ? "stopped" : summary_.stopped)
         << "), run the same command again for them: " << namesOf(never) << "\n";
  out_ << "Summary: " << platform::utf8Text(summaryFile()) << "\n" << std::flush;
  if (!summaryError_.empty()) std::cerr << "dbupdate: the summary is not complete: " << summaryError_ << "\n";
  // A reader gone now or before: later writes (and the flush at exit) must not end the process by SIGPIPE
  // once the mask is restored.
  if (signals.pipeBrokenSince()) pipeBroken_ = true;
  if (pipeBroken_) platform::SignalWait::ignoreBrokenPipe();
  return counts_.upToDate == counts_.total && summaryError_.empty() && !outputsLost_ ? exitcode::kOk
                                                                                   : exitcode::kUpdateFailed;
}

}  // namespace framework
