// ProgressDisplay: how an update's progress looks on standard output.
//
// Live (a terminal that is not TERM=dumb, and NO_COLOR unset): lines that
// scroll (status lines, log entries) above two lines redrawn in place, the
// overall line and the build's bar:
//
//   Build 5 of 24: 26.02.5, 0:42 elapsed, about 1:10 left in this build
//   [##########..........] 12/40  Aktualisiere Dokumentvorlagen 10 von 162
//
// The time left is the running build's, from its tasks done, once it has run
// a few seconds (builds differ too much for one to stand for another); in the
// last build it is the update's. Both lines are cut to the terminal's width,
// read at every redraw; a task's own counter ("10 von 162") stays when its
// text is shortened. The cursor rests at the start of the live lines and they
// are drawn without automatic wrap, so a redraw erases from there down: what
// a resize made of them (rewrapped, cut) goes, and nothing above them is
// touched; no copy of them stays in the scrollback.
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

// A task's detail text cut to `columns` characters, keeping its counter
// ("10 von 162", "(Statement 3 von 40)") whole and shortening the words before
// it; empty when not even the counter fits.
std::string fitDetail(std::string_view text, std::size_t columns);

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
  // Takes the live lines off the screen on every way out, an exception's
  // included, so that a message printed afterwards does not land on them.
  ~ProgressDisplay();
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
  // The live lines drawn anew, and what takes them off the screen; empty
  // where there is nothing to draw or to take off.
  std::string frame();
  std::string clearText();
  void redraw();
  void clearLive();
  void write(const std::string& text);

  // A build's time left is shown once it has run this long.
  static constexpr std::chrono::seconds kTimeLeftAfter{3};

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
  std::chrono::steady_clock::time_point barStarted_;
  bool shown_ = false;  // live lines are on the screen, the cursor at their start
};

}  // namespace framework
