/*
 * Drives one display through a scripted update of three builds, six steps each, written into a
 * string stream. The width comes from an injected callback and the clock from a fake that advances
 * one second per read. The output is fed to a terminal emulator so the tests see what a terminal
 * would show. The tests check that live frames fit the width and leave no stale rows, and that the
 * time-left text is right. They also cover how details and texts are shortened, what a resized
 * window leaves behind, and the plain and quiet outputs.
 */
#include "framework/progress/ProgressDisplay.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "support/TerminalScreen.h"

namespace {

using framework::DisplayStyle;
using framework::ProgressDisplay;
using testsupport::TerminalScreen;

// Counts UTF-8 code points rather than bytes: every byte counts except continuation bytes
// (10xxxxxx). "Prüfung" is 8 bytes, but the two bytes of ü count once, giving 7.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Matches a row that begins like a live line: the overall "Build n of m: " line, a bar "[##..]
// n/m", or a bare "n/m" counter.
const std::regex kLiveLine(R"(^(Build \d+ of \d+: |\[[#.]*\] \d+/\d+|\d+/\d+))");

// An update of three builds as the host reports it, drawn by one display
// whose width the test may change between the steps it takes.
class Update {
 public:
  // Both lambdas capture this, so the display reads width_ and now_ of this very object at each
  // call. A setWidth takes effect at the next redraw, and every clock read is one second later
  // than the last. out_ is declared before display_, so the stream exists before the display is
  // given it and outlives it.
  Update(DisplayStyle style, int width, framework::DisplayOptions options = {}) : width_(width) {
    ProgressDisplay::Settings settings;
    settings.style = style;
    settings.options = options;
    settings.width = [this] { return width_; };
    settings.now = [this] { return now_ += std::chrono::seconds(1); };
    display_ = std::make_unique<ProgressDisplay>(out_, settings);
  }

  // Runs build `b` of three; `after` is called after every step.
  template <typename After>
  void build(int b, After after) {
    // Only the first build announces the plan of three builds and the header line.
    if (b == 1) {
      display_->planned(3);
      display_->line("Update from 260200 to 260203: 3 builds (target 260203)");
    }
    // Called before every build, including the first, when no bar has been started yet.
    display_->barEnded();
    display_->buildStarted("26.02." + std::to_string(b));
    display_->line("Aktualisierung auf Build '26.02." + std::to_string(b) + "'");
    // Each of the six steps gives a detail, a statement and a step. Step 5 also gives a report
    // through aside and step 3 a long line. after() then runs once per step, 18 times over the
    // three builds, which the time-left test counts on.
    display_->barStarted(6);
    for (int s = 1; s <= 6; ++s) {
      display_->detail("Aktualiere Daten - Dokumentvorlagen " + std::to_string(s * 27) +
                       " von 162, Vorlage für Gewerbesteuererklärung und Umsatzsteuervoranmeldung");
      display_->statement("INSERT INTO Dokumentvorlagen (Dok_Id, Dok_Name)\r\n  VALUES (" + std::to_string(s) +
                          ", 'Vorlage')");
      display_->step();
      // The report goes to the same stream as everything else, so it appears once per build; the
      // quiet test expects it three times.
      if (s == 5) display_->aside(out_, "Problembericht: Die Rückgabedatei fehlt.");
      if (s == 3)
        display_->line("  CDBUpdate_System: Ändere GUID für Mitarbeiter: Meyer (Nr=10001, ID=2001) --- Alte GUID: "
                       "{6F9619FF-8B86-D011-B42D-00C04FC964FF} --> INFORMATION");
      after();
    }
    // The closing line of the build comes after its sixth step, outside the bar's steps.
    display_->line("  Datenbankupdate: Datenbankupdate '26.02." + std::to_string(b) + "' abgeschlossen --> OK");
  }
  void build(int b) {
    build(b, [] {});
  }
  void end() {
    // The result comes before finish; the tests expect the live lines gone afterwards and this
    // summary as the last line.
    display_->result("Summary: 3 builds run, 18 statements executed by the scripts and tasks, 0 warnings");
    display_->finish();
  }

