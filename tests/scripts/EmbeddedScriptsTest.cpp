// The migration scripts compiled into the component: which exist, how the
// SQL area splits them, how they are stored, and the texts and batch order
// the database relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/AreaEvents.h"
#include "automation/Codepage.h"
#include "automation/Text.h"
#include "component/CDBUpdate.h"
#include "areas/sql/CDBUpdate_SQL.h"
#include "scripts/ScriptResources.h"
#include "support/Golden.h"
#include "support/UpdateWorld.h"

namespace {

using automation::Variant;
using testsupport::AreaEvents;
using testsupport::UpdateWorld;
using Lines = std::vector<std::string>;

// Statement count of every embedded script as the runner splits it.
const std::map<std::int32_t, std::int32_t> kStatementCounts = {
    {260201, 7}, {260202, 3}, {260203, 20}, {260204, 1}, {260205, 0},
    {260206, 1}, {260221, 5}, {260222, 1},  {260223, 2}, {260224, 1},
};

std::string resourceName(std::int32_t version) { return "DBU" + std::to_string(version); }

std::string_view rawBytes(std::int32_t version) {
  const auto bytes = dbu::embeddedResources().find(dbu::kScriptResourceType, resourceName(version));
  return bytes ? *bytes : std::string_view{};
}

std::string utf8Text(std::int32_t version) { return automation::cp1252ToUtf8(rawBytes(version)); }

// The real SQL area on the embedded scripts, constructed on a scripted session.
class EmbeddedScripts : public ::testing::Test {
 protected:
  EmbeddedScripts() { sql.fConstructor(world.session); }
  ~EmbeddedScripts() override { sql.fDestructor(); }

  Lines statements(std::int32_t version) {
    const std::int32_t count = sql.plTasksBuild(std::to_string(version), false);
    const auto* list = sql.scriptRunner()->poStatementsCollection();
    if (!list) return {};
    EXPECT_EQ(static_cast<std::size_t>(count), list->size());
    return *list;
  }

  UpdateWorld world{UpdateWorld::quietConfig(), /*embeddedScripts=*/true};
  dbu::CDBUpdate_SQL sql;
};

TEST_F(EmbeddedScripts, ExactlyTheReleaseScriptsAreEmbedded) {
  Lines names;
  for (const auto& [type, name] : dbu::embeddedResources().list()) {
    EXPECT_EQ(type, dbu::kScriptResourceType) << name;
    names.push_back(name);
  }
  Lines expected;
  for (const auto& entry : kStatementCounts) expected.push_back(resourceName(entry.first));
  EXPECT_EQ(names, expected);
}

TEST_F(EmbeddedScripts, EveryScriptSplitsIntoItsStatementCountAndRunsOneStepEach) {
  for (const auto& [version, count] : kStatementCounts) {
    SCOPED_TRACE(resourceName(version));
    const std::string v = std::to_string(version);
    EXPECT_EQ(sql.plTasksBuild(v, true), 1);
    EXPECT_EQ(sql.plTasksBuild(v, false), count);

    AreaEvents events(sql, world.log, "CDBUpdate_SQL");
    const std::size_t executedBefore = world.session->executedStatements();
    sql.gUpdateBuild(v);
    EXPECT_EQ(world.session->executedStatements() - executedBefore,
              static_cast<std::size_t>(count));
    EXPECT_EQ(events.events.size(), 2u * static_cast<std::size_t>(count));
  }
}

TEST_F(EmbeddedScripts, BuildsBetweenTheScriptsHaveNone) {
  for (std::int32_t version : {260200, 260207, 260220, 260225, 260299}) {
    EXPECT_EQ(sql.plTasksBuild(std::to_string(version), true), 0) << version;
  }
}

// --- storage -----------------------------------------------------------------------

TEST(EmbeddedScriptBytes, Windows1252WithCrLfAndNoByteOrderMark) {
  for (const auto& entry : kStatementCounts) {
    const std::int32_t version = entry.first;
    SCOPED_TRACE(resourceName(version));
    const std::string_view bytes = rawBytes(version);
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "lone LF at byte " << i;
      } else if (bytes[i] == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at byte " << i;
      } else {
        ASSERT_NE(bytes[i], '\0') << "zero byte at " << i;
      }
      // A lead byte followed by a continuation byte: the file was saved as UTF-8.
      const auto c = static_cast<unsigned char>(bytes[i]);
      if ((c == 0xC2 || c == 0xC3) && i + 1 < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        ASSERT_FALSE(next >= 0x80 && next <= 0xBF) << "UTF-8 sequence at byte " << i;
      }
    }
  }
}

