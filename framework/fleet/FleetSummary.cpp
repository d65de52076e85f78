/*
 * Turns each child's run into a TargetResult, writes and reads the summary document, and formats
 * the table's rows. readChildOutcome reads a child's log lines (from an offset) or its report,
 * together with its exit status, and fills one TargetResult. targetEntryText renders one target's
 * entry already indented, so that summaryText can splice the kept entries under a freshly built
 * head without rendering every target again. writeSummaryText replaces the file whole through a
 * temporary and a rename. readSummaryFile and summaryFromJson read a summary back, checking every
 * number's range, and FleetTable lays out the header, rows, progress and totals in fixed columns.
 */
#include "framework/fleet/FleetSummary.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "automation/Text.h"
#include "framework/inputs/FileIO.h"
#include "framework/outputs/RunOutputs.h"
#include "platform/Environment.h"
#include "platform/FileRights.h"
#include "platform/PathText.h"

namespace framework {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// lastLine reads only this many bytes from the file's end, so a last line longer than that comes
// back without its start.
constexpr std::size_t kTailBytes = 4096;

// The numbers in a text, in order: "succeeded: 2 builds completed, 160 statements" -> 2, 160.
std::vector<std::uint64_t> numbersIn(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // Each run of digits becomes one number: "took 3.2 s, 5 builds" gives 3 and 5, because the
    // digits after a '.' are skipped below.
    std::uint64_t n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
      n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
    numbers.push_back(n);
    if (i < text.size() && text[i] == '.')  // "3.2 s": the fraction is no number of its own
      for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      }
  }
  return numbers;
}

// The last line with text of a file's last few KiB.
std::string lastLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  // tellg gives -1 when the position is unknown; the max makes that an empty tail. For a
  // 10,000-byte file, from is 5,904 and 4,096 bytes are read.
  const auto size = static_cast<std::uintmax_t>(std::max<std::streamoff>(0, in.tellg()));
  const std::uintmax_t from = size > kTailBytes ? size - kTailBytes : 0;
  in.seekg(static_cast<std::streamoff>(from));
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  std::string last;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    std::size_t end = tail.find('\n', pos);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(pos, end - pos);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Blank lines, and lines of only spaces or '\r', leave `last` as it was, so a trailing newline
    // does not yield an empty result.
    if (!line.empty()) last = line;
    pos = end + 1;
  }
  return last;
}

