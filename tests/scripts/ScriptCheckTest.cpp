// The authoring check: each place where the splitter's line rules change or
// drop what the author wrote is reported with its line, column, kind and
// severity, repeats in one string or comment as one finding; after a stop at
// a CREATE line nothing more; scripts written for the rules pass clean.
#include "scripts/ScriptCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "automation/Codepage.h"
#include "scripts/ScriptResources.h"
#include "scripts/ScriptSplitter.h"

namespace dbu::script {
// Names a finding in a failing assertion.
void PrintTo(const Finding& f, std::ostream* os) {
  *os << f.line << ":" << f.column << ": " << severityName(f.severity()) << ": " << f.what << " ["
      << kindInfo(f.kind).name << "] x" << f.occurrences << " to " << f.lastLine;
}
}  // namespace dbu::script

namespace {

using dbu::script::checkScript;
using dbu::script::Finding;
using dbu::script::FindingKind;
using dbu::script::Severity;
using dbu::script::TextEncoding;
using Findings = std::vector<Finding>;
using K = FindingKind;

// A finding as the table writes it; one place unless `occurrences` says more.
Finding at(std::size_t line, std::size_t column, FindingKind kind, std::string what, std::size_t occurrences = 1,
           std::size_t lastLine = 0) {
  return {line, column, kind, std::move(what), occurrences, lastLine ? lastLine : line};
}

struct CheckCase {
  const char* name;
  std::string script;  // UTF-8; every character also exists in Windows-1252
  Findings findings;
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }

const CheckCase kCases[] = {
    {"plain batches", "SELECT 1\r\nGO\r\n-- note\r\nUPDATE t SET a = 'x' /* one line */\r\nGO\r\n", {}},
    {"a real multi-line comment", "/* header\r\n   more */\r\nSELECT 1\r\n", {}},
    {"GO 1, and GO followed by a comment", "SELECT 1\r\nGO 1\r\nSELECT 2\r\ngo -- 3\r\n", {}},
    {"'/*' inside a string",
     "UPDATE t SET a = 'a/*b'\r\nUPDATE t SET b = 1\r\n*/ x\r\nUPDATE t SET c = 2\r\n",
     {at(1, 20, K::CommentInString,
         "'/*' inside a string starts a comment: this line and every line up to the next '*/' are dropped, "
         "to line 3"),
      at(3, 4, K::TextAfterComment, "text after '*/' is dropped with the comment lines")}},
    {"'/*' inside a quoted name, never closed",
     "SELECT [a/*b]\r\nFROM t\r\n",
     {at(1, 10, K::CommentInString,
         "'/*' inside a [quoted name] starts a comment: this line and every line up to the next '*/' are "
         "dropped, to the end of the script")}},
    {"code before '/*'", "SELECT 1 /* why\r\n   because */\r\n",
     {at(1, 1, K::CodeBeforeComment, "code before '/*' is dropped with the comment lines")}},
    {"code after '*/'", "/* why\r\n   because */ SELECT 1\r\n",
     {at(2, 15, K::TextAfterComment, "text after '*/' is dropped with the comment lines")}},
    {"'*/' on '--' lines inside the comment lines",
     "/* start\r\n-- end */\r\n  -- really */\r\nSELECT 1\r\nSELECT 2 */\r\n",
     {at(2, 8, K::DashedClose,
         "'*/' on a line starting with '--' does not end the comment lines begun at line 1: dropping goes on "
         "to line 5; 1 more in these comment lines, the last at line 3",
         2, 3)}},
    {"'*/' on a '--' line ends a comment the splitter keeps",
     "SELECT 1 /* a */ /* b\r\n-- note */ SELECT 2\r\n",
     {at(2, 9, K::DashedClose,
         "'*/' on a line starting with '--' ends the comment begun at line 1, but the splitter drops the line: "
         "the comment runs on over the lines after it, and the code after '*/' is lost")}},
    {"a nested comment",
     "/* outer\r\n/* inner */\r\nstill comment\r\n*/\r\nSELECT 1\r\n",
     {at(2, 10, K::OpenComment,
         "this '*/' ends the comment lines but closes only a nested comment: as written, the comment begun "
         "at line 1 goes on, yet the lines after this one are kept as code")}},
    {"a new comment after '*/'",
     "/* a\r\nb */ /* c\r\nSELECT 1\r\n*/\r\n",
     {at(2, 6, K::OpenComment,
         "a comment opened after '*/' is dropped with this line: the lines after it, comment as written, are "
         "kept as code")}},
    {"a '*/' on a '--' line before a new comment: nothing but comment is dropped",
     "/* a\r\n-- b */\r\n/* c\r\n*/\r\nSELECT 1\r\n", {}},
    {"a '*/' on a '--' line before code in the comment lines",
     "/* a\r\n-- b */ SELECT 2\r\n/* c\r\n*/\r\nSELECT 1\r\n",
     {at(2, 6, K::DashedClose,
         "'*/' on a line starting with '--' does not end the comment lines begun at line 1: dropping goes on "
         "to line 4")}},
    {"comment lines nested in a comment the splitter keeps",
     "/* a */ /* b\r\n  /* c\r\n  */\r\n*/ SELECT 9\r\n", {}},
    {"comment lines that end a comment the splitter keeps",
     "SELECT 1 /* a */ /* b\r\n/* c\r\n*/ */\r\nSELECT 2\r\n",
     {at(3, 4, K::OpenComment,
         "the comment begun at line 1 is closed as written, but the splitter keeps its '/*' and drops the "
         "'*/': the lines after this one, code as written, are comment in the batch")}},
    {"lines inside a multi-line string",
     "INSERT INTO t VALUES ('first\r\n\r\n-- not a comment\r\nGO\r\nlast')\r\n",
     {at(2, 1, K::EmptyLineInString, "an empty line inside a string is dropped from it: the line break is lost"),
      at(3, 1, K::DashedLineInString, "a line starting with '--' inside a string is dropped from it"),
      at(4, 1, K::GoInString, "a GO line inside a string ends the batch there: the text is split in two")}},
    {"a dropped '--' line holds the string's closing quote",
     "INSERT INTO t VALUES ('a\r\n  -- b')\r\nSELECT 1\r\n",
     {at(2, 3, K::DashedLineInString,
         "a line starting with '--' inside a string is dropped from it, and with it the string's closing "
         "quote: the rest of the batch becomes string text")}},
    {"tabs and no-break spaces in strings and quoted names",
     "SELECT 'a\tb', [x\u00A0y]\r\nSELECT\t1 -- a\tb\r\n",
     {at(1, 10, K::TabInString, "a tab inside a string becomes a space"),
      at(1, 17, K::NbspInString, "a no-break space inside a [quoted name] becomes a space")}},
    {"repeats in one string are one finding",
     "SELECT 'a\tb\tc\r\nd\te\r\nf\tg', 'h\ti'\r\n",
     {at(1, 10, K::TabInString, "a tab inside a string becomes a space; 2 more in this string, the last at line 3",
         3, 3),
      at(3, 9, K::TabInString, "a tab inside a string becomes a space")}},
    {"a line feed alone inside a string", "SELECT 'a\nb'\nSELECT 'c'\n",
     {at(1, 10, K::LfInString, "a line feed without carriage return inside a string becomes CR LF")}},
    {"GO with a count", "INSERT INTO t DEFAULT VALUES\r\nGO 3\r\n",
     {at(2, 1, K::GoCount, "'GO 3' runs the batch once, not 3 times")}},
    {"GO with a count as written", "SELECT 1\r\n\tGO5 -- five\r\nSELECT 2\r\ngo  012\r\n",
     {at(2, 2, K::GoCount, "'GO5' runs the batch once, not 5 times"),
      at(4, 1, K::GoCount, "'go  012' runs the batch once, not 12 times")}},
    {"GO 0", "SELECT 1\r\n  go 0\r\n",
     {at(2, 3, K::GoZero, "'go 0' runs the batch once: 0 is no count for the SQL Server tools")}},
    {"the break marker", "SELECT 1>>vbcrlf<<SELECT 2\r\n",
     {at(1, 9, K::Marker, "'>>VBCRLF<<' (in any letter case) becomes a line break")}},
    {"the break marker inside a string, twice on a line", "SELECT '\u00E4>>VBCRLF<<b>>VbCrLf<<c'\r\n",
     {at(1, 10, K::MarkerInString,
         "'>>VBCRLF<<' (in any letter case) inside a string becomes a line break; 1 more in this string, the "
         "last at line 1",
         2, 1)}},
    {"the break marker inside a '--' comment",
     "SELECT 1 -- see >>VBCRLF<< DROP TABLE x\r\nGO\r\n-- x>>vbcrlf<<GO 3\r\n",
     {at(1, 17, K::MarkerInComment,
         "'>>VBCRLF<<' (in any letter case) inside a '--' comment ends the comment: the rest of the line "
         "runs as code"),
      at(3, 5, K::MarkerInComment,
         "'>>VBCRLF<<' (in any letter case) inside a '--' comment ends the comment: the rest of the line "
         "runs as code")}},
    {"the break marker inside a '--' comment, nothing after it to run",
     "SELECT 1 -- see>>VBCRLF<<\r\n-- a>>VBCRLF<<  -- b\r\nSELECT 2 -- c>>VBCRLF<<  \r\n",
     {at(1, 16, K::Marker, "'>>VBCRLF<<' (in any letter case) becomes a line break"),
      at(2, 5, K::Marker, "'>>VBCRLF<<' (in any letter case) becomes a line break"),
      at(3, 14, K::Marker, "'>>VBCRLF<<' (in any letter case) becomes a line break")}},
    {"the break marker puts GO on a line of its own",
     "SELECT 1>>VBCRLF<<GO\r\nSELECT 2\r\nGO>>vbcrlf<<SELECT 3\r\nSELECT 4>>VBCRLF<<go>>VBCRLF<<SELECT 5\r\n",
     {at(1, 9, K::MarkerGo, "'>>VBCRLF<<' (in any letter case) puts GO on a line of its own: the batch ends there"),
      at(3, 3, K::MarkerGo, "'>>VBCRLF<<' (in any letter case) puts GO on a line of its own: the batch ends there"),
      at(4, 9, K::MarkerGo, "'>>VBCRLF<<' (in any letter case) puts GO on a line of its own: the batch ends there"),
      at(4, 21, K::Marker, "'>>VBCRLF<<' (in any letter case) becomes a line break")}},
    {"GO inside a comment the splitter keeps", "SELECT 1 /* a */ /* b\r\nGO\r\n*/\r\n",
     {at(2, 1, K::GoInComment, "a GO line inside a comment the splitter keeps ends the batch there")}},
    {"the stop at a CREATE line without dbo, and nothing after it",
     "SELECT 1\r\nGO\r\nSELECT 2\r\nCREATE VIEW V AS SELECT 1\r\nGO\r\nSELECT 'a\tb'\r\nGO 3\r\n",
     {at(4, 1, K::DboStop,
         "'CREATE VIEW' without dbo stops the splitter: this batch and the one after it never run (lines 3 to "
         "7)")}},
    {"the stop as the last line", "SELECT 1\r\nGO\r\ncreate\tprocedure p AS SELECT 1",
     {at(3, 1, K::DboStop, "'create procedure' without dbo stops the splitter: this batch never runs (line 3)")}},
    {"the stop inside a string",
     "SELECT 'a\tb\r\nc\td\r\nCREATE FUNCTION f() RETURNS INT\r\n'\r\nGO\r\nSELECT 1\r\nGO\r\nSELECT 2\r\n",
     {at(1, 10, K::TabInString, "a tab inside a string becomes a space; 1 more in this string, the last at line 2",
         2, 2),
      at(3, 1, K::DboStop,
         "'CREATE FUNCTION' without dbo stops the splitter: this batch and the 2 after it never run (lines 1 to "
         "8); as SQL Server reads the script, the line stands inside a string begun at line 1 and is no CREATE "
         "statement")}},
    {"the stop inside a comment", "SELECT 1 /* a */ /* b\r\nCREATE TRIGGER t ON x\r\n*/\r\n",
     {at(2, 1, K::DboStop,
         "'CREATE TRIGGER' without dbo stops the splitter: this batch never runs (lines 1 to 3); as SQL Server "
         "reads the script, the line stands inside a comment begun at line 1 and is no CREATE statement")}},
    {"CREATE lines the splitter lets pass",
     "CREATE VIEW dbo.V AS SELECT 1\r\n CREATE VIEW W AS SELECT 1\r\nCREATE  VIEW X AS SELECT 1\r\n"
     "CREATE OR ALTER VIEW Y AS SELECT 1\r\nCREATE TABLE T (a INT)\r\n",
     {}},
};

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, ReportsWhatTheRulesChange) {
  EXPECT_EQ(checkScript(GetParam().script), GetParam().findings);
}