TEST(EmbeddedScriptBytes, UmlautsAreSingleBytesThatArriveAsUtf8) {
  const std::map<std::int32_t, Lines> umlautTexts = {
      {260202, {"Ergänzende", "gültig"}},
      {260203, {"Beträgen", "zurücksetzen", "für", "Überweisungen", "Kontoumsätze", "heißt"}},
      {260204, {"Kontoumsätze"}},
      {260206, {"für"}},
      {260221, {"löschen"}},
      {260222, {"Stammdatenprüfung", "geänderte"}},
      {260223, {"ermäßigter", "Österreich"}},
      {260224, {"für"}},
  };
  for (const auto& [version, texts] : umlautTexts) {
    SCOPED_TRACE(resourceName(version));
    const std::string_view bytes = rawBytes(version);
    const std::string text = automation::cp1252ToUtf8(bytes);
    for (const auto& word : texts) {
      const std::string stored = automation::utf8ToCp1252(word);
      ASSERT_NE(stored.size(), word.size()) << word << " has no umlaut";
      EXPECT_NE(bytes.find(stored), std::string_view::npos) << word;
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
  }
}

// --- texts -------------------------------------------------------------------------

// Every statement of every script as the SQL area splits it, approved in
// tests/scripts/golden/<script>.txt: the texts, names and keys the database
// keeps are reviewed as a diff whenever a script changes.
Lines approvedForm(const Lines& statements) {
  Lines lines;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    lines.push_back("=== statement " + std::to_string(i + 1) + " of " + std::to_string(statements.size()));
    std::string_view rest = statements[i];
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      if (end == std::string_view::npos) {
        lines.push_back(std::string(rest));
        lines.push_back("=== (no line break after the last line)");
        break;
      }
      lines.push_back(std::string(rest.substr(0, end)));
      rest.remove_prefix(end + 2);
    }
  }
  return lines;
}

TEST_F(EmbeddedScripts, EveryScriptsStatementsAreApproved) {
  for (const auto& [version, count] : kStatementCounts)
    EXPECT_GOLDEN(approvedForm(statements(version)), resourceName(version) + ".txt");
}

// Whether a line creates a procedure, function, view or trigger, however it
// is indented or spaced, also as CREATE OR ALTER.
bool createsModule(const std::string& line) {
  std::istringstream words(automation::toUpperAscii(line));
  std::string word;
  if (!(words >> word) || word != "CREATE") return false;
  if (!(words >> word)) return false;
  if (word == "OR" && !(words >> word && word == "ALTER" && words >> word)) return false;
  return word == "PROC" || word == "PROCEDURE" || word == "FUNCTION" || word == "VIEW" ||
         word == "TRIGGER";
}

bool namesDbo(const std::string& line) {
  return automation::icontains(line, "dbo.") || automation::icontains(line, "[dbo].");
}

// Every CREATE of a procedure, function, view or trigger names the dbo schema.
TEST(EmbeddedScriptText, EveryCreatedModuleNamesDbo) {
  int creates = 0;
  for (const auto& entry : kStatementCounts) {
    const std::string text = utf8Text(entry.first);
    std::size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string current = text.substr(start, end - start);
      start = end + 2;
      if (!createsModule(current)) continue;
      ++creates;
      EXPECT_TRUE(namesDbo(current))
          << resourceName(entry.first) << " line " << line << ": " << current;
    }
  }
  EXPECT_GT(creates, 0);  // the check saw the procedures of build 1
}

// --- build 3 -------------------------------------------------------------------------

TEST_F(EmbeddedScripts, Build3RepeatsItsRightsBatchesAndEndsWithBuild4s) {
  // Batches 2 to 9 write the parent right and seven sub-rights; batches 10 to
  // 17 repeat them, only the parent looking up its longer name; the last
  // batch is build 4's (the same flag, for databases that skipped build 3).
  const Lines batches = statements(260203);
  ASSERT_EQ(batches.size(), 20u);
  EXPECT_EQ(batches[9], automation::replaceAll(batches[1], "N'OP Ausgleichlauf nach'",
                                               "N'Offene Posten Ausgleichlauf nach'"));
  EXPECT_NE(batches[9], batches[1]);
  for (std::size_t i = 10; i <= 16; ++i) EXPECT_EQ(batches[i], batches[i - 8]) << "batch " << i + 1;
  EXPECT_EQ(batches[19], statements(260204).at(0));
}

// --- discovery ------------------------------------------------------------------------

TEST(EmbeddedScriptDiscovery, NewestBuildIs24WithAPluginWithoutWork) {
  UpdateWorld world(UpdateWorld::quietConfig(), /*embeddedScripts=*/true);
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {260200, 24}, {260210, 14}, {260224, 0}, {260204, 20}, {260223, 1},
  };
  for (const auto& [source, tasks] : cases) {
    dbu::CDBUpdate update;
    EXPECT_EQ(update.plTasks(source), tasks) << source;
  }
}

}  // namespace