// Control characters out, so that a row stays one line.
std::string oneLine(std::string text) {
  // Bytes of 0x80 and above are kept, so UTF-8 text passes through unchanged.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

ordered_json optionalNumber(const std::optional<std::int32_t>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

// Exit codes 1 and any code not listed here give kFailed; for example, exit 4 gives kLocked.
const char* resultOfExitCode(int code) {
  switch (code) {
    case 0: return result::kUpdated;
    case 2: return result::kRefused;
    case 3: return result::kNoConnection;
    case 4: return result::kLocked;
    case 5: return result::kNoBackup;
    default: return result::kFailed;
  }
}

// Inverse of parseVersionText: 260224 is shown as "26.02.24".
std::string versionCell(const std::optional<std::int32_t>& v) {
  if (!v) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d.%d", *v / 10000, (*v / 100) % 100, *v % 100);
  return buf;
}

std::string padRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

// Both a run that applied builds and one that found nothing to do count as up to date in counts()
// and in the summary's verdict.
bool TargetResult::upToDate() const { return result == result::kUpdated || result == result::kUpToDate; }
bool TargetResult::finished() const { return result != result::kNotStarted && result != result::kRunning; }

// Each target lands in one of running, left or done, and each done one in upToDate or failed, so a
// killed or timed-out target counts as failed.
FleetCounts FleetSummary::counts() const {
  FleetCounts c;
  c.total = targets.size();
  for (const auto& t : targets) {
    if (t.result == result::kRunning) ++c.running;
    else if (t.result == result::kNotStarted) ++c.left;
    else {
      ++c.done;
      if (t.upToDate()) ++c.upToDate;
      else ++c.failed;
    }
  }
  return c;
}

// True for a summary without targets, since all_of holds on an empty range.
bool FleetSummary::upToDate() const {
  return std::all_of(targets.begin(), targets.end(), [](const TargetResult& t) { return t.upToDate(); });
}

// The trailing %c makes any extra text a fourth match, so "26.02.24x" and "26.02" are both
// rejected. Minor and build fit two decimal digits, and a major of at most 200000 keeps the result
// below INT32_MAX: "26.02.24" gives 260224.
std::optional<std::int32_t> parseVersionText(std::string_view text) {
  int major = 0, minor = 0, build = 0;
  char rest = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%d.%d.%d%c", &major, &minor, &build, &rest) != 3) return std::nullopt;
  if (major < 0 || major > 200000 || minor < 0 || minor > 99 || build < 0 || build > 99) return std::nullopt;
  return major * 10000 + minor * 100 + build;
}

// Reads the report when the child gave one, otherwise the log from logOffset; the log is appended
// to across runs, so the offset skips earlier runs. Lines have the form "…\tkind\ttext".
void readChildOutcome(TargetResult& t, const fs::path& log, std::uintmax_t logOffset, const fs::path& output,
                      const platform::ExitStatus& status, const std::string& report) {
  std::string closing, failure;
  int buildsStarted = 0;
  t.outputsLost.clear();
  std::ifstream file;
  std::istringstream reported(report);
  if (report.empty()) {
    file.open(log, std::ios::binary);
    if (file) file.seekg(static_cast<std::streamoff>(logOffset));
  }
  std::istream& in = report.empty() ? static_cast<std::istream&>(file) : reported;
  if (in) {
    for (std::string line; std::getline(in, line);) {
      const auto tab1 = line.find('\t');
      const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
      // Lines with fewer than two tabs carry no kind and are skipped.
      if (tab2 == std::string::npos) continue;
      const std::string_view kind = std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1);
      const std::string_view text = std::string_view(line).substr(tab2 + 1);
      if (text.starts_with("  ")) continue;  // a continuation line
      // Each status line announcing a build counts one started build; this is how a killed
      // update's progress is estimated.
      if (kind == "status" && automation::istartsWith(text, "Aktualisierung auf Build")) {
        ++buildsStarted;
      } else if (kind == "header" && text.starts_with("update: from ")) {
        // "update: from 26.02.22 (the version record) to 26.02.24, 2 builds, target 26.02.24"
        const auto fromEnd = text.find(' ', 13);
        t.from = parseVersionText(text.substr(13, fromEnd - 13));
        if (const auto at = text.rfind(", target "); at != std::string_view::npos)
          t.to = parseVersionText(text.substr(at + 9));
      } else if (kind == "failure" && failure.empty()) {
        failure = text;
      } else if (kind == "end") {
        closing = text;
      } else if (kind == "outputs" && t.outputsLost.empty()) {
        // Strips the 10-character "dbupdate: " prefix.
        t.outputsLost = text.starts_with("dbupdate: ") ? text.substr(10) : text;
      }
    }
  }
  // Cleared first so that nothing from an earlier call on the same TargetResult survives.
  t.failure.clear();
  t.exitCode.reset();
  t.signal.reset();
  if (status.signal) {
    t.signal = *status.signal;
    t.result = result::kKilled;
    const std::string name = platform::signalText(*t.signal);
    t.failure = "ended by signal " + std::to_string(*t.signal) + (name.empty() ? "" : " (" + name + ")");
    // Without a closing line the standing version is estimated: from 260222 with 3 builds started
    // gives 260224, "26.02.24", since the third build had not completed.
    if (closing.empty()) {
      t.failure += ", its log has no closing line";
      // Each build started before the last one was completed, and recorded as it completed.
      if (t.from)
        t.failure += "; the database stands at " + versionCell(*t.from + std::max(buildsStarted - 1, 0)) +
                     ", the last build its log shows completed";
    } else if (!failure.empty()) {
      t.failure += ": " + failure;
    }
  } else {
    // A status with neither a signal nor a code counts as exit -1, so as failed.
    t.exitCode = status.code.value_or(-1);
    t.result = resultOfExitCode(*t.exitCode);
    // The first failure line of the log is preferred; otherwise the last non-empty line of what
    // the child printed is used.
    if (*t.exitCode != 0) t.failure = failure.empty() ? lastLine(output) : failure;
  }
  if (!closing.empty()) {
    // Takes the numbers after the first ':': "succeeded: 2 builds completed, 160 statements, 0
    // warnings" gives builds 2, statements 160, warnings 0. Without a ':', find gives npos, npos +
    // 1 is 0, and the whole line is read.
    const auto n = numbersIn(closing.substr(closing.find(':') + 1));
    if (n.size() >= 3) {
      t.builds = static_cast<int>(n[0]);
      t.statements = n[1];
      t.warnings = static_cast<int>(n[2]);
    }
  } else if (buildsStarted > 1) {
    // No closing line (killed): each build started before the last one was completed.
    t.builds = buildsStarted - 1;
  }
  // Exit 1 with a "succeeded" closing line counts as updated, because the update itself worked and
  // only its outputs failed. Any earlier failure text is then dropped, and only the note on
  // outputs remains.
  if (!t.outputsLost.empty()) {
    // The update's own outcome; what could not be written is said beside it.
    if (t.exitCode == 1 && closing.starts_with("succeeded")) t.result = result::kUpdated;
    t.failure = (t.failure.empty() || t.result == result::kUpdated ? "" : t.failure + "; ") +
                "the outputs are incomplete: " + t.outputsLost;
  }
  // Runs after the promotion above, so a promoted run without builds also becomes up to date.
  if (t.result == result::kUpdated && t.builds == 0) t.result = result::kUpToDate;
  // The text is capped at 1000 bytes and then flattened to one line; a multi-byte character cut by
  // the cap is replaced when dumped.
  if (t.failure.size() > 1000) t.failure.resize(1000);
  t.failure = oneLine(t.failure);
}

// ordered_json keeps the keys in the order written here. Seconds are rounded to tenths and
// cpuSeconds to thousandths, and empty strings and absent values become null.
ordered_json toJson(const FleetSummary& s) {
  ordered_json targets = ordered_json::array();
  for (const auto& t : s.targets) {
    targets.push_back({
        {"name", t.name},
        {"result", t.result},
        {"from", optionalNumber(t.from)},
        {"to", optionalNumber(t.to)},
        {"builds", t.builds},
        {"statements", t.statements},
        {"warnings", t.warnings},
        {"seconds", std::round(t.seconds * 10) / 10},
        {"peakKiB", t.peakKiB},
        {"exitCode", t.exitCode ? ordered_json(*t.exitCode) : ordered_json(nullptr)},
        {"signal", t.signal ? ordered_json(*t.signal) : ordered_json(nullptr)},
        {"failure", t.failure.empty() ? ordered_json(nullptr) : ordered_json(t.failure)},
        {"started", t.started.empty() ? ordered_json(nullptr) : ordered_json(t.started)},
        {"ended", t.ended.empty() ? ordered_json(nullptr) : ordered_json(t.ended)},
        {"slot", t.slot ? ordered_json(*t.slot) : ordered_json(nullptr)},
        {"folder", t.folder},
    });
  }
  const FleetCounts c = s.counts();
  ordered_json doc;
  doc["targetsFile"] = s.targetsFile;
  doc["shard"] = s.shard ? ordered_json{{"index", s.shard->index}, {"count", s.shard->count}} : ordered_json(nullptr);
  doc["targetsInFile"] = s.targetsInFile;
  doc["jobs"] = s.jobs;
  doc["started"] = s.started;
  doc["finished"] = s.finished.empty() ? ordered_json(nullptr) : ordered_json(s.finished);
  doc["seconds"] = std::round(s.seconds * 10) / 10;
  doc["cpuSeconds"] = std::round(s.cpuSeconds * 1000) / 1000;
  doc["peakKiB"] = s.peakKiB;
  doc["stopped"] = s.stopped.empty() ? ordered_json(nullptr) : ordered_json(s.stopped);
  doc["upToDate"] = s.upToDate();
  doc["counts"] = {{"targets", c.total}, {"upToDate", c.upToDate}, {"failed", c.failed},
                   {"running", c.running}, {"notStarted", c.left}};
  doc["targets"] = std::move(targets);
  return doc;
}

// Goes through toJson so that an entry has exactly the fields and rounding of a full document.
ordered_json targetJson(const TargetResult& t) {
  FleetSummary one;
  one.targets.push_back(t);
  return toJson(one)["targets"][0];
}

namespace {

// Indent of 2. Invalid UTF-8, such as text from a child's output, is replaced instead of making
// dump throw.
std::string dumped(const ordered_json& doc) { return doc.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace

// Every line is indented by four, the depth of an element of "targets" in a document dumped with
// an indent of 2, so the entry can be spliced in as text.
std::string targetEntryText(const TargetResult& t) {
  std::string text = "    ";
  for (const char c : dumped(targetJson(t))) {
    text += c;
    if (c == '\n') text += "    ";
  }
  return text;
}

// The cost of the head does not grow with the number of targets: counts come from the caller, and
// the entries are kept strings.
std::string summaryText(const FleetSummary& s, const FleetCounts& counts, const std::vector<std::string>& entries) {
  FleetSummary top;  // the document's head: everything but the targets, whose counts are given
  top.targetsFile = s.targetsFile;
  top.shard = s.shard;
  top.targetsInFile = s.targetsInFile;
  top.jobs = s.jobs;
  top.started = s.started;
  top.finished = s.finished;
  top.seconds = s.seconds;
  top.cpuSeconds = s.cpuSeconds;
  top.peakKiB = s.peakKiB;
  top.stopped = s.stopped;
  ordered_json doc = toJson(top);
  // Same verdict as FleetSummary::upToDate: true only when every target is up to date, including
  // when there are none.
  doc["upToDate"] = counts.upToDate == counts.total;
  doc["counts"] = {{"targets", counts.total}, {"upToDate", counts.upToDate}, {"failed", counts.failed},
                   {"running", counts.running}, {"notStarted", counts.left}};
  std::string head = dumped(doc);
  // With no entries the head already holds "targets": [] and is complete.
  if (entries.empty()) return head + "\n";
  // The head ends in `"targets": []` and the closing brace.
  head.resize(head.rfind("[]"));
  // Reserves 2 bytes per entry for the ",\n" separators and 16 for the closing lines.
  std::size_t size = head.size() + 16;
  for (const auto& e : entries) size += e.size() + 2;
  std::string text;
  text.reserve(size);
  text += head;
  text += "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) text += ",\n";
    text += entries[i];
  }
  // Closes the array and the object at the indentation that dump would give.
  text += "\n  ]\n}\n";
  return text;
}

namespace {

// A number of a summary file, which may have been written by anyone: whole
// numbers within their range, durations finite and not negative.
struct SummaryNumbers {
  // Names the file in every error message.
  const std::string& where;

  std::int64_t whole(const json& value, const char* name, std::int64_t low, std::int64_t high) const {
    // An unsigned value above INT64_MAX is rejected before get<std::int64_t> can turn it negative.
    if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) ||
        value.get<std::int64_t>() < low || value.get<std::int64_t>() > high)
      throw UsageError(where + ": " + name + " is no whole number from " + std::to_string(low) + " to " +
                       std::to_string(high));
    return value.get<std::int64_t>();
  }
  double seconds(const json& value, const char* name) const {
    // NaN, infinities, negative values and values above 1e9 seconds are rejected.
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0 ||
        value.get<double>() > kMaxSeconds)
      throw UsageError(where + ": " + name + " is no number of seconds from 0 to " +
                       std::to_string(static_cast<long long>(kMaxSeconds)));
    return value.get<double>();
  }
  static constexpr double kMaxSeconds = 1e9;
};