  std::string output() const { return out_.str(); }
  // What was written since the last call.
  std::string fresh() {
    const std::string all = out_.str();
    std::string text = all.substr(read_);
    read_ = all.size();
    return text;
  }
  void setWidth(int width) { width_ = width; }

 private:
  std::ostringstream out_;
  std::unique_ptr<ProgressDisplay> display_;
  int width_;
  // Starts at the clock's epoch; the first read through settings.now returns one second past it.
  std::chrono::steady_clock::time_point now_{};
  std::size_t read_ = 0;
};

// A complete frame: the live lines are the last rows, the cursor at the
// start of the first, and no live line stays behind above them.
void expectCleanFrame(const TerminalScreen& screen, const std::string& label) {
  const auto rows = screen.rows();
  // Any sequence the screen reports as unknown fails the frame.
  ASSERT_EQ(screen.unknown(), "") << label;
  const auto cursor = static_cast<std::size_t>(screen.cursorRow());
  ASSERT_LT(cursor, rows.size()) << label;
  // The cursor sits on the first live line, and at most the overall line and the bar lie from
  // there to the bottom.
  EXPECT_LE(rows.size() - cursor, 2u) << label << "\n" << screen.text();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!std::regex_search(rows[r], kLiveLine)) continue;
    // A live-looking row above the cursor was not cleared by the redraw.
    EXPECT_GE(r, cursor) << label << ": a stale line in row " << r << "\n" << screen.text();
    // Drawn one column short of the width, so the terminal never wraps it.
    EXPECT_LT(characters(rows[r]), static_cast<std::size_t>(screen.width())) << label << ": " << rows[r];
  }
}

TEST(ProgressDisplayTest, LiveLinesFitTheWidthAndLeaveNothingStale) {
  // 12 and 20 are below the widths at which the overall line (24) and the bar (20) must appear.
  for (int width : {12, 20, 40, 60, 80, 200}) {
    const std::string label = std::to_string(width) + " columns";
    Update update(DisplayStyle::Live, width, {false, true});
    TerminalScreen screen(width);
    bool sawOverall = false, sawBar = false;
    auto check = [&] {
      const std::string output = update.fresh();
      // Every intermediate frame is checked, not only the state after the whole chunk.
      for (std::string_view frame : testsupport::framesOf(output)) {
        screen.feed(frame);
        const auto rows = screen.rows();
        // Only the last two rows can hold live lines; the start index also guards a screen of
        // fewer than two rows.
        for (std::size_t r = rows.size() >= 2 ? rows.size() - 2 : 0; r < rows.size(); ++r) {
          if (std::regex_search(rows[r], std::regex(R"(^Build \d of 3: 26\.02\.\d)"))) sawOverall = true;
          if (std::regex_search(rows[r], std::regex(R"(^\[[#.]+\] \d/6)"))) sawBar = true;
        }
        expectCleanFrame(screen, label);
      }
    };
    for (int b = 1; b <= 3; ++b) update.build(b, check);
    update.end();
    check();
    EXPECT_TRUE(sawOverall || width < 24) << label;
    EXPECT_TRUE(sawBar || width < 20) << label;
    // At the end the live lines are gone and the summary is the last line.
    const auto rows = screen.rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.back(), "") << label;
    // The summary is 82 characters, so among the widths tried only 200 keeps it on one row;
    // narrower screens wrap it, and the check is skipped for them.
    EXPECT_TRUE(rows[rows.size() - 2].ends_with("0 warnings") || width < 100) << label << "\n" << screen.text();
    for (const auto& row : rows) EXPECT_FALSE(std::regex_search(row, kLiveLine)) << label << ": " << row;
  }
}

