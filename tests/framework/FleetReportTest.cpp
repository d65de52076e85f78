// `dbupdate summary --html`: the page of a night, opened in a real browser.
// A fleet with failures runs whole (`dbupdate run --targets`, its children
// against the scripted ODBC driver); headless Chromium from Debian loads the
// page, runs its script and gives back the rendered DOM and a screenshot.
// DBU_APPROVE=1 copies the screenshot to docs/images/fleet-report.png, the
// README's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "framework/commands/SummaryHtml.h"
#include "framework/commands/SummaryCommand.h"
#include "suite/SqlServerText.h"
#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
namespace tsql = suite::sqlserver;
using Result = testsupport::ProgramResult;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The texts of every match of `pattern`'s first group, in order.
std::vector<std::string> all(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1].str());
  return found;
}

// The part of a page from the element with `id` to the end of its table or section.
std::string part(const std::string& page, const std::string& id, const std::string& end) {
  const auto from = page.find("id=\"" + id + "\"");
  if (from == std::string::npos) return {};
  return page.substr(from, page.find(end, from) - from);
}

class FleetReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "daten");
    fs::create_directories(dir_ / "dok");
  }

  // A database at `version` as the scripted driver plays it, its update lock
  // answering `lock`; `lines` first.
  std::string section(const std::string& name, const std::vector<std::string>& lines = {}, int version = 260200,
                      int lock = 0, const std::string& more = "") {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    text += tsql::reachedQuery() + "\ttable SQL01|" + name + "\n";
    text += tsql::updateLockQuery("QEVyDBU2602") + "\ttable " + std::to_string(lock) + "\n";
    text += tsql::newestFullBackupQuery() + "\ttable 1|2026-02-20 02:00:00|120|0\n";  // two hours old
    text += tsql::recordedVersionQuery() + "\ttable " + std::to_string(version) + "\n";
    text += "prefix:SELECT TYPE_NAME(c.system_type_id), c.max_length\ttable nvarchar|510|1|Latin1_General_CI_AS\n";
    text += "prefix:SELECT TOP 1 GebV_Id \ttable 3\n";
    text += "*\tcount\n";
    const fs::path answers = tmp_.file(name + ".answers", text);
    return "[" + name + "]\nconnection = Driver=" FAKE_ODBC_DRIVER ";Server=sql01;Database=" + name +
           ";UID=dbupdate;Answers=" + answers.string() + ";Dbms=Microsoft SQL Server;DbmsVersion=16.00.1000" + more +
           "\n";
  }

  Result dbupdate(const std::string& arguments) {
    return testsupport::runProgram("cd " + dir_.string() +
                                       " && env -u DBUPDATE_SETTINGS -u DBUPDATE_INSTALLATION_TYPE "
                                       "-u DBUPDATE_DOCUMENTS -u DBUPDATE_DATA_PATH "
                                       "DBUPDATE_ODBC_DRIVERS=" FAKE_ODBC_DRIVER " QEV_SERVER_REGISTRY=" +
                                       (dir_ / "servers.reg").string() + " DBUPDATE_PASSWORD=report " DBUPDATE " " +
                                       arguments,
                                   tmp_);
  }

  // Chromium's rendered DOM of `page` (after its script ran), or with
  // `screenshot` the picture of its first `height` pixels.
  std::string chromium(const fs::path& page, const std::string& fragment = "", const fs::path& screenshot = {},
                       int height = 0) {
    const std::string what = screenshot.empty() ? "--dump-dom"
                                                : "--hide-scrollbars --window-size=1280," + std::to_string(height) +
                                                      " --screenshot=" + screenshot.string();
    const Result r = testsupport::runProgram(
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
            (dir_ / "chromium").string() + " " + what + " 'file://" + page.string() + fragment + "'",
        tmp_);
    EXPECT_EQ(r.exitCode, 0) << "chromium (Debian's package chromium, which ./run installs): " << r.err;
    return r.out;
  }

  testsupport::TempDir tmp_{"dbupdate-fleet-report"};
  const fs::path& dir_ = tmp_.path();
};