bool knownResult(const std::string& text) {
  for (const char* known : {result::kUpdated, result::kUpToDate, result::kFailed, result::kRefused,
                            result::kNoConnection, result::kLocked, result::kNoBackup, result::kKilled, result::kTimedOut,
                            result::kRunning, result::kNotStarted})
    if (text == known) return true;
  return false;
}

}  // namespace

// A missing key (at) or a wrong type (get) raises a json::exception, which is turned into a
// UsageError naming the file.
FleetSummary summaryFromJson(const json& doc, const std::string& where) {
  try {
    const SummaryNumbers number{where};
    FleetSummary s;
    s.targetsFile = doc.at("targetsFile").get<std::string>();
    if (!doc.at("shard").is_null()) {
      // The count is read first so that it can bound the index: shard 3 of 2 is refused.
      const int count = static_cast<int>(number.whole(doc["shard"].at("count"), "shard.count", 1, 10000));
      s.shard = Shard{static_cast<int>(number.whole(doc["shard"].at("index"), "shard.index", 1, count)), count};
    }
    s.targetsInFile = static_cast<std::size_t>(number.whole(doc.at("targetsInFile"), "targetsInFile", 0, INT32_MAX));
    s.jobs = static_cast<int>(number.whole(doc.at("jobs"), "jobs", 0, INT32_MAX));
    s.started = doc.at("started").get<std::string>();
    s.finished = doc.at("finished").is_null() ? "" : doc["finished"].get<std::string>();
    s.seconds = number.seconds(doc.at("seconds"), "seconds");
    // cpuSeconds and peakKiB may be absent and then keep FleetSummary's defaults; every other
    // top-level key is required.
    if (doc.contains("cpuSeconds")) s.cpuSeconds = number.seconds(doc["cpuSeconds"], "cpuSeconds");
    if (doc.contains("peakKiB"))
      s.peakKiB = static_cast<std::uint64_t>(number.whole(doc["peakKiB"], "peakKiB", 0, INT64_MAX));
    s.stopped = doc.at("stopped").is_null() ? "" : doc["stopped"].get<std::string>();
    for (const auto& t : doc.at("targets")) {
      TargetResult r;
      r.name = t.at("name").get<std::string>();
      r.result = t.at("result").get<std::string>();
      if (!knownResult(r.result))
        throw UsageError(where + ": " + automation::quotedForMessage(r.result) + " is no result of a target");
      if (!t.at("from").is_null()) r.from = static_cast<std::int32_t>(number.whole(t["from"], "from", 0, INT32_MAX));
      if (!t.at("to").is_null()) r.to = static_cast<std::int32_t>(number.whole(t["to"], "to", 0, INT32_MAX));
      r.builds = static_cast<int>(number.whole(t.at("builds"), "builds", 0, 99));
      r.statements = static_cast<std::uint64_t>(number.whole(t.at("statements"), "statements", 0, INT64_MAX));
      r.warnings = static_cast<int>(number.whole(t.at("warnings"), "warnings", 0, INT32_MAX));
      r.seconds = number.seconds(t.at("seconds"), "seconds");
      if (t.contains("peakKiB"))
        r.peakKiB = static_cast<std::uint64_t>(number.whole(t["peakKiB"], "peakKiB", 0, INT64_MAX));
      if (!t.at("exitCode").is_null()) r.exitCode = static_cast<int>(number.whole(t["exitCode"], "exitCode", 0, 255));
      if (!t.at("signal").is_null()) r.signal = static_cast<int>(number.whole(t["signal"], "signal", 1, 64));
      r.failure = t.at("failure").is_null() ? "" : t["failure"].get<std::string>();
      r.started = t.at("started").is_null() ? "" : t["started"].get<std::string>();
      // Summaries of earlier versions have neither.
      if (t.contains("ended") && !t["ended"].is_null()) r.ended = t["ended"].get<std::string>();
      if (t.contains("slot") && !t["slot"].is_null())
        r.slot = static_cast<int>(number.whole(t["slot"], "slot", 1, INT32_MAX));
      r.folder = t.at("folder").get<std::string>();
      s.targets.push_back(std::move(r));
    }
    return s;
  } catch (const json::exception& e) {
    throw UsageError(where + ": no summary of dbupdate run --targets (" + e.what() + ")");
  }
}

