#include "framework/progress/ProgressDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>

#include "automation/Text.h"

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
  if (::isatty(fd) != 1) return DisplayStyle::Plain;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::string_view(term) == "dumb") return DisplayStyle::Plain;
  // NO_COLOR asks for output without decoration, whatever its value, when set and not empty.
  if (const char* noColor = std::getenv("NO_COLOR"); noColor && *noColor) return DisplayStyle::Plain;
  return DisplayStyle::Live;
}

int terminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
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
  if (!settings_.width) settings_.width = [] { return terminalWidth(STDOUT_FILENO); };
  if (!settings_.now) settings_.now = [] { return std::chrono::steady_clock::now(); };
  started_ = settings_.now();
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
  clearLive();
  write(text + "\n");
  if (settings_.style == DisplayStyle::Live) redraw();
}

void ProgressDisplay::statement(const std::string& sql) {
  if (verbose()) line("    SQL: " + oneLine(sql));
}

void ProgressDisplay::result(const std::string& text) {
  clearLive();
  write(text + "\n");
}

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
  const int completed = buildNumber_ - 1;
  if (completed > 0 && builds_ > completed) {
    // The builds so far, on average, for the ones to come; the current one is partly done.
    const auto perBuild = (now - started_) / completed;
    const auto left = perBuild * (builds_ - completed) - (now - started_ - perBuild * completed);
    parts.push_back("about " + durationText(std::max(left, std::chrono::steady_clock::duration::zero())) + " left");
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
    if (columns > used + 3) text += "  " + fitText(detail_, columns - used);
  }
  return fitText(text, columns);
}

void ProgressDisplay::clearLive() {
  if (shown_.empty()) return;
  // A terminal narrowed since the draw has rewrapped each live line over several rows.
  const int width = std::max(1, settings_.width());
  std::size_t rows = 0;
  for (std::size_t length : shown_)
    rows += width < shownWidth_ && length > 0 ? (length + static_cast<std::size_t>(width) - 1) / width : 1;
  std::string text = "\r";
  if (rows > 1) text += "\x1b[" + std::to_string(rows - 1) + "A";
  text += "\x1b[J";
  shown_.clear();
  write(text);
}

void ProgressDisplay::redraw() {
  if (settings_.style != DisplayStyle::Live || quiet() || buildNumber_ == 0) return;
  clearLive();
  const int width = std::max(1, settings_.width());
  // One column spare: a line that fills the last column leaves the cursor
  // waiting to wrap, and terminals differ in what they do next.
  const auto columns = static_cast<std::size_t>(std::max(1, width - 1));
  std::vector<std::string> lines{overallLine(columns)};
  if (barActive_) lines.push_back(barLine(columns));
  std::string text;
  for (const auto& l : lines) {
    if (!text.empty()) text += "\n";
    text += l;
    shown_.push_back(automation::utf8CharCount(l));
  }
  shownWidth_ = width;
  write(text);
}

void ProgressDisplay::write(const std::string& text) { out_ << text << std::flush; }

}  // namespace framework
