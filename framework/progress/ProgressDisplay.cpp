#include "framework/progress/ProgressDisplay.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <regex>

#include "automation/Text.h"
#include "platform/Terminal.h"

namespace framework {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of the first `chars` characters of `text`.
std::size_t prefixBytes(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < chars; ++at)
    if (!isContinuation(text[at])) ++n;
  while (at < text.size() && isContinuation(text[at])) ++at;
  return at;
}

// A statement on one line: runs of white space become one space.
std::string oneLine(std::string_view sql) {
  std::string text;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      space = !text.empty();
      continue;
    }
    if (space) text += ' ';
    space = false;
    text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  }
  return text;
}

}  // namespace

void addDisplayOptions(CLI::App& command, DisplayOptions& options) {
  auto* quiet = command.add_flag("-q,--quiet", options.quiet, "show errors and the summary only");
  auto* verbose = command.add_flag("-v,--verbose", options.verbose, "show every statement as it runs");
  quiet->excludes(verbose);
}

DisplayStyle displayStyleFor(int fd) {
  if (!platform::escapeSequencesOn(fd)) return DisplayStyle::Plain;
  // NO_COLOR asks for output without decoration, whatever its value, when set and not empty.
  if (const char* noColor = std::getenv("NO_COLOR"); noColor && *noColor) return DisplayStyle::Plain;
  return DisplayStyle::Live;
}

int terminalWidth(int fd) {
  if (auto columns = platform::terminalColumns(fd)) return *columns;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

std::string durationText(std::chrono::steady_clock::duration elapsed) {
  const auto total = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  char buf[32];
  if (hours > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", hours, minutes, seconds);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", minutes, seconds);
  return buf;
}

std::string fitText(std::string_view text, std::size_t columns) {
  if (automation::utf8CharCount(text) <= columns) return std::string(text);
  if (columns <= 3) return std::string(text.substr(0, prefixBytes(text, columns)));
  return std::string(text.substr(0, prefixBytes(text, columns - 3))) + "...";
}

ProgressDisplay::ProgressDisplay(std::ostream& out, Settings settings) : out_(out), settings_(std::move(settings)) {
  if (!settings_.width) settings_.width = [] { return terminalWidth(platform::kStandardOutput); };
  if (!settings_.now) settings_.now = [] { return std::chrono::steady_clock::now(); };
  started_ = settings_.now();
}

ProgressDisplay::~ProgressDisplay() {
  if (shown_) out_ << clearText() << std::flush;
}

void ProgressDisplay::planned(int builds) { builds_ = builds; }

void ProgressDisplay::buildStarted(const std::string& name) {
  const auto now = settings_.now();
  if (!startedSet_) {
    // Time left is measured from the first build on; what came before is no build's work.
    started_ = now;
    startedSet_ = true;
  }
  ++buildNumber_;
  buildName_ = name;
  barActive_ = false;
  detail_.clear();
  if (quiet()) return;
  if (settings_.style == DisplayStyle::Plain) {
    write(overallLine(std::string::npos) + "\n");
    return;
  }
  redraw();
}

void ProgressDisplay::barStarted(int steps) {
  barStarted_ = settings_.now();
  barActive_ = true;
  steps_ = steps;
  done_ = 0;
  if (settings_.style == DisplayStyle::Live && !quiet()) redraw();
}

void ProgressDisplay::step() {
  ++done_;
  if (settings_.style == DisplayStyle::Live && !quiet() && barActive_) redraw();
}

void ProgressDisplay::detail(const std::string& text) {
  detail_ = text;
  if (quiet()) return;
  if (settings_.style == DisplayStyle::Plain) {
    if (!text.empty()) write("  " + text + "\n");
  } else if (barActive_) {
    redraw();
  }
}

void ProgressDisplay::barEnded() {
  barActive_ = false;
  detail_.clear();
}

void ProgressDisplay::line(const std::string& text) {
  if (quiet()) return;
  // One write: the line and the live lines below it again.
  std::string out = clearText() + text + "\n";
  if (settings_.style == DisplayStyle::Live) out += frame();
  write(out);
}

void ProgressDisplay::statement(const std::string& sql) {
  if (verbose()) line("    SQL: " + oneLine(sql));
}

void ProgressDisplay::result(const std::string& text) { write(clearText() + text + "\n"); }

void ProgressDisplay::aside(std::ostream& to, const std::string& text) {
  clearLive();
  to << text << '\n' << std::flush;
  redraw();
}

void ProgressDisplay::finish() { clearLive(); }

std::string ProgressDisplay::overallLine(std::size_t columns) const {
  const auto now = settings_.now();
  std::vector<std::string> parts;
  parts.push_back("Build " + std::to_string(buildNumber_) +
                  (builds_ >= buildNumber_ ? " of " + std::to_string(builds_) : std::string()) + ": " + buildName_);
  parts.push_back(durationText(now - started_) + " elapsed");
  // Builds differ a hundredfold in their work, and a build's tasks are known
  // only when it begins: the time left is the running build's, from its
  // tasks done, once a few seconds of it give a rate. The last build's is the
  // update's.
  const auto inBuild = now - barStarted_;
  if (barActive_ && done_ > 0 && done_ < steps_ && inBuild >= kTimeLeftAfter) {
    const auto left = inBuild / done_ * (steps_ - done_);
    parts.push_back("about " + durationText(left) + " left" + (buildNumber_ < builds_ ? " in this build" : ""));
  }
  // What does not fit goes from the end, whole; the first part is cut if it must be.
  std::string text = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (columns != std::string::npos &&
        automation::utf8CharCount(text) + 2 + automation::utf8CharCount(parts[i]) > columns)
      break;
    text += ", " + parts[i];
  }
  return columns == std::string::npos ? text : fitText(text, columns);
}