// The time left comes from the running build's tasks, once it ran a few
// seconds (each call of the clock is a second here), never from builds that
// went before: the last build's is the update's.
TEST(ProgressDisplayTest, TheTimeLeftIsTheRunningBuildsFromItsTasks) {
  // At 200 columns no line is shortened, so the full overall text can be matched.
  Update update(DisplayStyle::Live, 200);
  TerminalScreen screen(200);
  std::vector<std::string> overall;
  for (int b = 1; b <= 3; ++b)
    update.build(b, [&] {
      screen.feed(update.fresh());
      const auto rows = screen.rows();
      // The cursor is at the start of the first live line, so this row is the overall line after
      // each step.
      overall.push_back(rows[static_cast<std::size_t>(screen.cursorRow())]);
    });
  // Three builds times six steps.
  ASSERT_EQ(overall.size(), 18u);
  for (std::size_t i = 0; i < overall.size(); ++i) {
    // Maps the index to build and step; for example i = 7 gives build 2, step 2.
    const int build = static_cast<int>(i / 6) + 1, done = static_cast<int>(i % 6) + 1;
    const std::string head = "Build " + std::to_string(build) + " of 3: 26.02." + std::to_string(build) +
                             R"(, \d:\d\d elapsed)";
    std::string expected = head;
    // After the sixth step no time is left. Builds 1 and 2 say "in this build", while the last
    // build's remaining time is the whole update's and has no suffix.
    if (done < 6) expected += build < 3 ? R"(, about \d:\d\d left in this build)" : R"(, about \d:\d\d left)";
    EXPECT_TRUE(std::regex_match(overall[i], std::regex(expected))) << "build " << build << ", step " << done << ": "
                                                                     << overall[i];
  }
  const auto rows = screen.rows();
  // The last bar is full (40 marks at this width), and its detail is the sixth, 6 × 27 = 162.
  EXPECT_TRUE(std::regex_match(rows.back(), std::regex(R"(\[#{40}\] 6/6  Aktualiere Daten - Dokumentvorlagen 162 von 162, .*)")))
      << rows.back();
}

