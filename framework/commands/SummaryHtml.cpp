/*
 * Renders a merged summary as one self-contained HTML page with four parts. A header shows the
 * totals, counts per result and facts. A table lists the targets that are not up to date, with
 * their logs. An SVG timeline shows each target in its job slot, and a sortable table lists every
 * target. Page appends these parts to one string in that order, sharing one zone offset and one
 * worst-first order of targets. Every text taken from the summary passes through htmlEscaped. The
 * style and script carry a fresh random nonce that the page's Content-Security-Policy names.
 * writeSummaryHtml checks the page's file against the summaries read before opening it for
 * truncation.
 */
#include "framework/commands/SummaryHtml.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>

#include "automation/Text.h"
#include "framework/inputs/FileIO.h"
#include "framework/outputs/RunOutputs.h"
#include "platform/PathText.h"

namespace framework {

namespace fs = std::filesystem;
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

std::string htmlEscaped(std::string_view raw) {
  // Control characters are rewritten first. Then the five HTML-special characters become entities,
  // so the result fits element content and both double- and single-quoted attribute values.
  const std::string text = automation::escapeControls(raw);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Every result, not up to date first, the worst first.
constexpr const char* kWorstFirst[] = {result::kFailed,  result::kKilled,     result::kTimedOut,     result::kNoConnection, result::kLocked,
                                       result::kNoBackup, result::kRefused,   result::kRunning,      result::kNotStarted,
                                       result::kUpdated, result::kUpToDate};

// The tiles and the legend: as the totals line counts them.
constexpr const char* kCountedOrder[] = {result::kUpdated,   result::kUpToDate,     result::kFailed,
                                         result::kKilled,    result::kTimedOut,     result::kNoConnection, result::kLocked,
                                         result::kNoBackup,  result::kRefused,      result::kRunning,
                                         result::kNotStarted};

// This rank orders the failures table and the rows of every table, and it is the result column's
// sort value. Failed is 0 and up to date is 10; a word not listed gets 11 and sorts after up to
// date.
int rankOf(const std::string& r) {
  const auto at = std::find(std::begin(kWorstFirst), std::end(kWorstFirst), r);
  return static_cast<int>(at - std::begin(kWorstFirst));
}

// "up to date" -> "r-up-to-date": a result is one of the known words (summaryFromJson).
std::string classOf(const std::string& r) {
  std::string c = "r-" + r;
  std::replace(c.begin(), c.end(), ' ', '-');
  return c;
}

std::string versionText(const std::optional<std::int32_t>& v) {
  if (!v) return "-";
  char buf[32];
  // The number is split by hundreds: 20312 becomes "2.03.12". An absent version is shown as "-".
  std::snprintf(buf, sizeof buf, "%d.%02d.%d", *v / 10000, (*v / 100) % 100, *v % 100);
  return buf;
}

// "+01:00" at the end of a time stamp as minutes; 0 for "Z" or none.
int offsetMinutes(const std::string& text) {
  // Only the last six characters are read, so "…T02:00:00-05:30" gives -330. Shorter text, "Z", or
  // a tail without a sign and a colon gives 0, which is treated as UTC.
  if (text.size() < 6) return 0;
  const std::string tail = text.substr(text.size() - 6);
  int h = 0, m = 0;
  if ((tail[0] != '+' && tail[0] != '-') || tail[3] != ':' || std::sscanf(tail.c_str() + 1, "%2d:%2d", &h, &m) != 2)
    return 0;
  return (tail[0] == '-' ? -1 : 1) * (h * 60 + m);
}

std::string zoneText(int minutes) {
  if (minutes == 0) return "UTC";
  char buf[16];
  // For example, -330 becomes "UTC-05:30".
  std::snprintf(buf, sizeof buf, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  return buf;
}

// An instant as the page's clock shows it: "2026-02-14 02:03:04", "02:03:04" or "02:03".
std::string clockText(Instant t, int offset, bool date, bool seconds = true) {
  using namespace std::chrono;
  // Shifting the UTC instant by the page's offset and then splitting it into a day and a time of
  // day gives the local clock without consulting any time-zone database.
  const auto local = t + minutes(offset);
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> time{local - day};
  char buf[48];
  if (date)
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
  else if (seconds)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()));
  return buf;
}

// A tick's clock: "02:30" for steps of minutes, "02:30:15" of seconds, "02:30:15.2" below.
std::string tickText(Instant t, int offset, std::int64_t stepMs) {
  std::string text = clockText(t, offset, false, stepMs < 60000);
  // Below a one-second step, a tenths digit is added from the milliseconds: an instant ending in
  // 215 ms shows ".2".
  if (stepMs < 1000) text += "." + std::to_string(t.time_since_epoch().count() % 1000 / 100);
  return text;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Each r-… class sets --c, which the tiles, badges, legend, bars and the failures table's border
// all use. The class names must match what classOf makes from each result word.
constexpr const char* kStyle = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { font: 14px/1.45 system-ui, "Segoe UI", "DejaVu Sans", sans-serif; color: #1f2328; background: #fff;
       margin: 0 auto; padding: 16px 24px 40px; max-width: 1500px; }
h1 { font-size: 20px; margin: 0 0 6px; }
h1 .file { font-family: "DejaVu Sans Mono", monospace; font-weight: normal; }
h2 { font-size: 16px; margin: 26px 0 8px; padding-bottom: 4px; border-bottom: 1px solid #d0d7de; }
.totals { font-size: 15px; font-weight: 600; margin: 8px 0; padding: 8px 12px; border-radius: 6px;
          border-left: 6px solid #2e7d32; background: #edf7ed; }
.totals.bad { border-left-color: #c62828; background: #fdeded; }
.tiles { display: flex; flex-wrap: wrap; gap: 8px; list-style: none; padding: 0; margin: 10px 0; }
.tiles li { min-width: 96px; padding: 4px 12px 6px; border-radius: 6px; background: #f6f8fa; border-top: 4px solid var(--c); }
.tiles b { display: block; font-size: 22px; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; margin: 8px 0; color: #57606a; }
dl.facts dt { font-weight: 600; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
.missing { color: #c62828; font-weight: 600; }
.hint { color: #57606a; margin: 4px 0 8px; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid #eaeef2; vertical-align: top; }
thead th { background: #f6f8fa; position: sticky; top: 0; white-space: nowrap; }
.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.name { font-weight: 600; overflow-wrap: anywhere; }
.when { white-space: nowrap; font-variant-numeric: tabular-nums; }
.badge { display: inline-block; padding: 0 8px; border-radius: 10px; background: var(--c); color: #fff;
         font-size: 12px; white-space: nowrap; }
.failure { font-family: "DejaVu Sans Mono", monospace; font-size: 12px; overflow-wrap: anywhere; }
#targets .failure div { max-width: 16em; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#targets .name { min-width: 8em; }
#failures-table td:first-child { border-left: 4px solid var(--c); }
.log { margin-top: 2px; color: #57606a; font-family: system-ui, "DejaVu Sans", sans-serif; }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 12px; overflow-wrap: anywhere; }
th button { font: inherit; font-weight: 600; color: inherit; background: none; border: 0; padding: 0; cursor: pointer; }
th button:hover { text-decoration: underline; }
th[aria-sort=ascending] button::after { content: " \25B2"; }
th[aria-sort=descending] button::after { content: " \25BC"; }
.timeline, .wide { overflow-x: auto; }
.timeline text { font: 11px system-ui, "DejaVu Sans", sans-serif; fill: #1f2328; }
.timeline .grid { stroke: #d8dee4; stroke-width: 1; }
.timeline .axis { fill: #57606a; }
.timeline .lane { fill: #f6f8fa; }
.timeline .bar rect { fill: var(--c); stroke: #fff; stroke-width: 0.5; }
.timeline .bar.open rect { fill-opacity: 0.45; stroke: var(--c); stroke-dasharray: 3 2; }
.timeline .bar text { fill: #fff; pointer-events: none; }
.legend { display: flex; flex-wrap: wrap; gap: 12px; list-style: none; padding: 0; margin: 6px 0; color: #57606a; }
.legend li::before { content: ""; display: inline-block; width: 10px; height: 10px; margin-right: 4px; background: var(--c); }
.r-updated { --c: #2e7d32; }
.r-up-to-date { --c: #5f9140; }
.r-failed { --c: #c62828; }
.r-killed { --c: #8e0000; }
.r-timed-out { --c: #4e342e; }
.r-no-connection { --c: #e65100; }
.r-locked { --c: #6a1b9a; }
.r-no-backup { --c: #ad1457; }
.r-refused { --c: #a07800; }
.r-running { --c: #1565c0; }
.r-not-started { --c: #8c959f; }
)css";

// Sorting by a column: a click sets #sort=KEY (or #sort=-KEY, descending), so
// that a reload or a bookmark keeps the order; ties keep the order before.
constexpr const char* kScript = R"js(
(function () {
  "use strict";
  var table = document.getElementById("targets");
  if (!table) return;
  var heads = table.tHead.rows[0].cells, body = table.tBodies[0];
  function value(row, i, numeric) {
    var cell = row.cells[i], v = cell.getAttribute("data-v");
    if (v === null) v = cell.textContent;
    if (!numeric) return v.toLowerCase();
    return v === "" ? -Infinity : Number(v);
  }
  function sortBy(spec) {
    var desc = spec.charAt(0) === "-", key = desc ? spec.slice(1) : spec, index = -1, i;
    for (i = 0; i < heads.length; i++) {
      if (heads[i].getAttribute("data-key") === key) index = i;
      heads[i].removeAttribute("aria-sort");
    }
    if (index < 0) return;
    var numeric = heads[index].getAttribute("data-type") === "number";
    var rows = Array.prototype.map.call(body.rows, function (row, n) {
      return { v: value(row, index, numeric), n: n, row: row };
    });
    rows.sort(function (a, b) {
      if (a.v < b.v) return desc ? 1 : -1;
      if (a.v > b.v) return desc ? -1 : 1;
      return a.n - b.n;
    });
    var fragment = document.createDocumentFragment();
    rows.forEach(function (r) { fragment.appendChild(r.row); });
    body.appendChild(fragment);
    heads[index].setAttribute("aria-sort", desc ? "descending" : "ascending");
  }
  function fromHash() {
    var m = /^#sort=(-?[a-z]+)$/.exec(location.hash);
    if (m) sortBy(m[1]);
  }
  Array.prototype.forEach.call(heads, function (th) {
    var button = th.querySelector("button");
    if (!button) return;
    button.addEventListener("click", function () {
      var key = th.getAttribute("data-key");
      var spec = th.getAttribute("aria-sort") === "ascending" ? "-" + key : key;
      if (location.hash === "#sort=" + spec) sortBy(spec);
      else location.hash = "sort=" + spec;
    });
  });
  window.addEventListener("hashchange", fromHash);
  fromHash();
})();
)js";

// Holds references to the merged summary and its fleet summary, so a Page must not outlive them.
// html moves its buffer out, so each Page builds one page; summaryHtml uses a temporary for each
// call.
class Page {
 public:
  Page(const MergedSummary& merged, const std::string& nonce)
      : m_(merged), s_(merged.summary), nonce_(htmlEscaped(nonce)) {
    // The whole page uses one offset: the merged start's offset or, with no merged start, the
    // first target's (first by name). Stamps written in other zones are converted into it, because
    // instantOf yields UTC.
    offset_ = offsetMinutes(s_.started.empty() && !s_.targets.empty() ? s_.targets.front().started : s_.started);
    for (std::size_t i = 0; i < s_.targets.size(); ++i) order_.push_back(i);
    // stable_sort keeps the name order from the merge within each rank.
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      return rankOf(s_.targets[a].result) < rankOf(s_.targets[b].result);
    });
  }

  std::string html() {
    // Counted once, this number feeds the title, the totals' colour and the failures section.
    const std::size_t behind = static_cast<std::size_t>(
        std::count_if(s_.targets.begin(), s_.targets.end(), [](const TargetResult& t) { return !t.upToDate(); }));
    const std::string file = s_.targetsFile.empty() ? std::string("several targets files") : s_.targetsFile;
    o_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Only the page's own style and script; nothing is loaded, sent or framed.
    o_ += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'nonce-" + nonce_ +
          "'; script-src 'nonce-" + nonce_ + "'; base-uri 'none'; form-action 'none'\">\n";
    o_ += "<meta name=\"referrer\" content=\"no-referrer\">\n";
    o_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    o_ += "<title>" + htmlEscaped("dbupdate: " + file + ": " + counted(s_.targets.size(), "target", "targets") +
                                  ", " + std::to_string(behind) + " not up to date") +
          "</title>\n";
    o_ += "<style nonce=\"" + nonce_ + "\">" + kStyle + "</style>\n</head>\n<body>\n";
    header(behind);
    failures(behind);
    timeline();
    everyTarget();
    o_ += "<script nonce=\"" + nonce_ + "\">" + kScript + "</script>\n</body>\n</html>\n";
    return std::move(o_);
  }

 private:
  std::string when(const std::string& text) const {
    const auto t = instantOf(text);
    // A parsable stamp is shown with its date in the page's zone; unparsable text is shown as it
    // is.
    return t ? clockText(*t, offset_, true) : text;
  }

  void header(std::size_t behind) {
    o_ += "<header>\n<h1>dbupdate run --targets <span class=\"file\">" +
          htmlEscaped(s_.targetsFile.empty() ? "(several targets files)" : s_.targetsFile) + "</span></h1>\n";
    // This is the same rule as summaryCommand's exit code: red when any target is behind or any
    // shard is missing.
    const bool good = behind == 0 && m_.complete();
    o_ += std::string("<p id=\"totals\" class=\"totals") + (good ? "" : " bad") + "\">" +
          htmlEscaped(FleetTable::totals(s_, m_.missingShards)) + "</p>\n";
    o_ += "<ul class=\"tiles\" id=\"counts\">";
    for (const char* r : kCountedOrder) {
      const auto n = std::count_if(s_.targets.begin(), s_.targets.end(),
                                   [&](const TargetResult& t) { return t.result == r; });
      // Tiles appear only for results that at least one target has, in the order the totals line
      // counts them.
      if (n == 0) continue;
      o_ += "<li class=\"" + classOf(r) + "\"><b>" + std::to_string(n) + "</b>" + htmlEscaped(r) + "</li>";
    }
    o_ += "</ul>\n<dl class=\"facts\">\n";
    fact("started", s_.started.empty() ? "-" : htmlEscaped(when(s_.started)));
    fact("finished", s_.finished.empty() ? "not yet (the summary was written while targets ran)"
                                         : htmlEscaped(when(s_.finished)));
    fact("times", htmlEscaped(zoneText(offset_)));
    fact("jobs", std::to_string(s_.jobs) + " at once");
    if (!s_.stopped.empty()) fact("stopped", htmlEscaped(s_.stopped) + ": the targets not started were left");
    std::string sources;
    for (const auto& source : m_.sources) sources += (sources.empty() ? "" : ", ") + ("<code>" + htmlEscaped(source) + "</code>");
    fact(m_.sources.size() == 1 ? "summary" : "summaries", sources);
    if (!m_.missingShards.empty()) {
      std::string missing;
      for (const auto& shard : m_.missingShards) missing += (missing.empty() ? "" : ", ") + htmlEscaped(shard);
      fact("missing shards", "<span class=\"missing\">" + missing + ": their targets are not known here</span>");
    }
    for (const auto& note : m_.notes) fact("note", htmlEscaped(note));
    o_ += "</dl>\n</header>\n";
  }

  // Neither argument is escaped here: callers pass literal terms and text they have already
  // escaped or marked up.
  void fact(const std::string& term, const std::string& html) { o_ += "<dt>" + term + "</dt><dd>" + html + "</dd>\n"; }

  // The log lies beside the summary the target was taken from. That summary's folder is made
  // absolute where possible, then joined with the target's folder and "update.log" and normalized.
  // For example, "out/s2/summary-2-of-4.json" with folder "Sales" gives "<current
  // folder>/out/s2/Sales/update.log". Without a source index, the result is the target's folder
  // plus "/update.log", relative as it stands.
  std::string logOf(std::size_t i) const {
    const TargetResult& t = s_.targets[i];
    if (i >= m_.sourceOf.size() || m_.sourceOf[i] >= m_.sources.size()) return t.folder + "/update.log";
    std::error_code ec;
    fs::path dir = platform::pathFromUtf8(m_.sources[m_.sourceOf[i]]).parent_path();
    const fs::path absolute = fs::absolute(dir, ec);
    if (!ec) dir = absolute;
    return platform::utf8Text((dir / platform::pathFromUtf8(t.folder) / "update.log").lexically_normal());
  }

  std::string badge(const std::string& r) const {
    return "<span class=\"badge " + classOf(r) + "\">" + htmlEscaped(r) + "</span>";
  }

  void failures(std::size_t behind) {
    o_ += "<section id=\"failures\">\n<h2>Not up to date (" + std::to_string(behind) + ")</h2>\n";
    if (behind == 0) {
      o_ += "<p class=\"hint\">Every target is up to date.</p>\n</section>\n";
      return;
    }
    o_ += "<p class=\"hint\">The worst first: each one's failure line and its update log. A failed update resumes at "
          "its failed build when the same command runs again.</p>\n";
    o_ += "<table id=\"failures-table\">\n<thead><tr><th>target</th><th>result</th><th class=\"n\">from</th>"
          "<th class=\"n\">builds</th><th>failure and log</th></tr></thead>\n<tbody>\n";
    for (const std::size_t i : order_) {
      const TargetResult& t = s_.targets[i];
      if (t.upToDate()) continue;
      // A target that never started shows "-" for builds, "never started" when it has no failure
      // text, and no log line.
      const bool ran = t.result != result::kNotStarted;
      o_ += "<tr class=\"" + classOf(t.result) + "\"><td class=\"name\">" + htmlEscaped(t.name) + "</td><td>" +
            badge(t.result) + "</td><td class=\"n\">" + versionText(t.from) + "</td><td class=\"n\">" +
            (ran ? std::to_string(t.builds) : "-") + "</td><td class=\"failure\">" +
            htmlEscaped(t.failure.empty() ? (ran ? "" : "never started") : t.failure) +
            (ran ? "<div class=\"log\">log <code>" + htmlEscaped(logOf(i)) + "</code></div>" : "") + "</td></tr>\n";
    }
    o_ += "</tbody>\n</table>\n</section>\n";
  }

  // A target gets a bar only if it has a slot, a parsable start, and either a parsable end or the
  // result running with no end; the latter makes an open bar. Lanes are keyed by summary and slot,
  // because every shard numbers its slots from the same start.
  void timeline() {
    o_ += "<section id=\"night\">\n<h2>The night</h2>\n";
    struct Bar {
      std::size_t target, lane;
      Instant from, to;
      bool open;
    };
    std::vector<Bar> bars;
    std::map<std::pair<std::size_t, int>, std::size_t> lanes;  // (summary, slot) -> lane
    std::optional<Instant> first, last;
    for (std::size_t i = 0; i < s_.targets.size(); ++i) {
      const TargetResult& t = s_.targets[i];
      const auto from = instantOf(t.started);
      const auto to = instantOf(t.ended);
      const bool open = t.result == result::kRunning && !to;
      if (!t.slot || !from || (!to && !open)) continue;
      const std::size_t source = i < m_.sourceOf.size() ? m_.sourceOf[i] : 0;
      lanes.emplace(std::pair{source, *t.slot}, 0);
      // An end before the start is raised to the start, so no bar has a negative width.
      bars.push_back({i, 0, *from, to ? std::max(*to, *from) : *from, open});
      first = first ? std::min(*first, *from) : *from;
      last = last ? std::max(*last, bars.back().to) : bars.back().to;
    }
    if (bars.empty()) {
      o_ += "<p class=\"hint\">No timeline: the summaries do not say when each target started and ended, or in "
            "which job slot (written by an earlier dbupdate), or no target ran.</p>\n</section>\n";
      return;
    }
    // The merged finish extends the axis, and it becomes the end of open bars.
    if (const auto finished = instantOf(s_.finished)) last = std::max(*last, *finished);
    std::size_t k = 0;
    // Lanes are numbered in map order, by summary index and then by slot, so one summary's lanes
    // stay together from top to bottom.
    for (auto& [key, lane] : lanes) lane = k++;
    for (auto& b : bars) {
      const TargetResult& t = s_.targets[b.target];
      b.lane = lanes.at({b.target < m_.sourceOf.size() ? m_.sourceOf[b.target] : 0, *t.slot});
      if (b.open) b.to = *last;  // still running when its summary was written
    }

    using namespace std::chrono;
    // Ticks at whole steps of the clock (in ms), at most about ten; the axis
    // runs from the tick at or before the first start to the one at or after the last end.
    static const std::int64_t kSteps[] = {100,    200,    500,    1000,    2000,    5000,    10000,   15000,   30000,
                                          60000,  120000, 300000, 600000,  900000,  1800000, 3600000, 7200000,
                                          10800000, 21600000, 43200000};
    // The step is the smallest one with at most ten steps across the span. For a span of 47
    // minutes (2,820,000 ms), two-minute steps would need 23.5, so the step is 300000 ms, that is
    // five minutes. A span longer than ten of the largest step keeps the largest step.
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t candidate : kSteps)
      if ((*last - *first).count() <= 10 * candidate) {
        step = candidate;
        break;
      }
    const milliseconds stepMs(step);
    const auto local = first->time_since_epoch() + minutes(offset_);
    // The origin is rounded down to a whole step on the local clock and converted back, so ticks
    // fall on local whole steps: a first start at 02:03:17 local with five-minute steps gives an
    // origin of 02:00:00 local.
    const Instant origin(local / stepMs * stepMs - minutes(offset_));
    // The end is rounded up to a whole step: a last end at 02:50:01 gives 02:55:00.
    const Instant end = origin + ((*last - origin) + stepMs - milliseconds(1)) / stepMs * stepMs;
    // The floor of 0.1 s keeps x from dividing by zero when the origin and the end coincide.
    const double span = std::max(0.1, duration<double>(end - origin).count());
    // These are SVG user units. The first 170 hold lane labels, so x maps the origin to 170 and
    // the end to 1170. Each lane is 22 high, with 22 at the top for tick labels.
    constexpr double kLabel = 170, kPlot = 1000, kLane = 22, kTop = 22;
    const double height = kTop + static_cast<double>(lanes.size()) * kLane + 6;
    auto x = [&](Instant t) { return kLabel + duration<double>(t - origin).count() / span * kPlot; };

    o_ += "<p class=\"hint\">Each target from its start to its end, in the job slot it ran in (a lane per slot";
    if (m_.sources.size() > 1) o_ += " of each summary";
    o_ += "); a long bar is a slow target or a slow server, a dashed one was still running when its summary was "
          "written. Times " + htmlEscaped(zoneText(offset_)) + "; a bar's name and times show on pointing at it.</p>\n";
    o_ += "<ul class=\"legend\">";
    for (const char* r : kCountedOrder)
      if (std::any_of(bars.begin(), bars.end(), [&](const Bar& b) { return s_.targets[b.target].result == r; }))
        o_ += "<li class=\"" + classOf(r) + "\">" + htmlEscaped(r) + "</li>";
    o_ += "</ul>\n<div class=\"timeline\">\n";
    // Room on the right for the last tick's label.
    o_ += "<svg id=\"timeline\" width=\"" + number(kLabel + kPlot + 40) + "\" height=\"" + number(height) +
          "\" viewBox=\"0 0 " + number(kLabel + kPlot + 40) + " " + number(height) +
          "\" role=\"img\" aria-label=\"each target's start and end per job slot\">\n";

    for (Instant tick = origin; tick <= end; tick += stepMs) {
      const double at = x(tick);
      o_ += "<line class=\"grid\" x1=\"" + number(at) + "\" y1=\"" + number(kTop - 4) + "\" x2=\"" + number(at) +
            "\" y2=\"" + number(height - 4) + "\"/><text class=\"axis\" x=\"" + number(at) + "\" y=\"12\" "
            "text-anchor=\"middle\">" + tickText(tick, offset_, step) + "</text>\n";
    }
    for (const auto& [key, lane] : lanes) {
      const double y = kTop + static_cast<double>(lane) * kLane;
      std::string label = "slot " + std::to_string(key.second);
      if (m_.sources.size() > 1) {
        const auto& shard = key.first < m_.sourceShards.size() ? m_.sourceShards[key.first] : std::nullopt;
        // With several summaries, a lane is labelled by the shard's text, or, for a summary
        // without a shard, by its folder's name. A source longer than 18 characters is cut to 17
        // plus "~".
        std::string from = shard ? "shard " + shard->text() : platform::utf8Text(platform::pathFromUtf8(m_.sources[key.first]).parent_path().filename());
        if (from.size() > 18) from = from.substr(0, 17) + "~";
        label = from + ", " + label;
      }
      o_ += "<rect class=\"lane\" x=\"" + number(kLabel) + "\" y=\"" + number(y + 1) + "\" width=\"" + number(kPlot) +
            "\" height=\"" + number(kLane - 2) + "\"/><text x=\"" + number(kLabel - 8) + "\" y=\"" +
            number(y + kLane / 2 + 4) + "\" text-anchor=\"end\">" + htmlEscaped(label) + "</text>\n";
    }
    for (const auto& b : bars) {
      const TargetResult& t = s_.targets[b.target];
      // Every bar is at least 2 units wide, so a run that starts and ends in the same instant
      // still shows.
      const double x1 = x(b.from), width = std::max(2.0, x(b.to) - x1);
      const double y = kTop + static_cast<double>(b.lane) * kLane + 3;
      const std::string tip =
          htmlEscaped(t.name + ": " + t.result + ", " + clockText(b.from, offset_, false) + " to " +
                      (b.open ? "(running)" : clockText(b.to, offset_, false)) + " (" +
                      durationText(duration<double>(b.to - b.from).count()) + ")") +
          (t.failure.empty() ? "" : "&#10;" + htmlEscaped(t.failure));
      o_ += "<g class=\"bar " + classOf(t.result) + (b.open ? " open" : "") + "\"><rect x=\"" + number(x1) +
            "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" + number(kLane - 6) +
            "\" rx=\"2\"><title>" + tip + "</title></rect>";
      // The name inside the bar where it fits (about 6.5 px a character).
      if (width >= 6.5 * static_cast<double>(t.name.size()) + 8)
        o_ += "<text x=\"" + number(x1 + 4) + "\" y=\"" + number(y + kLane / 2 + 1) + "\">" + htmlEscaped(t.name) +
              "</text>";
      o_ += "</g>\n";
    }
    o_ += "</svg>\n</div>\n";
    if (bars.size() < s_.targets.size())
      o_ += "<p class=\"hint\">" + std::to_string(s_.targets.size() - bars.size()) +
            " of the targets are not on it: never started, refused before their start, or from a summary that does "
            "not say when and in which slot they ran.</p>\n";
    o_ += "</section>\n";
  }

  void everyTarget() {
    o_ += "<section id=\"all\">\n<h2>Every target (" + std::to_string(s_.targets.size()) + ")</h2>\n";
    o_ += "<p class=\"hint\">Click a column's header to sort by it, again to reverse.</p>\n";
    struct Column {
      const char *key, *title;
      bool numeric;  // sorted by number (data-v)
      bool right;    // and shown as one
    };
    // Keys must be lowercase letters only, because the script reads #sort with
    // /^#sort=(-?[a-z]+)$/. Numeric columns sort by data-v, and an empty data-v sorts as
    // -Infinity, so unknown values come first in ascending order.
    static const Column columns[] = {
        {"target", "target", false, false},    {"result", "result", true, false},
        {"from", "from", true, true},          {"to", "to", true, true},
        {"builds", "builds", true, true},      {"statements", "statements", true, true},
        {"warnings", "warnings", true, true},  {"time", "time", true, true},
        {"memory", "peak memory", true, true}, {"started", "started", true, false},
        {"slot", "slot", true, true},          {"failure", "failure", false, false},
    };
    o_ += "<div class=\"wide\"><table id=\"targets\">\n<thead><tr>";
    for (const auto& c : columns)
      o_ += std::string("<th data-key=\"") + c.key + "\"" + (c.numeric ? " data-type=\"number\"" : "") +
            (c.right ? " class=\"n\"" : "") +
            "><button type=\"button\">" + c.title + "</button></th>";
    o_ += "</tr></thead>\n<tbody>\n";
    auto numberCell = [&](const std::string& value, const std::string& shown) {
      o_ += "<td class=\"n\" data-v=\"" + value + "\">" + shown + "</td>";
    };
    for (const std::size_t i : order_) {
      const TargetResult& t = s_.targets[i];
      const bool ran = t.finished();
      o_ += "<tr class=\"" + classOf(t.result) + "\"><td class=\"name\">" + htmlEscaped(t.name) + "</td>";
      // The result column sorts by rank, not alphabetically, so the worst results come first.
      o_ += "<td data-v=\"" + std::to_string(rankOf(t.result)) + "\">" + badge(t.result) + "</td>";
      numberCell(t.from ? std::to_string(*t.from) : "", versionText(t.from));
      numberCell(t.to ? std::to_string(*t.to) : "", versionText(t.to));
      numberCell(ran ? std::to_string(t.builds) : "", ran ? std::to_string(t.builds) : "-");
      numberCell(ran ? std::to_string(t.statements) : "", ran ? std::to_string(t.statements) : "-");
      numberCell(ran ? std::to_string(t.warnings) : "", ran ? std::to_string(t.warnings) : "-");
      numberCell(ran ? number(t.seconds) : "", ran ? durationText(t.seconds) : "-");
      // A peak of 0 is shown as unknown. Otherwise it is shown in MiB with one decimal: 524288 KiB
      // gives "512.0 MiB".
      numberCell(t.peakKiB ? std::to_string(t.peakKiB) : "",
                 t.peakKiB ? number(static_cast<double>(t.peakKiB) / 1024) + " MiB" : "-");
      const auto started = instantOf(t.started);
      // The sort value is milliseconds since the epoch, so starts stamped in different zones sort
      // by instant.
      o_ += "<td class=\"when\" data-v=\"" + (started ? std::to_string(started->time_since_epoch().count()) : "") +
            "\">" + htmlEscaped(t.started.empty() ? "-" : when(t.started)) + "</td>";
      numberCell(t.slot ? std::to_string(*t.slot) : "", t.slot ? std::to_string(*t.slot) : "-");
      // The div is cut to 16em with an ellipsis by the style, so the title attribute carries the
      // full failure.
      o_ += "<td class=\"failure\" title=\"" + htmlEscaped(t.failure) + "\"><div>" + htmlEscaped(t.failure) +
            "</div></td></tr>\n";
    }
    o_ += "</tbody>\n</table></div>\n</section>\n";
  }

  const MergedSummary& m_;
  const FleetSummary& s_;
  std::string nonce_;
  // The offset is in minutes east of UTC, taken from offsetMinutes, and every clock on the page
  // uses it.
  int offset_ = 0;
  std::vector<std::size_t> order_;  // not up to date first, the worst first, then as merged (by name)
  std::string o_;
};

// Fresh for each page, so that nothing written into a summary can carry it.
std::string randomNonce() {
  // Four 32-bit draws, each printed as eight lowercase hex digits, give a nonce of 32 characters.
  std::random_device device;
  std::string nonce;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08" PRIx32, static_cast<std::uint32_t>(device()));
    nonce += part;
  }
  return nonce;
}

}  // namespace

// The nonce is a parameter so that a caller can fix it; writeSummaryHtml passes a fresh one each
// time.
std::string summaryHtml(const MergedSummary& merged, const std::string& nonce) { return Page(merged, nonce).html(); }

void writeSummaryHtml(const fs::path& file, const MergedSummary& merged) {
  std::vector<NamedFile> inputs;
  for (const auto& source : merged.sources) inputs.push_back({"the summary", source});
  // The check runs before the page is built and before the file is opened with Truncate, which
  // would empty the file at once.
  refuseSharedFiles({{"--html", file}}, inputs);
  const std::string page = summaryHtml(merged, randomNonce());
  OutputFile out(file, OutputFile::Mode::Truncate);
  out.stream() << page;
  // A close that reports an error raises FileError, so a page that failed to write is not left
  // unreported.
  if (const std::string error = out.close(); !error.empty()) throw FileError(error);
}

}  // namespace framework
