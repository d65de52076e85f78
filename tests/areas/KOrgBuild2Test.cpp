// Office-organisation build 2: the 162 templates of the other-documents
// application. The first template is approved as a full transcript; all 162
// as one line each (the columns that differ per template, the register-tree
// entry and the links), while the columns every template shares are checked
// to be the same in every row.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SystemRun.h"

namespace {

using automation::Variant;
using automation::VariantArray;
using testsupport::KOrgRun;
using Lines = std::vector<std::string>;

// The task name completes the error source expected at 500, after the session name, a CRLF and the
// class path.
const char* const kTask = "mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02";

// The probe the area runs before inserting a template; answering it with exists() marks that key
// as already present, and it reappears as the second line of some error descriptions.
std::string templateQuery(int key) {
  return "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = " +
         std::to_string(key);
}

// The probe for a key's register-tree entry; answering it as existing leaves that entry out.
std::string treeQuery(int key) {
  return "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 1060 AND "
         "dlDokVKey = " +
         std::to_string(key);
}

// Highest ids of 1000 and 500 make the n-th template's id 1000 + n and its tree entry's id 500 +
// n, so the 162nd gets 1162 and 662.
void answerMainPath(KOrgRun& r) {
  r.maxId("Dokumentvorlagen", "DokV_Id", 1000);
  r.maxId("tDokVRegTreeDefault", "idDokVRegTreeDefault", 500);
  // Register 6497 has no annual-file parent.
  for (int reg : {100, 101, 102, 103, 104, 110, 111, 113}) r.registerId(reg, 2000 + reg);
}

// The columns a template's row does not share with the others.
const std::vector<std::string> kOwnColumns = {
    "DokV_Id",  "Reg_Id",        "DokV_Titel",    "DokV_Key",      "DokV_PropString",
    "flParentRegJahresakte", "diDokTyp", "dbPosteingang", "dbPostausgang",
};

// Plain linear search over the nine own columns.
bool isOwn(const std::string& column) {
  return std::find(kOwnColumns.begin(), kOwnColumns.end(), column) != kOwnColumns.end();
}

// One line per template from the area's top-level calls; shared columns that
// differ from the first row are named in the line.
Lines templateLines(const KOrgRun& r) {
  // Records are read in log order and always appended to the last template line, so each line
  // gathers what happened between its status text and the next one.
  Lines lines;
  // Stays empty until the first template row, whose shared columns become the reference for all
  // later rows.
  std::optional<std::map<std::string, std::string>> shared;
  std::string links, linkedTo;  // the access areas and the templates they are linked to
  // Adds the collected links to the line they belong to; it runs before each new template line and
  // once at the end, so no links carry over to the next template.
  auto flush = [&] {
    if (!lines.empty() && !links.empty()) lines.back() += " | Links" + links + " an" + linkedTo;
    links.clear();
    linkedTo.clear();
  };
  for (const auto& record : r.world.log->records()) {
    // Only the area's own calls count; nested calls made inside them are skipped.
    if (record.depth != 0) continue;
    const auto& args = record.arguments;
    if (record.event && args.at(0) == Variant(3) &&
        args.at(1).toString().starts_with("Aktualisiere Dokumentvorlagen ")) {
      flush();
      // Cuts the 30-character "Aktualisiere Dokumentvorlagen " prefix, so each line starts with
      // e.g. "1 von 162".
      lines.push_back(args.at(1).toString().substr(30));
    } else if (record.operation == "Exists" && record.result == Variant::boolean(true)) {
      lines.back() += args.at(0).toString().starts_with("SELECT DokV_Id ") ? " | vorhanden"
                                                                          : " | Baum vorhanden";
    } else if (record.operation == "InsertRecord") {
      const VariantArray& fields = args.at(1).array();
      std::map<std::string, std::string> common;
      std::string own;
      // Row 0 of the field array holds column names and row 1 their values; upperBound(2) is the
      // last column index.
      for (std::int64_t k = 0; k <= fields.upperBound(2); ++k) {
        const std::string column = fields.at(0, k).toString(), value = fields.at(1, k).toString();
        // Every value of a tree entry counts as its own, so the line shows the whole entry and no
        // shared check is made for it.
        if (args.at(0) == Variant("tDokVRegTreeDefault") || isOwn(column))
          own += (own.empty() ? "" : ", ") + value;
        else
          common[column] = value;
      }
      if (args.at(0) == Variant("tDokVRegTreeDefault")) {
        lines.back() += " | Baum (" + own + ")";
        continue;
      }
      lines.back() += " | (" + own + ")";
      if (!shared) shared = common;
      for (const auto& [column, value] : common)
        if (shared->at(column) != value) lines.back() += " !! " + column + " = " + value;
    } else if (record.operation == "Execute") {
      const std::string sql = args.at(0).toString();
      const std::string head = "INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (";
      // Any statement other than a link insert is kept whole in the line.
      if (!sql.starts_with(head) || !sql.ends_with(")")) {
        lines.back() += " | " + sql;
        continue;
      }
      // For "...VALUES (4194304, 1003)" this gives "4194304, 1003"; the access area joins links,
      // and 1003 is added to linkedTo only when it differs from the last id there, so repeats of
      // one template collapse.
      const std::string values = sql.substr(head.size(), sql.size() - head.size() - 1);
      const auto comma = values.find(", ");
      links += " " + values.substr(0, comma);
      const std::string id = " " + values.substr(comma + 2);
      if (!linkedTo.ends_with(id)) linkedTo += id;
    }
  }
  flush();
  return lines;
}

// The full transcript up to the status text of the second template.
Lines firstTemplate(const KOrgRun& r) {
  // Everything before the second status text belongs to the first template.
  Lines lines;
  for (const auto& line : r.transcript()) {
    if (line.find("Aktualisiere Dokumentvorlagen 2 von 162") != std::string::npos) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(KOrgBuild2, TaskCount) {
  dbu::CDBUpdate_KOrg area;
  EXPECT_EQ(area.invoke("plTasksBuild2", automation::CallKind::PropertyGet, {}), Variant(1));
}

TEST(KOrgBuild2, MainPath) {
  KOrgRun r;
  answerMainPath(r);
  ASSERT_TRUE(r.run(2)) << testing::PrintToString(r.vParam);
  EXPECT_GOLDEN(firstTemplate(r), "korg/b02/1-mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02-first.txt");
  const Lines lines = templateLines(r);
  ASSERT_EQ(lines.size(), 162u);
  EXPECT_GOLDEN(lines, "korg/b02/1-mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02-templates.txt");
  // Ids count up from the highest ids read once, in table order.
  EXPECT_EQ(r.world.log->count("DBUSession", "GetMaxId"), 2u);
  // The first template sits under register 6497, which has no annual-file parent, and the last
  // under register 100.
  EXPECT_NE(lines.front().find("(1001, 6497, "), std::string::npos) << lines.front();
  EXPECT_NE(lines.back().find("(1162, 100, "), std::string::npos) << lines.back();
  // Tree id 662 shows that each of the 162 templates received a tree entry.
  EXPECT_NE(lines.back().find("Baum (662, "), std::string::npos) << lines.back();
  EXPECT_EQ(r.world.log->count("DBUSession", "UpdateStatistics"), 0u);
}

TEST(KOrgBuild2, ExistingKeysAndTreeEntriesAreLeftAlone) {
  KOrgRun r;
  answerMainPath(r);
  r.exists(templateQuery(500002));
  r.exists(templateQuery(504631));
  r.exists(treeQuery(500013));
  ASSERT_TRUE(r.run(2)) << testing::PrintToString(r.vParam);
  const Lines lines = templateLines(r);
  ASSERT_EQ(lines.size(), 162u);  // the status texts still count every row
  // The status texts still run to 162, even for templates whose keys already exist.
  EXPECT_EQ(lines.back().substr(0, 10), "162 von 16");
  EXPECT_GOLDEN(lines, "korg/b02-cases/existing-keys-and-tree-entry.txt");
}

struct ErrorTriple {
  std::int32_t number;
  std::string source;
  std::string description;
};

// Each case fails one call on the third template, key 500002 with id 1003, so three template lines
// have begun when the build stops.
TEST(KOrgBuild2, FailuresEndTheBuildWithTheLastStatement) {
  const std::string source = std::string("DBUSession\r\nQEVyDBU2602.CDBUpdate_KOrg.") + kTask;
  const struct {
    const char* name;
    const char* operation;
    const char* pattern;
    std::size_t templatesBegun;
    ErrorTriple error;
  } cases[] = {
      {"register lookup", "GetValue", "r\\.Reg_Id = 104 ", 3,
       {50010, source, "Fehler\r\n" + templateQuery(500002)}},
      {"template row", "Execute", "^INSERT INTO Dokumentvorlagen .*, 500002, ", 3,
       {50011, source, "Fehler\r\n" + templateQuery(500002)}},
      {"tree entry", "Execute", "^INSERT INTO tDokVRegTreeDefault .*, 500002, ", 3,
       {50012, source, "Fehler"}},
      {"tree probe", "Exists", "^SELECT idDokVRegTreeDefault .* = 500002$", 3,
       {50013, source, "Fehler"}},
      {"link", "Execute", "^INSERT INTO tIADokvorlagen \\(fiIA, fiDokV\\) VALUES \\(4194304, 1003\\)", 3,
       {50014, source, "Fehler\r\nINSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (4194304, 1003)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KOrgRun r;
    answerMainPath(r);
    r.fail(c.operation, c.pattern, c.error.number, "Fehler");
    EXPECT_FALSE(r.run(2));
    // The description carries the failing statement only for some calls; tree failures report just
    // the message.
    EXPECT_TRUE(r.hasErrorTriple(c.error.number, c.error.source, c.error.description));
    EXPECT_EQ(templateLines(r).size(), c.templatesBegun);
    // The build's last event is a code-3 status, so no step runs after the failing task.
    EXPECT_TRUE(r.events.events.back().first == 3) << "no step after the failing task";
  }
}

}  // namespace
