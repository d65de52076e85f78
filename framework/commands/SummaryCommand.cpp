/*
 * Merges the summary files that the shards of a targets run wrote into one fleet summary, then
 * prints it as a table or as one JSON document, and can also write it as an HTML page.
 * summaryFiles turns each input into a list of files. mergeSummaries reads each file once and
 * folds its totals into the merged summary. It keys targets by lower-cased name, so a target seen
 * twice is replaced only by the copy from a summary that started later. instantOf and startedAfter
 * compare time stamps as instants, so zone offsets and fractions count. summaryCommand merges
 * first, then writes the page, then prints, and takes its exit code from up-to-dateness and shard
 * completeness.
 */
#include "framework/commands/SummaryCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <map>
#include <regex>
#include <set>

#include "automation/Text.h"
#include "framework/ExitCodes.h"
#include "framework/commands/SummaryHtml.h"
#include "platform/PathText.h"

namespace framework {

namespace fs = std::filesystem;

namespace {

bool isSummaryName(const std::string& name) {
  // The whole name must match: "summary.json" or "summary-2-of-4.json" pass, while
  // "summary-2.json" and "old-summary.json" do not.
  static const std::regex pattern(R"(summary(-[0-9]+-of-[0-9]+)?\.json)");
  return std::regex_match(name, pattern);
}

// A path that is not a folder is taken as one file, with no check on its name, so a renamed
// summary can still be given directly. A folder yields only its matching regular files, sorted so
// that the merge order does not depend on the order of the listing.
std::vector<fs::path> summaryFiles(const std::string& input) {
  std::error_code ec;
  const fs::path path = platform::pathFromUtf8(input);
  if (!fs::is_directory(path, ec)) {
    if (!fs::exists(path, ec)) throw UsageError(input + ": no such file or folder");
    return {path};
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(path, ec))
    if (entry.is_regular_file(ec) && isSummaryName(platform::utf8Text(entry.path().filename()))) files.push_back(entry.path());
  // An error left in ec by the loop's filesystem calls ends the command as bad usage, naming the
  // input.
  if (ec) throw UsageError(input + ": " + ec.message());
  if (files.empty())
    throw UsageError(input + ": no summary.json or summary-I-of-N.json in this folder (the --output folder of "
                     "dbupdate run --targets)");
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Shards may run in different time zones, and a rerun may start within the
// second of the run before it.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> instantOf(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n stores how many characters the six fields used without counting as a conversion. For
  // "2026-02-14T10:10:23.418+01:00", used is 19 and the rest is ".418+01:00".
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // year_month_day::ok rejects dates such as month 13 or 2026-02-30.
  if (!day.ok()) return std::nullopt;
  std::chrono::milliseconds ms = std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s);
  std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(used));
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    // Fraction digits weigh 100, 10 and 1 ms. After the third digit the scale is 0, so further
    // digits are consumed but add nothing: ".4" gives 400 ms, and both ".418" and ".4187" give 418
    // ms.
    int scale = 100;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      ms += std::chrono::milliseconds((rest.front() - '0') * scale);
      scale /= 10;
      rest.remove_prefix(1);
    }
  }
  int oh = 0, om = 0;
  // The rest must be exactly "+HH:MM" or "-HH:MM". Subtracting the offset turns local time into
  // UTC: 10:10:23.418+01:00 becomes 09:10:23.418 UTC, and for "-05:00" the negated offset adds
  // five hours.
  if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') &&
      std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) == 2) {
    const auto offset = std::chrono::hours(oh) + std::chrono::minutes(om);
    ms -= rest[0] == '+' ? offset : -offset;
  } else if (!rest.empty() && rest != "Z") {
    return std::nullopt;
  }
  return std::chrono::sys_days(day) + ms;
}

