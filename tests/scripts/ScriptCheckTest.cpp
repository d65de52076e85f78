// The authoring check: each place where the splitter's line rules change or
// drop what the author wrote is reported with its line; scripts written for
// the rules pass clean.
#include "scripts/ScriptCheck.h"

#include <gtest/gtest.h>

#include "automation/Codepage.h"
#include "scripts/ScriptResources.h"

namespace dbu::script {
// Names a finding in a failing assertion.
void PrintTo(const Finding& f, std::ostream* os) { *os << f.line << ": " << f.what; }
}  // namespace dbu::script

namespace {

using dbu::script::checkScript;
using dbu::script::Finding;
using Findings = std::vector<Finding>;

struct CheckCase {
  const char* name;
  std::string script;
  Findings findings;
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }

const CheckCase kCases[] = {
    {"plain batches", "SELECT 1\r\nGO\r\n-- note\r\nUPDATE t SET a = 'x' /* one line */\r\nGO\r\n", {}},
    {"a real multi-line comment", "/* header\r\n   more */\r\nSELECT 1\r\n", {}},
    {"'/*' inside a string",
     "UPDATE t SET a = 'a/*b'\r\nUPDATE t SET b = 1\r\n*/ x\r\nUPDATE t SET c = 2\r\n",
     {{1, "'/*' inside a string starts a comment: this line and every line up to the next '*/' are "
          "dropped, to line 3"},
      {3, "text after '*/' is dropped with the comment lines"}}},
    {"'/*' inside a quoted name, never closed",
     "SELECT [a/*b]\r\nFROM t\r\n",
     {{1, "'/*' inside a [quoted name] starts a comment: this line and every line up to the next '*/' "
          "are dropped, to the end of the script"}}},
    {"code before '/*'", "SELECT 1 /* why\r\n   because */\r\n",
     {{1, "code before '/*' is dropped with the comment lines"}}},
    {"code after '*/'", "/* why\r\n   because */ SELECT 1\r\n",
     {{2, "text after '*/' is dropped with the comment lines"}}},
    {"a comment closed on a '--' line",
     "/* start\r\n-- end */\r\nSELECT 1\r\nSELECT 2 */\r\n",
     {{2, "'*/' on a line starting with '--' does not close the comment opened at line 1: dropping "
          "goes on to line 4"}}},
    {"nested comments",
     "/* outer\r\n/* inner */\r\nstill comment\r\n*/\r\nSELECT 1\r\n",
     {{2, "a nested comment is still open: this '*/' ends the comment opened at line 1, the lines "
          "after it are kept as code"}}},
    {"lines inside a multi-line string",
     "INSERT INTO t VALUES ('first\r\n\r\n-- not a comment\r\nGO\r\nlast')\r\n",
     {{2, "an empty line inside a string is dropped from it"},
      {3, "a line starting with '--' inside a string is dropped from it"},
      {4, "a GO line inside a string splits it into two batches"}}},
    {"tabs and no-break spaces in strings",
     "SELECT 'a\tb', [x\xC2\xA0y]\r\nSELECT\t1\r\n",
     {{1, "a tab inside a string becomes a space"}}},
    {"a no-break space in a quoted name", "SELECT [x\xC2\xA0y]\r\n",
     {{1, "a no-break space inside a [quoted name] becomes a space"}}},
    {"GO with a count", "INSERT INTO t DEFAULT VALUES\r\nGO 3\r\n",
     {{2, "'GO 3' runs the batch once: the count is ignored"}}},
    {"the break marker", "SELECT 1>>vbcrlf<<SELECT 2\r\n",
     {{1, "'>>VBCRLF<<' (in any letter case) becomes a line break"}}},
    {"GO inside a comment the splitter keeps", "SELECT 1 /* a */ /* b\r\nGO\r\n*/\r\n",
     {{2, "a GO line inside a comment ends the batch there"}}},
};

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, ReportsWhatTheRulesChange) {
  EXPECT_EQ(checkScript(GetParam().script), GetParam().findings);
}

// dbupdate checks a Windows-1252 file in its own bytes.
TEST_P(CheckTest, ReportsTheSameForWindows1252Bytes) {
  EXPECT_EQ(checkScript(automation::utf8ToCp1252(GetParam().script), dbu::script::TextEncoding::Windows1252),
            GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTest, ::testing::ValuesIn(kCases));

TEST(CheckEmbeddedScripts, EveryEmbeddedScriptPassesClean) {
  const auto& resources = dbu::embeddedResources();
  for (const auto& [type, name] : resources.list())
    EXPECT_EQ(checkScript(automation::cp1252ToUtf8(*resources.find(type, name))), Findings{}) << name;
}

}  // namespace