// A night of eight databases three at a time, two failing and one refused:
// every target gets its start, end and job slot in the summary; the page lists
// the failures first with their failure line and log, draws each target on
// the timeline in its slot, and sorts its table in the browser.
TEST_F(FleetReport, ANightWithFailuresAsTheBrowserShowsIt) {
  const std::string fkError =
      "prefix:IF NOT EXISTS (SELECT 1 FROM sys.columns WHERE object_id = OBJECT_ID(N'dbo.tKontoauszug') AND name = "
      "N'diHerkunft')\terror 547 The INSERT statement conflicted with the FOREIGN KEY constraint "
      "\"FK_Leistung_Angelegenheit\" & <tIADokvorlagen>.";
  const std::string columnError =
      "prefix:IF NOT EXISTS (SELECT 1 FROM sys.columns WHERE object_id = OBJECT_ID(N'dbo.tKontoauszug') AND name = "
      "N'diHerkunft')\terror 207 Invalid column name 'diHerkunft'.";
  const std::string sections =
      section("bauer") + section("fischer", {}, 260224) + section("hoffmann", {}, 260222) +
      section("koch", {fkError}) + section("lange") + section("meyer", {}, 260200, -1) +
      section("schulz", {columnError}) + section("weber", {}, 250412) + section("zimmermann", {}, 260200, 0, ";Fail=1");
  tmp_.file("kanzleien.conf", "installation-type = 0\ndata-path = daten\ndocuments = dok/{office}/{year}\n" + sections);
  const Result run = dbupdate("run --targets kanzleien.conf --jobs 3 --output runs");
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;

  // Each child's start, end and slot; no two children in one slot at once.
  const auto doc = nlohmann::json::parse(testsupport::readFile(dir_ / "runs" / "summary.json"));
  std::map<int, std::vector<std::pair<std::int64_t, std::int64_t>>> slots;
  for (const auto& t : doc["targets"]) {
    const auto started = framework::instantOf(t["started"].get<std::string>());
    const auto ended = framework::instantOf(t["ended"].get<std::string>());
    ASSERT_TRUE(started && ended) << t.dump();
    EXPECT_LE(*started, *ended) << t.dump();
    ASSERT_TRUE(t["slot"].is_number_integer()) << t.dump();
    EXPECT_GE(t["slot"].get<int>(), 1) << t.dump();
    EXPECT_LE(t["slot"].get<int>(), 3) << t.dump();
    slots[t["slot"].get<int>()].emplace_back(started->time_since_epoch().count(), ended->time_since_epoch().count());
  }
  for (auto& [slot, spans] : slots) {
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first) << "slot " << slot;
  }

  const Result summary = dbupdate("summary --html report.html runs");
  EXPECT_EQ(summary.exitCode, 1) << summary.out << summary.err;
  EXPECT_TRUE(contains(summary.out, "\nReport: report.html\n")) << summary.out;
  const fs::path page = dir_ / "report.html";
  EXPECT_EQ(fs::status(page).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Self-contained: nothing to load, and a policy that would load nothing.
  const std::string html = testsupport::readFile(page);
  EXPECT_LT(html.find("Content-Security-Policy\" content=\"default-src 'none'; style-src 'nonce-"), html.find("<style"));
  for (const char* outside : {"://", " src=", "href=", "url(", "@import"}) EXPECT_FALSE(contains(html, outside)) << outside;

  const std::string dom = chromium(page);
  // The failures first, the worst first, each with its failure line (escaped) and its log.
  const std::string failures = part(dom, "failures-table", "</table>");
  EXPECT_EQ(all(failures, "<td class=\"name\">([^<]*)</td>"),
            (std::vector<std::string>{"koch", "schulz", "zimmermann", "meyer", "weber"}))
      << failures;
  EXPECT_TRUE(contains(failures, "The INSERT statement conflicted with the FOREIGN KEY constraint "
                                 "\"FK_Leistung_Angelegenheit\" &amp; &lt;tIADokvorlagen&gt;."))
      << failures;
  EXPECT_TRUE(contains(failures, "<code>" + (dir_ / "runs" / "koch" / "update.log").string() + "</code>")) << failures;
  EXPECT_TRUE(contains(dom, "9 targets: 3 updated, 1 up to date, 2 failed, 1 refused, 1 no connection, 1 locked in "))
      << part(dom, "totals", "</p>");
  // Every target that ran is a bar of the timeline, in its slot's lane.
  const std::string night = part(dom, "timeline", "</svg>");
  EXPECT_EQ(all(night, "<g class=\"bar (r-[a-z-]+)\"").size(), 9u) << night;
  EXPECT_EQ(all(night, ">(slot [0-9]+)</text>"), (std::vector<std::string>{"slot 1", "slot 2", "slot 3"})) << night;
  // Every target, the failures first; sorted by a column in the browser.
  const std::string table = part(dom, "targets", "</table>");
  EXPECT_EQ(all(table, "<td class=\"name\">([^<]*)</td>"),
            (std::vector<std::string>{"koch", "schulz", "zimmermann", "meyer", "weber", "bauer", "hoffmann", "lange",
                                      "fischer"}))
      << table;
  const std::string byName = part(chromium(page, "#sort=target"), "targets", "</table>");
  EXPECT_EQ(all(byName, "<td class=\"name\">([^<]*)</td>"),
            (std::vector<std::string>{"bauer", "fischer", "hoffmann", "koch", "lange", "meyer", "schulz", "weber",
                                      "zimmermann"}))
      << byName;
  EXPECT_TRUE(contains(byName, "<th data-key=\"target\" aria-sort=\"ascending\">")) << byName;
  // Descending, ties in the order before (failures first).
  const std::string byBuilds = part(chromium(page, "#sort=-builds"), "targets", "</table>");
  EXPECT_EQ(all(byBuilds, "<td class=\"name\">([^<]*)</td>"),
            (std::vector<std::string>{"bauer", "lange", "koch", "schulz", "hoffmann", "zimmermann", "meyer", "weber",
                                      "fischer"}))
      << byBuilds;

  // The picture: a PNG of a few hundred KB at most.
  const fs::path screenshot = dir_ / "fleet-report.png";
  chromium(page, "", screenshot, 1480);
  const std::string png = testsupport::readFile(screenshot);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_LT(png.size(), 400u * 1024);
  if (const char* approve = std::getenv("DBU_APPROVE"); approve && *approve == '1')
    fs::copy_file(screenshot, fs::path(SOURCE_DIR) / "docs" / "images" / "fleet-report.png",
                  fs::copy_options::overwrite_existing);
}

