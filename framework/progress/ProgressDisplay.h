// ProgressDisplay: how an update's progress looks on standard output.
//
// Live (a terminal that is not TERM=dumb, and NO_COLOR unset): lines that
// scroll (status lines, log entries) above two lines redrawn in place, the
// overall line and the build's bar:
//
//   Build 5 of 24: 26.02.5, 0:42 elapsed, about 1:10 left
//   [##########..........] 12/40  Aktualisiere Daten - Dokumentvorlagen
//
// Both are cut to the terminal's width, read at every redraw, so that no
// line wraps; a terminal that was narrowed rewraps what it showed, and the
// redraw takes that into account, so nothing stale stays behind.
//
// Plain (anything else): the same as lines that only ever append, without a
// single control character; the overall line once per build.
//
// Quiet drops everything but what `result` writes (the summary); verbose adds
// every statement the session runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace framework {

struct DisplayOptions {
  bool quiet = false;
  bool verbose = false;
};

// Adds --quiet (-q) and --verbose (-v), which exclude each other.
void addDisplayOptions(CLI::App& command, DisplayOptions& options);

enum class DisplayStyle { Live, Plain };

// Live only when `fd` is a terminal, TERM is set and not "dumb", and NO_COLOR is unset.
DisplayStyle displayStyleFor(int fd);

// Columns of the terminal on `fd`, else $COLUMNS, else 80.
int terminalWidth(int fd);

// "0:42", "12:05", "1:02:03"
std::string durationText(std::chrono::steady_clock::duration elapsed);

// `text` cut to `columns` characters (UTF-8), ending in "..." when cut.
std::string fitText(std::string_view text, std::size_t columns);

class ProgressDisplay {
 public:
  struct Settings {
    DisplayStyle style = DisplayStyle::Plain;
    DisplayOptions options;
    // Where live lines read the width and the clock; tests set their own.
    std::function<int()> width;
    std::function<std::chrono::steady_clock::time_point()> now;
  };

  ProgressDisplay(std::ostream& out, Settings settings);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  bool quiet() const { return settings_.options.quiet; }
  bool verbose() const { return settings_.options.verbose; }

  // How many builds the update runs: the overall line's n.
  void planned(int builds);
  // A build begins ("26.02.5"); the one before it is complete.
  void buildStarted(const std::string& name);
  // The build's bar: its number of steps, a step done, the detail text.
  void barStarted(int steps);
  void step();
  void detail(const std::string& text);
  // The bar ends (a status line that is no build's begins).
  void barEnded();

  // A line that stays: a status line, a log entry. Not under quiet.
  void line(const std::string& text);
  // A statement the session runs, under verbose only.
  void statement(const std::string& sql);
  // Written under quiet too (the summary). Clears the live lines first.
  void result(const std::string& text);
  // A line for another stream on the same terminal (standard error: a
  // problem report), under quiet too: the live lines go first and come back
  // after it, so that it does not land inside them.
  void aside(std::ostream& to, const std::string& text);

  // Takes the live lines off the screen; plain output is already complete.
  void finish();

 private:
  std::string overallLine(std::size_t columns) const;
  std::string barLine(std::size_t columns) const;
  void redraw();
  void clearLive();
  void write(const std::string& text);

  std::ostream& out_;
  Settings settings_;
  std::chrono::steady_clock::time_point started_;
  bool startedSet_ = false;
  int builds_ = 0;         // planned
  int buildNumber_ = 0;    // the one running, counted from 1
  std::string buildName_;
  bool barActive_ = false;
  int steps_ = 0;
  int done_ = 0;
  std::string detail_;
  // What the live lines occupy: their lengths and the width they were drawn at.
  std::vector<std::size_t> shown_;
  int shownWidth_ = 0;
};

}  // namespace framework