// Shard 2 of 5 gives "summary-2-of-5.json", so that shards of one run do not overwrite each
// other's summary.
std::string summaryFileName(const std::optional<Shard>& shard) {
  if (!shard) return "summary.json";
  return "summary-" + std::to_string(shard->index) + "-of-" + std::to_string(shard->count) + ".json";
}

void writeSummaryFile(const fs::path& file, const FleetSummary& summary, bool durable) {
  writeSummaryText(file, dumped(toJson(summary)) + "\n", durable);
}

// The temporary lies in the file's own folder, so the rename replaces the file in one step and a
// reader sees either the old text or the new one. The process id keeps two processes from sharing
// one temporary.
void writeSummaryText(const fs::path& file, const std::string& text, bool durable) {
  // Hidden: a target's folder never starts with '.', so the two cannot meet.
  const fs::path temporary =
      file.parent_path() / ("." + platform::utf8Text(file.filename()) + ".tmp-" + std::to_string(platform::processId()));
  std::string error;
  // The durable path goes through OutputFile, whose close reports an error as a string. The other
  // path sets owner-only rights on the temporary itself.
  if (durable) {
    OutputFile out(temporary, OutputFile::Mode::Truncate);
    out.stream() << text;
    error = out.close();
  } else {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    platform::makeOwnerOnly(temporary);
    out << text;
    out.close();
    if (!out) error = platform::utf8Text(temporary) + ": " + std::strerror(errno);
  }
  std::error_code ec;
  // On a failed write the temporary is removed and the existing summary is left as it was.
  if (!error.empty()) {
    fs::remove(temporary, ec);
    throw FileError(error);
  }
  fs::rename(temporary, file, ec);
  if (ec) throw FileError(platform::utf8Text(file) + ": " + ec.message());
}

