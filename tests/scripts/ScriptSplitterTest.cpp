// The splitter alone: how a text becomes batches, in both encodings and in
// the check-only mode that only counts them.
#include "scripts/ScriptSplitter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "automation/Codepage.h"
#include "automation/ComError.h"

namespace {

using Statements = std::vector<std::string>;
using dbu::script::TextEncoding;

std::string missingDbo(const std::string& line) {
  return "In der Zeile \r\n" + line + "\r\nfehlt die DBO-Angabe!\r\n";
}

struct SplitCase {
  const char* name;
  std::string script;  // UTF-8
  Statements statements;
  std::string message = {};  // where the dbo check stopped splitting
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

const SplitCase kSplitCases[] = {
    {"empty text", "", {}},
    {"comment lines only", "-- one\r\n   -- two\r\n/* three\r\nfour */\r\n", {}},
    {"no GO: one statement without its comment lines",
     "SELECT 1\r\n-- note\r\nSELECT 2",
     {"SELECT 1\r\nSELECT 2"}},
    {"last line without break stands alone", "A\r\nB\r\nGO\r\nC", {"A\r\nB\r\n", "C"}},
    {"GO CRLF at the end adds no statement", "A\r\nGO\r\n", {"A\r\n"}},
    {"final break keeps CRLF on the last line", "A\r\nB\r\n", {"A\r\nB\r\n"}},
    {"lines of spaces stay, empty lines go", "A\r\n\r\n   \r\n\r\nB", {"A\r\n   \r\nB"}},
    {"LF alone is a break", "A\nGO\nB\n", {"A\r\n", "B\r\n"}},
    {"CR alone is no break", "A\rB\r\nC", {"A\rB\r\nC"}},
    {"CR before CR LF stays in the line", "A\r\r\nB", {"A\r\r\nB"}},
    {"break marker in any case", "A>>vbCrLf<<GO>>VBCRLF<<B", {"A\r\n", "B"}},
    {"break marker after CR", "A\r>>vbcrlf<<B", {"A\r\r\nB"}},
    {"incomplete marker is text", ">>VBCRLF< >VBCRLF<<", {">>VBCRLF< >VBCRLF<<"}},
    {"go in lower case", "A\r\ngo\r\nB", {"A\r\n", "B"}},
    {"GO between spaces", "A\r\n   Go   \r\nB", {"A\r\n", "B"}},
    {"GO with line comment", "A\r\ngo -- next batch\r\nB", {"A\r\n", "B"}},
    {"GO with semicolon", "A\r\nGO;\r\nB", {"A\r\n", "B"}},
    {"GO with count", "A\r\nGO 5\r\nB", {"A\r\n", "B"}},
    {"GO directly followed by digit", "A\r\nGO5\r\nB", {"A\r\n", "B"}},
    {"GO followed by non-ASCII", "A\r\nGO\xC3\xA4\r\nB", {"A\r\n", "B"}},
    {"GO as last line", "A\r\nGO", {"A\r\n"}},
    {"GOTO is no separator", "A\r\nGOTO label\r\nB", {"A\r\nGOTO label\r\nB"}},
    {"GO_X is no separator", "A\r\nGO_X\r\nB", {"A\r\nGO_X\r\nB"}},
    {"block comment on one line stays",
     "A /* note */ B\r\nSELECT '/* x */'\r\nGO",
     {"A /* note */ B\r\nSELECT '/* x */'\r\n"}},
    {"opener and closer lines lose their code",
     "A\r\nX /* open\r\nGO\r\nCREATE PROCEDURE P\r\nend */ Y\r\nB",
     {"A\r\nB"}},
    {"closer may share the opener's asterisk", "A /*/ B\r\nC", {"A /*/ B\r\nC"}},
    {"line comment before opener does not open", "A -- x /* y\r\nB", {"A -- x /* y\r\nB"}},
    {"commented closer does not close", "/*\r\n  -- */\r\nA\r\n*/\r\nB", {"B"}},
    {"tab and no-break space become spaces",
     "\tA\xC2\xA0\xC2\xA0" "B\t\r\n\t-- note\r\nC\r\n\tGO\xC2\xA0\r\nD",
     {" A  B \r\nC\r\n", "D"}},
    {"other non-ASCII stays", "SELECT '\xC3\xA4\xC2\xA1'", {"SELECT '\xC3\xA4\xC2\xA1'"}},
    {"dbo in brackets passes",
     "CREATE PROCEDURE [dbo].[X]\r\nAS SELECT 1\r\nGO",
     {"CREATE PROCEDURE [dbo].[X]\r\nAS SELECT 1\r\n"}},
    {"dbo. prefix passes", "CREATE VIEW dbo.V AS SELECT 1", {"CREATE VIEW dbo.V AS SELECT 1"}},
    {"DBO anywhere in the line passes",
     "create trigger T on DBO.Tab for insert",
     {"create trigger T on DBO.Tab for insert"}},
    {"missing dbo stops, earlier statements stay",
     "A\r\nGO\r\nB\r\nCREATE PROCEDURE X\r\nAS SELECT 1\r\nGO\r\nC",
     {"A\r\n"},
     missingDbo("CREATE PROCEDURE X")},
    {"missing dbo in lower case and after a tab",
     "create\tfunction F() RETURNS INT",
     {},
     missingDbo("create function F() RETURNS INT")},
    {"indented CREATE is not checked", " CREATE PROCEDURE X", {" CREATE PROCEDURE X"}},
    {"CREATE OR ALTER is not checked", "CREATE OR ALTER PROCEDURE X", {"CREATE OR ALTER PROCEDURE X"}},
    {"two spaces after CREATE are not checked", "CREATE  PROCEDURE X", {"CREATE  PROCEDURE X"}},
    {"CREATE TABLE is not checked", "CREATE TABLE X (A INT)", {"CREATE TABLE X (A INT)"}},
    {"commented CREATE is not checked",
     "-- CREATE PROCEDURE X\r\n/*\r\nCREATE VIEW V\r\n*/\r\nA",
     {"A"}},
    // Lines the fast path handles apart: copied, joined across dropped lines, or left as they are.
    {"kept lines joined across dropped ones",
     "A\r\n-- x\r\nB\r\n/* c\r\nd */\r\n\r\nC",
     {"A\r\nB\r\nC"}},
    {"LF and CR LF lines mixed", "A\nB\r\nC\nGO\nD\r\n", {"A\r\nB\r\nC\r\n", "D\r\n"}},
    {"CR before dashes is no line comment", "\r--x\r\nA", {"\r--x\r\nA"}},
    {"no-break space cut by a marker stays", "A\xC2>>VBCRLF<<\xA0" "B", {"A\xC2\r\n\xA0" "B"}},
    {"tabs and no-break spaces mixed", "\xC2\xA0\tA\t\xC2\xA0" "B\r\nC", {"  A  B\r\nC"}},
    {"closer before the opener does not close",
     "A */\r\nB /* x\r\nC\r\nD */\r\nE",
     {"A */\r\nE"}},
    {"comment never closed drops the rest, GO lines too",
     "A\r\n/* open\r\nB\r\nGO\r\nC",
     {"A\r\n"}},
    {"text ending in a marker", "A>>VBCRLF<<", {"A\r\n"}},
    {"marker before CR LF leaves an empty line", "A>>VBCRLF<<\r\nB", {"A\r\nB"}},
    {"CREATE indented by a tab is not checked", "\tCREATE PROCEDURE X", {" CREATE PROCEDURE X"}},
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

Statements collect(std::string_view text, std::string& message, TextEncoding encoding) {
  Statements out;
  message = dbu::script::split(text, [&](std::string_view s) { out.emplace_back(s); }, encoding);
  return out;
}

TEST_P(SplitTest, HandsOnEachStatementAndTheMessage) {
  const SplitCase& c = GetParam();
  std::string message = "left over";
  EXPECT_EQ(collect(c.script, message, TextEncoding::Utf8), c.statements);
  EXPECT_EQ(message, c.message);
}

TEST_P(SplitTest, CheckOnlyCountsWhatIsHandedOn) {
  const SplitCase& c = GetParam();
  std::string message = "left over";
  EXPECT_EQ(dbu::script::countBatches(c.script, message), c.statements.size());
  EXPECT_EQ(message, c.message);
}

// Split as Windows-1252 bytes, each statement converted afterwards: the same
// statements as the UTF-8 text gives.
TEST_P(SplitTest, Windows1252BytesSplitAsTheirUtf8Text) {
  const SplitCase& c = GetParam();
  std::string bytes;
  try {
    bytes = automation::utf8ToCp1252(c.script);
  } catch (const automation::ComError&) {
    GTEST_SKIP() << "the text has no Windows-1252 form";
  }
  std::string message;
  Statements statements = collect(bytes, message, TextEncoding::Windows1252);
  for (auto& s : statements) s = automation::cp1252ToUtf8(s);
  EXPECT_EQ(statements, c.statements);
  EXPECT_EQ(automation::cp1252ToUtf8(message), c.message);
  EXPECT_EQ(dbu::script::countBatches(bytes, message, TextEncoding::Windows1252), c.statements.size());
}

INSTANTIATE_TEST_SUITE_P(Scripts, SplitTest, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