// dbupdate checks a Windows-1252 file in its own bytes.
TEST_P(CheckTest, ReportsTheSameForWindows1252Bytes) {
  EXPECT_EQ(checkScript(automation::utf8ToCp1252(GetParam().script), TextEncoding::Windows1252),
            GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTest, ::testing::ValuesIn(kCases));

// The check stops where the splitter stops, and only there.
TEST_P(CheckTest, StopsWhereTheSplitterStops) {
  std::string message;
  dbu::script::countBatches(GetParam().script, message);
  const Findings findings = checkScript(GetParam().script);
  const bool stopped = !findings.empty() && findings.back().kind == K::DboStop;
  EXPECT_EQ(stopped, !message.empty()) << message;
}

TEST(CheckKinds, EveryKindHasANameAndTheSeverityOfWhatItChanges) {
  for (const auto& k : dbu::script::findingKinds()) {
    EXPECT_EQ(&dbu::script::kindInfo(k.kind), &k) << k.name;
    EXPECT_EQ(dbu::script::findingKindNamed(k.name), k.kind) << k.name;
  }
  EXPECT_EQ(dbu::script::kindInfo(K::DboStop).severity, Severity::Error);
  EXPECT_EQ(dbu::script::kindInfo(K::GoCount).severity, Severity::Error);
  EXPECT_EQ(dbu::script::kindInfo(K::TabInString).severity, Severity::Warning);
  EXPECT_EQ(dbu::script::kindInfo(K::Marker).severity, Severity::Note);
  // A marker that changes what runs is an error, as the change is.
  EXPECT_EQ(dbu::script::kindInfo(K::MarkerInComment).severity, Severity::Error);
  EXPECT_EQ(dbu::script::kindInfo(K::MarkerGo).severity, Severity::Error);
  EXPECT_FALSE(dbu::script::findingKindNamed("tab"));
}

// A line of nothing but break markers, without a line feed: each marker
// once, in a single pass.
TEST(CheckLongLines, EveryMarkerOfALineWithoutLineFeedIsReported) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "SELECT 1>>VBCRLF<<";
  const Findings findings = checkScript(text);
  ASSERT_EQ(findings.size(), 20000u);
  EXPECT_EQ(findings.back().column, 19999u * 18 + 9);
}