// The trailing counter is kept while the prefix is cut with "...". At 30 columns this gives
// "Aktualisiere Dok..." (19) plus " 10 von 162" (11), exactly 30. With no room for any prefix,
// only the counter remains, and below the counter's length the result is empty.
TEST(ProgressDisplayTest, ADetailKeepsItsCounterWhenItIsShortened) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* expected;
  } cases[] = {
      {"Aktualisiere Dokumentvorlagen 10 von 162", 40, "Aktualisiere Dokumentvorlagen 10 von 162"},
      {"Aktualisiere Dokumentvorlagen 10 von 162", 30, "Aktualisiere Dok... 10 von 162"},
      {"SQL-Update 260224 (Statement 12 von 40)", 30, "SQL-U... (Statement 12 von 40)"},
      {"SQL-Update 260224 (Statement 12 von 40)", 24, "(Statement 12 von 40)"},
      {"Aktualisiere Dokumentvorlagen 10 von 162", 11, "10 von 162"},
      {"Aktualisiere Dokumentvorlagen 10 von 162", 9, ""},
      {"Aktualisiere Daten - Dokumentvorlagen", 20, "Aktualisiere Date..."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(framework::fitDetail(c.text, c.columns), c.expected) << c.text << " in " << c.columns;
}

TEST(ProgressDisplayTest, ANarrowedOrWidenedTerminalKeepsNoLeftovers) {
  // lag: the window changes while frames drawn for the old width are on
  // their way, as when a terminal is resized while a program writes.
  struct Case {
    int from, to;
    bool lag;
  } cases[] = {{120, 40, false}, {80, 30, false}, {200, 61, false}, {40, 120, false}, {60, 15, false},
               {80, 60, true},   {60, 40, true},  {40, 25, true},   {80, 25, true},  {25, 80, true}};
  for (const auto& c : cases) {
    const std::string label =
        std::to_string(c.from) + " to " + std::to_string(c.to) + " columns" + (c.lag ? ", late" : "");
    Update update(DisplayStyle::Live, c.from);
    TerminalScreen screen(c.from);
    update.build(1);
    int late = 0;
    update.build(2, [&] {
      screen.feed(update.fresh());
      // Halfway through build 2 the window changes; the next redraw reads the new width.
      if (screen.width() == c.from && update.output().find("3/6") != std::string::npos) {
        screen.resize(c.to);
        if (!c.lag) update.setWidth(c.to);
      } else if (c.lag && screen.width() == c.to && ++late == 2) {
        update.setWidth(c.to);
      }
    });
    // By build 3 every frame must be clean again, so any leftovers of the resize have to be
    // repaired by then.
    update.build(3, [&] {
      const std::string output = update.fresh();
      for (std::string_view frame : testsupport::framesOf(output)) {
        screen.feed(frame);
        expectCleanFrame(screen, label);
      }
    });
    EXPECT_EQ(screen.width(), c.to) << label;
  }
}

TEST(ProgressDisplayTest, PlainOutputHasNoControlCharacterAndOneOverallLinePerBuild) {
  for (int width : {20, 80}) {
    Update update(DisplayStyle::Plain, width, {false, true});
    for (int b = 1; b <= 3; ++b) update.build(b);
    update.end();
    const std::string out = update.output();
    // The cast lets UTF-8 bytes (0x80 and up) pass, while a carriage return or escape byte fails.
    for (char c : out) ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    EXPECT_TRUE(std::regex_search(out, std::regex("\nBuild 1 of 3: 26\\.02\\.1, 0:0\\d elapsed\nAktualisierung auf "
                                                 "Build '26\\.02\\.1'\n")))
        << out;
    EXPECT_NE(out.find("\nBuild 3 of 3: 26.02.3, "), std::string::npos) << out;
    // Verbose: each statement on one line.
    EXPECT_NE(out.find("\n    SQL: INSERT INTO Dokumentvorlagen (Dok_Id, Dok_Name) VALUES (1, 'Vorlage')\n"),
              std::string::npos)
        << out;
    // Details in full: plain lines are for logs and pipes, never cut.
    EXPECT_NE(out.find("Umsatzsteuervoranmeldung\n"), std::string::npos);
  }
}

TEST(ProgressDisplayTest, QuietShowsTheResultOnly) {
  for (auto style : {DisplayStyle::Plain, DisplayStyle::Live}) {
    Update update(style, 80, {true, false});
    for (int b = 1; b <= 3; ++b) update.build(b);
    update.end();
    // A problem report on standard error shows under quiet as well.
    std::string report = "Problembericht: Die Rückgabedatei fehlt.\n";
    // In both styles quiet output is exactly the three step-5 reports and the summary, nothing
    // else.
    EXPECT_EQ(update.output(), report + report + report +
                                   "Summary: 3 builds run, 18 statements executed by the scripts and tasks, 0 warnings\n");
  }
}

TEST(ProgressDisplayTest, TextsAreCutByCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string expected;
  } cases[] = {
      {"Prüfung", 7, "Prüfung"},
      {"Prüfungsänderung", 8, "Prüfu..."},
      {"äöü", 2, "äö"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::fitText(c.text, c.columns), c.expected) << c.text;
  // Durations are m:ss below an hour and h:mm:ss from an hour on: 725 s is 12 min 5 s, and 3723 s
  // is 1 h 2 min 3 s.
  EXPECT_EQ(framework::durationText(std::chrono::seconds(42)), "0:42");
  EXPECT_EQ(framework::durationText(std::chrono::seconds(725)), "12:05");
  EXPECT_EQ(framework::durationText(std::chrono::seconds(3723)), "1:02:03");
}

}  // namespace