namespace {

// Whether a started after b; as text where either is no time stamp.
bool startedAfter(const std::string& a, const std::string& b) {
  const auto x = instantOf(a), y = instantOf(b);
  // When either side does not parse, the strings are compared as text. That agrees with the order
  // in time only for stamps of the same format and offset.
  return x && y ? *x > *y : a > b;
}

}  // namespace

CLI::App* addSummaryCommand(CLI::App& app, SummaryOptions& o) {
  auto* cmd = app.add_subcommand("summary", "merge the summaries of dbupdate run --targets (of its shards) into one");
  cmd->add_option("inputs", o.inputs, "output folders of run --targets, or summary files")->required();
  cmd->add_flag("--json", o.json, "print one summary document");
  cmd->add_option("--html", o.html, "also write the summary as one HTML page to this file, for a browser");
  return cmd;
}

// Each target keeps the copy from the summary that started latest. A tie or two unparsable stamps
// that compare equal keep the copy read first, because only a strictly later start replaces it.
MergedSummary mergeSummaries(const std::vector<std::string>& inputs) {
  MergedSummary merged;
  struct Taken {
    std::string started;  // of the summary it came from
    std::string source;
  };
  // Keys are folded by toLowerAscii, so "Sales" and "SALES" count as one target.
  std::map<std::string, std::size_t> byName;  // folded name -> index in merged.summary.targets
  std::vector<Taken> taken;
  // After the loop, every index from 1 to N that is absent from a count's set is reported as
  // missing.
  std::map<int, std::set<int>> shards;  // count -> indices seen
  std::set<std::string> targetsFiles;
  FleetSummary& all = merged.summary;
  for (const auto& input : inputs) {
    for (const auto& file : summaryFiles(input)) {
      // A file given twice, for example through its folder and by its own path, is read only once;
      // paths are compared as text.
      if (std::find(merged.sources.begin(), merged.sources.end(), platform::utf8Text(file)) != merged.sources.end()) continue;
      const FleetSummary s = readSummaryFile(file);
      merged.sources.push_back(platform::utf8Text(file));
      merged.sourceShards.push_back(s.shard);
      if (s.shard) shards[s.shard->count].insert(s.shard->index);
      // Only the file name is kept, so shards that ran from copies of one targets file in
      // different folders agree.
      targetsFiles.insert(platform::utf8Text(platform::pathFromUtf8(s.targetsFile).filename()));
      // Jobs and CPU seconds add up across summaries, while the file's target count, wall seconds
      // and peak memory take the largest value reported.
      all.targetsInFile = std::max(all.targetsInFile, s.targetsInFile);
      all.jobs += s.jobs;
      // The merged start is the earliest start: the first summary sets it, and a later summary
      // replaces it only when that summary started earlier.
      if (all.started.empty() || startedAfter(all.started, s.started)) all.started = s.started;
      // "-" marks that some summary has no finish, so the run was still going. Once set it sticks
      // and is cleared after the loop. Otherwise the merged finish is the latest finish.
      if (s.finished.empty() || all.finished == "-") all.finished = "-";
      else if (all.finished.empty() || startedAfter(s.finished, all.finished)) all.finished = s.finished;
      all.seconds = std::max(all.seconds, s.seconds);
      all.cpuSeconds += s.cpuSeconds;
      all.peakKiB = std::max(all.peakKiB, s.peakKiB);
      // Each stop reason is added once, joined by ", ". A reason already contained in the joined
      // text is not added again.
      if (!s.stopped.empty() && all.stopped.find(s.stopped) == std::string::npos)
        all.stopped += (all.stopped.empty() ? "" : ", ") + s.stopped;
      for (const auto& t : s.targets) {
        const std::string key = automation::toLowerAscii(t.name);
        auto it = byName.find(key);
        if (it == byName.end()) {
          byName[key] = all.targets.size();
          all.targets.push_back(t);
          taken.push_back({s.started, platform::utf8Text(file)});
          continue;
        }
        Taken& before = taken[it->second];
        // A note is recorded for every duplicate, whichever copy wins. The winner's start and file
        // replace the record, so a third copy is compared against the newest one.
        const bool later = startedAfter(s.started, before.started);
        merged.notes.push_back(t.name + " is in " + before.source + " and " + platform::utf8Text(file) + "; taken from " +
                               (later ? platform::utf8Text(file) : before.source) + ", which started later");
        if (later) {
          all.targets[it->second] = t;
          before = {s.started, platform::utf8Text(file)};
        }
      }
    }
  }
  if (all.finished == "-") all.finished.clear();
  // The targets file is named only when every summary agrees on it; an empty name means several.
  all.targetsFile = targetsFiles.size() == 1 ? *targetsFiles.begin() : "";
  if (targetsFiles.size() > 1) {
    std::string names;
    for (const auto& n : targetsFiles) names += (names.empty() ? "" : ", ") + n;
    merged.notes.push_back("the summaries come from different targets files: " + names);
  }
  // For example, reading shards 1/4 and 3/4 reports "2/4" and "4/4". Summaries without a shard add
  // nothing here.
  for (const auto& [count, seen] : shards)
    for (int i = 1; i <= count; ++i)
      if (!seen.count(i)) merged.missingShards.push_back(std::to_string(i) + "/" + std::to_string(count));
  // taken stays in merge order while targets are re-sorted by name (case-sensitive, byte order).
  // So each target's source is found again by looking up its folded name in byName.
  std::sort(all.targets.begin(), all.targets.end(),
            [](const TargetResult& a, const TargetResult& b) { return a.name < b.name; });
  std::map<std::string, std::size_t> sourceIndex;
  for (std::size_t i = 0; i < merged.sources.size(); ++i) sourceIndex.emplace(merged.sources[i], i);
  for (const auto& t : all.targets)
    merged.sourceOf.push_back(sourceIndex.at(taken[byName.at(automation::toLowerAscii(t.name))].source));
  return merged;
}