TEST(CheckEmbeddedScripts, EveryEmbeddedScriptPassesClean) {
  const auto& resources = dbu::embeddedResources();
  for (const auto& [type, name] : resources.list()) {
    const std::string_view bytes = *resources.find(type, name);
    EXPECT_EQ(checkScript(bytes, TextEncoding::Windows1252), Findings{}) << name;
    EXPECT_EQ(checkScript(automation::cp1252ToUtf8(bytes)), Findings{}) << name;
  }
}

// A sample database script as they are published: tables, data, then a view
// created without a schema. The splitter stops there; so does the report.
TEST(CheckSampleDatabase, ReportsTheStopAtTheViewAndNothingAfterIt) {
  std::ifstream in(SAMPLE_DATABASE_SCRIPT, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  const Findings findings = checkScript(text.str(), TextEncoding::Windows1252);
  ASSERT_FALSE(findings.empty());
  const Finding& stop = findings.back();
  EXPECT_EQ(stop.kind, K::DboStop);
  EXPECT_EQ(stop.line, 56u);
  EXPECT_EQ(stop.what,
            "'CREATE VIEW' without dbo stops the splitter: this batch and the 3 after it never run (lines 56 to 83)");
  for (const Finding& f : findings) EXPECT_LE(f.line, stop.line) << f.what;
}

}  // namespace