// Reads at most 256 MiB. A read error or text that is not JSON becomes a UsageError, the same as a
// malformed summary.
FleetSummary readSummaryFile(const fs::path& file) {
  std::string text;
  try {
    text = readWholeFile(file, 256u << 20);
  } catch (const FileError& e) {
    throw UsageError(e.what());
  }
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw UsageError(platform::utf8Text(file) + ": no JSON");
  return summaryFromJson(doc, platform::utf8Text(file));
}

// Below 100 s one decimal is shown ("42.3 s"), below an hour minutes and seconds (725 gives "12
// min 5 s"), and otherwise hours and minutes (7380 gives "2 h 3 min").
std::string durationText(double seconds) {
  char buf[48];
  if (seconds < 100) std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  else if (seconds < 3600) std::snprintf(buf, sizeof buf, "%d min %d s", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  else std::snprintf(buf, sizeof buf, "%d h %d min", static_cast<int>(seconds) / 3600, static_cast<int>(seconds) % 3600 / 60);
  return buf;
}

FleetTable::FleetTable(std::size_t nameWidth, std::size_t width) : nameWidth_(nameWidth), width_(width) {}

// At least 6, the width of the "target" heading. Names are measured escaped, the way row() prints
// them.
std::size_t FleetTable::nameWidthFor(const std::vector<TargetResult>& targets) {
  std::size_t width = 6;
  for (const auto& t : targets) width = std::max(width, automation::escapeControls(t.name).size());
  return width;
}

// A line as long as the width or longer is cut to width − 1 characters, and trailing spaces are
// dropped.
std::string FleetTable::cut(std::string line) const {
  if (width_ > 0 && line.size() >= width_) line.resize(width_ - 1);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The column widths match those in row(), so headings and values line up.
std::string FleetTable::header() const {
  return cut(padRight("target", nameWidth_) + "  " + padRight("from", 8) + "  " + padRight("to", 8) + "  builds  " +
             "statements  " + padRight("result", 13) + "  " + padLeft("time", 9) + "  failure");
}

// A target not yet finished shows "-" for builds, statements and time, since it has no numbers
// yet.
std::string FleetTable::row(const TargetResult& t) const {
  const bool ran = t.finished();
  // Names and failures may come from a summary file anyone wrote.
  return cut(padRight(automation::escapeControls(t.name), nameWidth_) + "  " + padRight(versionCell(t.from), 8) +
             "  " + padRight(versionCell(t.to), 8) + "  " + padLeft(ran ? std::to_string(t.builds) : "-", 6) +
             "  " + padLeft(ran ? std::to_string(t.statements) : "-", 10) + "  " + padRight(t.result, 13) + "  " +
             padLeft(ran ? durationText(t.seconds) : "-", 9) + "  " + automation::escapeControls(t.failure));
}

std::string FleetTable::progress(const FleetCounts& c, std::optional<double> secondsLeft) {
  std::string text = "done " + std::to_string(c.done) + " of " + std::to_string(c.total) + ", " +
                     std::to_string(c.failed) + " failed, " + std::to_string(c.running) + " running, " +
                     std::to_string(c.left) + " left";
  // The estimate is shown only while targets are running or left.
  if (secondsLeft && (c.running > 0 || c.left > 0)) text += ", about " + durationText(*secondsLeft) + " left";
  return text;
}

// Results are tallied in the order they are first seen and printed in the fixed order below,
// leaving out results with no targets. A run then reads, for instance, "…: 3 updated, 2 failed in
// 12.0 s; not every target is up to date".
std::string FleetTable::totals(const FleetSummary& s, const std::vector<std::string>& missingShards) {
  std::vector<std::pair<std::string, std::size_t>> byResult;
  for (const auto& t : s.targets) {
    auto it = std::find_if(byResult.begin(), byResult.end(), [&](const auto& p) { return p.first == t.result; });
    if (it == byResult.end()) byResult.emplace_back(t.result, 1);
    else ++it->second;
  }
  static const std::vector<std::string> order = {result::kUpdated, result::kUpToDate, result::kFailed,
                                                 result::kRefused, result::kNoConnection, result::kLocked,
                                                 result::kNoBackup, result::kKilled, result::kTimedOut, result::kRunning,
                                                 result::kNotStarted};
  std::string text = counted(s.targets.size(), "target", "targets") + ":";
  bool first = true;
  for (const auto& name : order)
    for (const auto& [result, n] : byResult)
      if (result == name) {
        text += (first ? " " : ", ") + std::to_string(n) + " " + result;
        first = false;
      }
  text += " in " + durationText(s.seconds);
  // When shards are missing no verdict on being up to date is given, since the summary lacks their
  // targets.
  if (!missingShards.empty()) {
    // The missing shards' targets are not in the summary at all: nothing is known of them.
    text += missingShards.size() == 1 ? "; shard " : "; shards ";
    for (std::size_t i = 0; i < missingShards.size(); ++i) text += (i ? ", " : "") + missingShards[i];
    text += (missingShards.size() == 1 ? " is" : " are") + std::string(" missing, so not every target is known");
    return text;
  }
  text += s.upToDate() ? "; every target is up to date" : "; not every target is up to date";
  return text;
}

}  // namespace framework