// The page is written before anything is printed, so an error writing it raises before any output.
int summaryCommand(const SummaryOptions& o) {
  const MergedSummary merged = mergeSummaries(o.inputs);
  const FleetSummary& s = merged.summary;
  if (!o.html.empty()) writeSummaryHtml(platform::pathFromUtf8(o.html), merged);
  if (o.json) {
    nlohmann::ordered_json doc = toJson(s);
    // A missing shard makes upToDate false even when every target that was read is up to date.
    doc["upToDate"] = s.upToDate() && merged.complete();
    doc["sources"] = merged.sources;
    doc["missingShards"] = merged.missingShards;
    doc["notes"] = merged.notes;
    // Invalid UTF-8 coming from the summaries is replaced instead of making dump throw.
    std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    const FleetTable table(FleetTable::nameWidthFor(s.targets), 0);
    std::cout << table.header() << "\n";
    for (const auto& t : s.targets) std::cout << table.row(t) << "\n";
    std::cout << FleetTable::totals(s, merged.missingShards) << "\n";
    std::cout << "Merged " << merged.sources.size() << (merged.sources.size() == 1 ? " summary" : " summaries");
    if (!merged.missingShards.empty()) {
      std::cout << "; missing shards:";
      for (const auto& m : merged.missingShards) std::cout << " " << m;
    }
    std::cout << "\n";
    // Notes carry target names and file paths taken from the files, so control characters are
    // escaped before printing.
    for (const auto& note : merged.notes) std::cout << "Note: " << automation::escapeControls(note) << "\n";
    if (!o.html.empty()) std::cout << "Report: " << o.html << "\n";
  }
  std::cout.flush();
  // A failed write to standard output, such as a closed pipe, yields exit code 1 even when every
  // target is up to date.
  if (!std::cout) return exitcode::kUpdateFailed;
  return s.upToDate() && merged.complete() ? exitcode::kOk : exitcode::kUpdateFailed;
}

}  // namespace framework