std::string ProgressDisplay::barLine(std::size_t columns) const {
  const std::string count = std::to_string(done_) + "/" + std::to_string(steps_);
  // The bar takes a third of the line, between 10 and 40 columns; below that it goes.
  const std::size_t barWidth = std::clamp<std::size_t>(columns / 3, 10, 40);
  std::string text;
  if (columns >= barWidth + 2 + 1 + count.size()) {
    const std::int64_t total = std::max(steps_, 1);
    const auto filled = static_cast<std::size_t>(std::min<std::int64_t>(done_, total) *
                                                 static_cast<std::int64_t>(barWidth) / total);
    text = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] ";
  }
  text += count;
  if (!detail_.empty()) {
    const std::size_t used = automation::utf8CharCount(text) + 2;
    if (columns > used) {
      const std::string detail = fitDetail(detail_, columns - used);
      if (!detail.empty()) text += "  " + detail;
    }
  }
  return fitText(text, columns);
}

std::string fitDetail(std::string_view text, std::size_t columns) {
  if (automation::utf8CharCount(text) <= columns) return std::string(text);
  // The task's own counter ("Dokumentvorlagen 10 von 162", "(Statement 3 von 40)")
  // says how far it is: it stays, the words before it are shortened.
  static const std::regex counter(R"((\(\S+ )?\d+ von \d+\)?)");
  std::string_view kept;
  for (std::cregex_iterator it(text.data(), text.data() + text.size(), counter), end; it != end; ++it)
    kept = std::string_view(text.data() + it->position(), static_cast<std::size_t>(it->length()));
  if (kept.empty()) return columns > 3 ? fitText(text, columns) : std::string();
  const std::size_t keptChars = automation::utf8CharCount(kept);
  if (keptChars > columns) return {};
  const std::string_view before = automation::trimSpaces(text.substr(0, static_cast<std::size_t>(kept.data() - text.data())));
  // The words before: at least a few characters and "...", else the counter alone.
  if (before.empty() || columns < keptChars + 5) return std::string(kept);
  std::string out = fitText(before, columns - keptChars - 1) + " " + std::string(kept);
  const std::string_view after = text.substr(static_cast<std::size_t>(kept.data() - text.data()) + kept.size());
  if (!after.empty() && automation::utf8CharCount(out) + automation::utf8CharCount(after) <= columns) out += after;
  return out;
}

std::string ProgressDisplay::clearText() {
  if (!shown_) return {};
  shown_ = false;
  // The cursor rests at the start of the live lines, whatever a resize made of
  // them: erasing from there takes exactly the rows they occupy now.
  return "\r\x1b[J";
}

void ProgressDisplay::clearLive() { write(clearText()); }

std::string ProgressDisplay::frame() {
  if (settings_.style != DisplayStyle::Live || quiet() || buildNumber_ == 0) return {};
  const int width = std::max(1, settings_.width());
  // One column spare: a line that fills the last column leaves the cursor
  // waiting to wrap, and terminals differ in what they do next.
  const auto columns = static_cast<std::size_t>(std::max(1, width - 1));
  std::vector<std::string> lines{overallLine(columns)};
  if (barActive_) lines.push_back(barLine(columns));
  // Without automatic wrap while they are drawn, each live line takes one row
  // even when the window was narrowed after its width was read (a resize
  // between the read and the terminal's drawing): the way back up is always
  // one row per line.
  std::string text = clearText() + "\x1b[?7l";
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  text += "\x1b[?7h";
  if (lines.size() > 1) text += "\x1b[" + std::to_string(lines.size() - 1) + "A";
  text += "\r";
  shown_ = true;
  return text;
}

void ProgressDisplay::redraw() { write(frame()); }

void ProgressDisplay::write(const std::string& text) { out_ << text << std::flush; }

}  // namespace framework
