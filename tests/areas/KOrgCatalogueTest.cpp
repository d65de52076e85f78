// Office-organisation builds 4, 23 and 24: the billing catalogue of the
// online-service packages. Main paths are approved task by task; the edge
// cases are a table of approved transcripts (the schema helper's value-list
// calls left out, the statements they build are shown), and failures must end
// their build with the exact error triple.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SystemRun.h"

namespace {

using automation::Variant;
using testsupport::KOrgRun;
using Lines = std::vector<std::string>;

const std::string kGuard = "SELECT idGgwBasis FROM tGgwBasis WHERE dsKenner = '820101'";
const std::string kFeeRegulation =
    "SELECT TOP 1 GebV_Id FROM GebuehrenVerordnung_v4 WHERE flRechtsgrundlage = 1 ORDER BY "
    "GebV_Version DESC";
const std::string kOrderType =
    "SELECT TOP 1 AufArt_Id FROM AuftragsArt_v4 WHERE AufArt_Name LIKE 'Lieferung%'";
const std::string kOrderGroup = "SELECT idAuftragsgruppe FROM tAuftragsgruppen WHERE flAufArt = 12";
const std::string kMatterOfOrderType =
    "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Name = 'VALMERO Direkt Paket' AND AufArt_Id = 12";
const std::string kMatter = "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Name = 'VALMERO Direkt Paket'";
const std::string kOutdated =
    "SELECT idTat FROM tTaetigkeit WHERE dcName = 'VALMERO Rapido Online-Banking inkl. 2 "
    "Bankverbindungen'";

std::string numberQuery(int number) {
  return "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = " + std::to_string(number) +
         " AND AufArt_Id = 12";
}
std::string entryQuery(const std::string& code) {
  return "SELECT idGgwBasis FROM tGgwBasis WHERE dsKenner = '" + code + "'";
}
std::string activityQuery(const std::string& code) {
  return "SELECT TOP 1 idTat FROM tTaetigkeit WHERE dlGGWKenner = " + code;
}
std::string source(const std::vector<const char*>& procedures) {
  std::string s = "DBUSession";
  for (const char* p : procedures) s += std::string("\r\nQEVyDBU2602.CDBUpdate_KOrg.") + p;
  return s;
}

// A database without the catalogue: deliveries are order type 12 in order
// group 4, the newest fee regulation is 3, and new keys follow the highest ones.
void answerCatalogue(KOrgRun& r) {
  r.value(kFeeRegulation, Variant(3));
  r.exists(kOrderType);
  r.value(kOrderType, Variant(12));
  r.exists(kOrderGroup);
  r.value(kOrderGroup, Variant(4));
  r.maxId("Angelegenheit_v4", "Ang_Id", 87);
  r.growingMaxId("tGgwBasis", "idGgwBasis", 300, "^INSERT INTO tGgwBasis ");
  r.growingMaxId("tTaetigkeit", "idTat", 700, "^INSERT INTO tTaetigkeit ");
  r.growingMaxId("tAngelegenheitTaetigkeit", "idAngTat", 1500, "^INSERT INTO tAngelegenheitTaetigkeit ");
}

// The transcript without the schema helper's value-list calls.
Lines withoutValueLists(const Lines& lines) {
  Lines out;
  for (const auto& line : lines)
    if (!line.starts_with("DBUPublics.AddSQLValue(")) out.push_back(line);
  return out;
}

TEST(KOrgCatalogue, TaskCounts) {
  dbu::CDBUpdate_KOrg area;
  for (auto [member, count] : {std::pair{"plTasksBuild4", 1}, {"plTasksBuild23", 1}, {"plTasksBuild24", 4}})
    EXPECT_EQ(area.invoke(member, automation::CallKind::PropertyGet, {}), Variant(count)) << member;
}

TEST(KOrgCatalogue, Build4MainPath) {
  KOrgRun r;
  ASSERT_TRUE(r.run(4)) << testing::PrintToString(r.vParam);
  EXPECT_GOLDEN(r.transcript(), "korg/b04/1-mINSERTTaetigkeit_V2602B04.txt");
}

TEST(KOrgCatalogue, Build23MainPath) {
  KOrgRun r;
  answerCatalogue(r);
  ASSERT_TRUE(r.run(23)) << testing::PrintToString(r.vParam);
  EXPECT_GOLDEN(r.transcript(), "korg/b23/1-mINSERTAngelegenheit_v4_B23.txt");
  // 33 entries and 33 activities, each activity linked to the new matter 88.
  std::size_t entries = 0, activities = 0, links = 0;
  for (const auto& sql : r.statements()) {
    entries += sql.starts_with("INSERT INTO tGgwBasis ");
    activities += sql.starts_with("INSERT INTO tTaetigkeit ");
    links += sql.starts_with("INSERT INTO tAngelegenheitTaetigkeit ") &&
             sql.find(", 88, ") != std::string::npos;
  }
  EXPECT_EQ(entries, 33u);
  EXPECT_EQ(activities, 33u);
  EXPECT_EQ(links, 33u);
}

// Build 24 on the catalogue build 23 wrote: the outdated activity is gone, the
// two online-banking entries exist and are renamed.
void answerBuild24(KOrgRun& r) {
  r.exists(kOutdated);
  r.value(kOutdated, Variant(655));
  r.exists(kMatter);
  r.value(kMatter, Variant(88));
  for (const char* code : {"810136", "810114"}) r.exists(entryQuery(code));
  r.exists(activityQuery("810136"));
  r.value(activityQuery("810136"), Variant(721));
  r.exists(activityQuery("810114"));
  r.value(activityQuery("810114"), Variant(722));
  r.exists("SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = 88 AND fiTat = 721");
  r.exists("SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = 88 AND fiTat = 722");
}

TEST(KOrgCatalogue, Build24MainPathTaskByTask) {
  constexpr const char* kTasks[] = {
      "mUPDATEAngelegenheit_v4_B24",
      "mBEREINIGE_Taetigkeit_810136_B24",
      "mUPDATE_Taetigkeiten_VALMERO_Direkt_B24",
      "mUPDATE_Rapido_VALMERO_Direkt_B24",
  };
  KOrgRun r;
  answerBuild24(r);
  ASSERT_TRUE(r.run(24)) << testing::PrintToString(r.vParam);
  const auto parts = r.taskTranscripts();
  ASSERT_EQ(parts.size(), 4u);
  for (std::size_t i = 0; i < parts.size(); ++i)
    EXPECT_GOLDEN(parts[i], "korg/b24/" + std::to_string(i + 1) + "-" + kTasks[i] + ".txt");
}

struct ErrorTriple {
  std::int32_t number;
  std::string source;
  std::string description;
};

struct CatalogueCase {
  const char* name;
  std::int32_t build;
  std::function<void(KOrgRun&)> change;  // on top of answerCatalogue and answerBuild24
  std::optional<ErrorTriple> failure = {};
};

std::vector<CatalogueCase> catalogueCases() {
  return {
      // Build 23
      {"b23-guard-present-renames-only", 23, [](KOrgRun& r) { r.exists(kGuard); }},
      {"b23-without-order-type", 23, [](KOrgRun& r) { r.exists(kOrderType, false); }},
      {"b23-order-type-0", 23, [](KOrgRun& r) { r.value(kOrderType, Variant(0)); }},
      {"b23-numbers-200-to-202-taken-without-order-group", 23,
       [](KOrgRun& r) {
         for (int n : {200, 201, 202}) r.exists(numberQuery(n));
         r.exists("SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = 203 AND AufArt_Id = 5");
         r.exists(kOrderGroup, false);
       }},
      {"b23-matter-and-codes-present", 23,
       [](KOrgRun& r) {
         r.exists(kMatterOfOrderType);
         r.value(kMatterOfOrderType, Variant(41));
         r.exists(entryQuery("820103"));
         r.exists(activityQuery("820103"));
         r.value(activityQuery("820103"), Variant(333));
         // Linked to the package matter already, and to another matter that loses the link.
         r.exists("SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = 41 AND fiTat = 333");
       }},
      {"b23-without-fee-regulation", 23, [](KOrgRun& r) { r.value(kFeeRegulation, Variant()); },
       ErrorTriple{13, "QEVyDBU2602\r\nQEVyDBU2602.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B23",
                   "Typen unvertr\u00E4glich\r\n" + kFeeRegulation}},
      {"b23-activity-insert-fails", 23,
       [](KOrgRun& r) { r.fail("Execute", "^INSERT INTO tTaetigkeit .*'820102'", 2627, "Doppelter Schlüssel"); },
       ErrorTriple{2627,
                   source({"mUpdateOrInsertTaetigkeit_B23", "mINSERTTaetigkeiten_B23",
                           "mINSERTAngelegenheit_v4_B23"}),
                   "Doppelter Schlüssel\r\nINSERT INTO tTaetigkeit (idTat, dcName, dwWert, "
                   "dlGGWKenner, Typ) VALUES ( 702, 'VALMERO Direkt | Paket Business', '9.9', "
                   "'820102', 1)\r\nINSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id, "
                   "AGV_AufErfassbar, AGV_BerArt, AGV_RechtsGL, AGV_RgText, AGV_Teiler, "
                   "AGV_WertMin, AGV_WertMax, AGV_WertUeblich, AGV_GGWMin) VALUES (3, 88, NULL, "
                   "25, 6, '', '', 0, 0, 0, 0, 0)"}},
      {"b23-peppol-rename-fails", 23,
       [](KOrgRun& r) {
         r.exists(kGuard);
         r.fail("Execute", "^UPDATE tTaetigkeit ", 1205, "Deadlock");
       },
       ErrorTriple{1205, source({"mFixPeppolBezeichnung_B23", "mINSERTAngelegenheit_v4_B23"}),
                   "Deadlock\r\nUPDATE tTaetigkeit SET dcName = 'E-Rechnungsnetzwerk' WHERE "
                   "dlGGWKenner = 820107 AND dcName = 'PeppolRegistration'\r\n" + kGuard}},
      // Build 24
      {"b24-outdated-activity-still-referenced", 24,
       [](KOrgRun& r) { r.fail("Execute", "^DELETE FROM tTaetigkeit ", 547, "Konflikt mit REFERENCE"); }},
      {"b24-without-outdated-activity-or-matter", 24,
       [](KOrgRun& r) {
         r.exists(kOutdated, false);
         r.exists(kMatter, false);
       }},
      {"b24-first-task-fails", 24,
       [](KOrgRun& r) { r.fail("Execute", "^UPDATE dbo\\.Angelegenheit_v4 ", -2147217871, "Zeitlimit abgelaufen"); },
       ErrorTriple{-2147217871, source({"mUPDATEAngelegenheit_v4_B24"}),
                   "Zeitlimit abgelaufen\r\nUPDATE dbo.Angelegenheit_v4 SET diAbrechArt = 4 WHERE "
                   "Ang_Name = 'VALMERO Direkt Paket'"}},
      {"b24-clearing-code-fails", 24,
       [](KOrgRun& r) {
         r.fail("Execute", "^DELETE FROM tTaetigkeit ", 547, "Konflikt mit REFERENCE");
         r.fail("Execute", "^UPDATE tTaetigkeit SET dlGGWKenner = NULL", 1205, "Deadlock");
       },
       ErrorTriple{1205, source({"mBEREINIGE_Taetigkeit_810136_B24"}),
                   "Deadlock\r\nUPDATE tTaetigkeit SET dlGGWKenner = NULL WHERE idTat = 655"}},
      {"b24-renaming-fails-below-the-matter-query", 24,
       [](KOrgRun& r) { r.fail("Execute", "^UPDATE tGgwBasis .*'810114'", 1205, "Deadlock"); },
       ErrorTriple{1205,
                   source({"mUpdateOrInsertGGW_B23", "mUPDATE_Taetigkeiten_VALMERO_Direkt_B24"}),
                   "Deadlock\r\nUPDATE tGgwBasis SET dsBezeichnung = 'Online-Banking weitere "
                   "Bankverbindungen', dsBerechText = 'Online-Banking weitere Bankverbindungen' "
                   "WHERE dsKenner = '810114'\r\n" + kMatter}},
  };
}

TEST(KOrgCatalogue, EdgeCases) {
  for (const CatalogueCase& c : catalogueCases()) {
    SCOPED_TRACE(c.name);
    KOrgRun r;
    answerCatalogue(r);
    answerBuild24(r);
    c.change(r);
    EXPECT_EQ(r.run(c.build), !c.failure);
    if (c.failure)
      EXPECT_TRUE(r.hasErrorTriple(c.failure->number, c.failure->source, c.failure->description));
    else
      EXPECT_TRUE(r.vParam.isEmpty()) << testing::PrintToString(r.vParam);
    EXPECT_GOLDEN(withoutValueLists(r.transcript()), std::string("korg/cases/") + c.name + ".txt");
  }
}

// A database (or a scenario) in which every number is taken: the search ends
// after 10,000 numbers with an error naming them, and nothing is written.
TEST(KOrgCatalogue, Build23SearchesTenThousandMatterNumbersAtMost) {
  KOrgRun r;
  answerCatalogue(r);
  r.world.session->answerExists(
      suite::StatementMatch::pattern("^SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = "), true);
  r.world.session->setKeepTranscript(false);

  EXPECT_FALSE(r.run(23));

  EXPECT_TRUE(r.hasErrorTriple(
      6, "QEVyDBU2602\r\nQEVyDBU2602.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B23",
      "Keine freie Nummer f\u00FCr die Angelegenheit 'VALMERO Direkt Paket' in der Auftragsart 12: "
      "die Nummern 200 bis 10199 sind vergeben.\r\n" + numberQuery(10199)));
  // The guard, order type, order group and matter, then the numbers.
  EXPECT_EQ(r.world.log->count("DBUSession", "Exists"), 4u + 10000);
  EXPECT_TRUE(r.statements().empty());
}

// The catalogue as build 23 writes it: codes in order, prices with a decimal point.
TEST(KOrgCatalogue, PricesEnterStatementsWithADecimalPoint) {
  KOrgRun r;
  answerCatalogue(r);
  ASSERT_TRUE(r.run(23));
  Lines prices;
  for (const auto& sql : r.statements())
    if (sql.starts_with("INSERT INTO tTaetigkeit ")) {
      const auto name = sql.find(", '") + 3;
      const auto price = sql.find("', '", name) + 4;
      prices.push_back(sql.substr(price, sql.find('\'', price) - price));
    }
  ASSERT_EQ(prices.size(), 33u);
  EXPECT_EQ(prices[2], "17.9");
  EXPECT_EQ(prices[12], "-1");
  EXPECT_EQ(prices[4], "0");
  for (const auto& p : prices) EXPECT_EQ(p.find(','), std::string::npos) << p;
}

}  // namespace