// Names and failure lines come from outside (a summary file anyone may have
// written, a server's message): in the browser they are text, nothing of them
// runs or loads. A summary of an earlier dbupdate, without start, end and
// slot, is in the tables and not on the timeline.
TEST_F(FleetReport, TextFromOutsideStaysTextAndAnEarlierSummaryStillShows) {
  const std::string hostile = "<script>document.title='pwned'</script>";
  nlohmann::ordered_json target = {
      {"name", hostile}, {"result", "failed"}, {"from", 260200}, {"to", 260224}, {"builds", 1},
      {"statements", 147}, {"warnings", 0}, {"seconds", 60.0}, {"peakKiB", 11000}, {"exitCode", 1},
      {"signal", nullptr}, {"failure", "Build 26.02.2 failed: <img src=x onerror=\"document.title='pwned'\"> & \x1b[2J"},
      {"started", "2026-02-14T02:00:00.200+01:00"}, {"ended", "2026-02-14T02:01:00.100+01:00"}, {"slot", 1},
      {"folder", "x\"><u>"}};
  nlohmann::ordered_json doc = {{"targetsFile", "<img src=x onerror=alert(1)>.conf"}, {"shard", {{"index", 1}, {"count", 2}}},
                                {"targetsInFile", 2}, {"jobs", 1}, {"started", "2026-02-14T02:00:00.000+01:00"},
                                {"finished", "2026-02-14T02:01:00.000+01:00"}, {"seconds", 60.0},
                                {"stopped", nullptr}, {"targets", {target}}};
  fs::create_directories(dir_ / "new");
  tmp_.file("new/summary-1-of-2.json", doc.dump());
  // An earlier dbupdate's summary: no end, no slot.
  target = {{"name", "meyer"},  {"result", "updated"}, {"from", 260200}, {"to", 260224}, {"builds", 24},
            {"statements", 2023}, {"warnings", 0},     {"seconds", 5.0},  {"exitCode", 0}, {"signal", nullptr},
            {"failure", nullptr}, {"started", "2026-02-14T02:00:00.300+01:00"}, {"folder", "meyer"}};
  doc["shard"]["index"] = 2;
  doc["targets"] = {target};
  fs::create_directories(dir_ / "old");
  tmp_.file("old/summary-2-of-2.json", doc.dump());

  const Result summary = dbupdate("summary --html report.html new old");
  EXPECT_EQ(summary.exitCode, 1) << summary.out << summary.err;
  const std::string dom = chromium(dir_ / "report.html");
  EXPECT_TRUE(contains(dom, "<title>dbupdate: &lt;img src=x onerror=alert(1)&gt;.conf: 2 targets, 1 not up to date</title>"))
      << dom;
  EXPECT_EQ(all(dom, "(<script|<img|<u>)").size(), 1u) << "only the page's own script: " << dom;
  EXPECT_EQ(all(dom, "<td class=\"name\">([^<]*)</td>"),
            (std::vector<std::string>{"&lt;script&gt;document.title='pwned'&lt;/script&gt;",
                                      "&lt;script&gt;document.title='pwned'&lt;/script&gt;", "meyer"}));
  EXPECT_TRUE(contains(dom, "Build 26.02.2 failed: &lt;img src=x onerror=\"document.title='pwned'\"&gt; &amp; "
                            "\\u001B[2J"))
      << dom;
  EXPECT_TRUE(contains(dom, "/new/x\"&gt;&lt;u&gt;/update.log</code>")) << dom;
  const std::string night = part(dom, "timeline", "</svg>");
  EXPECT_EQ(all(night, "<g class=\"bar (r-[a-z-]+)\"").size(), 1u) << night;
  EXPECT_EQ(all(night, ">(shard [^<]*)</text>"), std::vector<std::string>{"shard 1/2, slot 1"}) << night;
  EXPECT_TRUE(contains(dom, "1 of the targets are not on it")) << dom;

  // The page is never written over a summary it reads.
  const std::string before = testsupport::readFile(dir_ / "new" / "summary-1-of-2.json");
  const Result over = dbupdate("summary --html new/summary-1-of-2.json new old");
  EXPECT_EQ(over.exitCode, 2) << over.out << over.err;
  EXPECT_TRUE(contains(over.err, "new/summary-1-of-2.json")) << over.err;
  EXPECT_EQ(testsupport::readFile(dir_ / "new" / "summary-1-of-2.json"), before);
}

TEST(SummaryHtml, EscapesWhatHtmlAndTheTerminalWouldRead) {
  const struct {
    std::string text, html;
  } cases[] = {
      {"kanzlei-1", "kanzlei-1"},
      {"<script>a & b</script>", "&lt;script&gt;a &amp; b&lt;/script&gt;"},
      {"\" onmouseover='x'", "&quot; onmouseover=&#39;x&#39;"},
      {"&lt;", "&amp;lt;"},
      {std::string("a\0b\x1b[2J\n", 8), "a\\u0000b\\u001B[2J\\u000A"},
      {"M\xc3\xbcller \xff", "M\xc3\xbcller \\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::htmlEscaped(c.text), c.html) << c.text;
}

}  // namespace
