// System build 22: the portal category rename, message type 34 in the
// property strings of the message template and what is made from it, and
// message type 23 in every reminder configuration, once per database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SystemRun.h"
#include "automation/ClassRegistry.h"
#include "host/ProgIds.h"

namespace {

using automation::Variant;
using testsupport::SystemRun;
using Lines = std::vector<std::string>;

constexpr const char* kTasks[] = {
    "mChangeDataPortalMsgCategoriesB22",   "mChangeDataDokumentvorlagenB22",
    "mChangeDataDokumentInfoB22",          "mChangeDataAktenstrukturB22",
    "mChangeDataAktenvorlagenStrukturB22", "mChangeDatatUserSettingsB22",
};

const std::string kTemplateQuery =
    "SELECT DokV_Id, DokV_PropString FROM Dokumentvorlagen WHERE App_Id = 163 AND DokV_Key = 1 and "
    "DokV_Original <> 0";
const std::string kDocumentInfoQuery =
    "SELECT DI_Id, DI_DocInfo FROM   DokumentInfo INNER JOIN Dokumentvorlagen ON "
    "DokumentInfo.DokV_ID = Dokumentvorlagen.DokV_Id WHERE  Dokumentvorlagen.App_ID = 163 AND "
    "Dokumentvorlagen.DokV_Key = 1";
const std::string kFileStructureQuery =
    "SELECT AS_Id, dmProperties FROM   Aktenstruktur INNER JOIN Dokumentvorlagen ON "
    "Aktenstruktur.DokV_ID = Dokumentvorlagen.DokV_Id WHERE  Aktenstruktur.DI_Id IS NULL AND "
    "Dokumentvorlagen.App_ID = 163 AND Dokumentvorlagen.DokV_Key = 1";
const std::string kFileTemplateStructureQuery =
    "SELECT AVS_Id, dmProperties FROM   Aktenvorlagen_Struktur INNER JOIN Dokumentvorlagen ON "
    "Aktenvorlagen_Struktur.DokV_ID = Dokumentvorlagen.DokV_Id WHERE  Dokumentvorlagen.App_ID = "
    "163 AND Dokumentvorlagen.DokV_Key = 1";
const std::string kMarkerQuery =
    "SELECT Ein_ID FROM Einstellungen WHERE Ein_Schluessel = 'DBU_2602_26_ReminderConfig'";
const std::string kReminderQuery =
    "SELECT IDUserSettings, dmValue FROM tUserSettings WHERE dcSubKey = "
    "'QEV.Common.KOrg.ReminderWindow.ReminderWindowConfi'";
const std::string kMarkerInsert =
    "INSERT Einstellungen (Ein_Id, Ein_Long, Ein_Double, Ein_Datum, Ein_Schluessel, Ein_String) "
    "VALUES(42, 0, 0, CONVERT(DATETIME, '2026-02-14 09:30:00', 120), "
    "'DBU_2602_26_ReminderConfig', '')";

std::string source(std::initializer_list<const char*> procedures, const char* innermost = "DBUSession") {
  std::string chain = innermost;
  for (const char* p : procedures) chain += std::string("\r\nQEVyDBU2602.CDBUpdate_System.") + p;
  return chain;
}

// A database on which every task of build 22 has something to do.
void answerMainPath(SystemRun& r) {
  r.rows(kTemplateQuery, {{Variant(1631), Variant("PB1;Nachrichtenart:8=12")}});
  r.rows(kDocumentInfoQuery, {{Variant(501), Variant("PB1;Nachrichtenart:8=12,34")},
                              {Variant(502), Variant("PB1;Betreff:8=Mahnung an O'Neill;Nachrichtenart:8=7")}});
  r.rows(kFileStructureQuery, {{Variant(701), Variant("PB1;Nachrichtenart:8=")},
                               {Variant(702), Variant("PB1;Nachrichtenart:8=3")}});
  r.rows(kFileTemplateStructureQuery, {{Variant(801), Variant("PB1;Nachrichtenart:8=34")}});
  r.rows(kReminderQuery, {{Variant(11), Variant("5|7|")}, {Variant(12), Variant("5|23|")}});
  r.maxId("Einstellungen", "Ein_Id", 41);
}

TEST(SystemBuild22, TaskCount) {
  dbu::CDBUpdate_System area;
  EXPECT_EQ(area.invoke("plTasksBuild22", automation::CallKind::PropertyGet, {}), Variant(6));
}

TEST(SystemBuild22, MainPathTaskByTask) {
  SystemRun r;
  answerMainPath(r);

  ASSERT_TRUE(r.run(22)) << testing::PrintToString(r.vParam);

  const auto parts = r.taskTranscripts();
  ASSERT_EQ(parts.size(), 6u);
  for (std::size_t i = 0; i < parts.size(); ++i)
    EXPECT_GOLDEN(parts[i], "system/b22/" + std::to_string(i + 1) + "-" + kTasks[i] + ".txt");
  // One property object per call that has rows, emptied after each row.
  EXPECT_EQ(r.world.log->count("GlobalHelper", "CheckComponent"), 4u);
  EXPECT_EQ(r.world.log->count("PrCPropBagClass", "ClearProps"), 6u);
}

struct PropertyStringCase {
  const char* name;
  Variant propString;
  std::optional<std::string> written;  // the statement, or nothing written
};

TEST(SystemBuild22, MessageType34IsAddedWhereAListLacksIt) {
  const PropertyStringCase cases[] = {
      {"12,34", Variant("PB1;Nachrichtenart:8=12,34"), std::nullopt},
      {"34", Variant("PB1;Nachrichtenart:8=34"), std::nullopt},
      {"12, 34 (blanks)", Variant("PB1;Nachrichtenart:8=12, 34"), std::nullopt},
      {"12", Variant("PB1;Nachrichtenart:8=12"),
       "UPDATE Dokumentvorlagen SET DokV_PropString = 'PB1;Nachrichtenart:8=12,34' WHERE DokV_Id = 7"},
      {"340", Variant("PB1;Nachrichtenart:8=340"),
       "UPDATE Dokumentvorlagen SET DokV_PropString = 'PB1;Nachrichtenart:8=340,34' WHERE DokV_Id = 7"},
      {"empty list", Variant("PB1;Nachrichtenart:8="), std::nullopt},
      {"no list", Variant("PB1;Betreff:8=Termin"), std::nullopt},
      {"empty property string", Variant(""), std::nullopt},
      {"NULL property string", Variant::null(), std::nullopt},
      {"Null list", Variant("PB1;Nachrichtenart:1="), std::nullopt},
      {"apostrophes", Variant("PB1;Betreff:8=O'Neill's Akte;Nachrichtenart:8=12"),
       "UPDATE Dokumentvorlagen SET DokV_PropString = "
       "'PB1;Nachrichtenart:8=12,34;Betreff:8=O''Neill''s Akte' WHERE DokV_Id = 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemRun r;
    answerMainPath(r);
    r.rows(kTemplateQuery, {{Variant(7), c.propString}});

    ASSERT_TRUE(r.run(22)) << testing::PrintToString(r.vParam);

    Lines written;
    for (const auto& s : r.statements())
      if (s.starts_with("UPDATE Dokumentvorlagen ")) written.push_back(s);
    EXPECT_EQ(written, c.written ? Lines{*c.written} : Lines{});
  }
}

struct ReminderCase {
  const char* name;
  Variant value;
  std::optional<std::string> written;  // the new dmValue literal, or nothing written
};

TEST(SystemBuild22, MessageType23IsAddedToEachReminderConfigurationThenTheMarker) {
  const ReminderCase cases[] = {
      {"5|7|", Variant("5|7|"), "'5|7|23|'"},
      {"5|7", Variant("5|7"), "'5|7|23|'"},
      {"empty", Variant(""), "'|23|'"},
      {"5|23|", Variant("5|23|"), std::nullopt},
      {"blanks before 23", Variant("5| 23"), std::nullopt},
      {"apostrophe", Variant("5|7|Chef's|"), "'5|7|Chef''s|23|'"},
      {"NULL", Variant::null(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemRun r;
    answerMainPath(r);
    r.rows(kReminderQuery, {{Variant(11), c.value}});

    ASSERT_TRUE(r.run(22)) << testing::PrintToString(r.vParam);

    Lines expected;
    if (c.written)
      expected.push_back("UPDATE tUserSettings SET dmValue = " + *c.written + " WHERE IDUserSettings = 11");
    expected.push_back(kMarkerInsert);
    const Lines all = r.statements();
    const Lines tail(all.end() - static_cast<std::ptrdiff_t>(std::min(all.size(), expected.size())), all.end());
    EXPECT_EQ(tail, expected);
  }
}

TEST(SystemBuild22, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(SystemRun&)> change;
    std::vector<int> tasks;  // shown in the approved transcript (1-based)
  };
  const Case cases[] = {
      {"marker-present", [](SystemRun& r) { r.exists(kMarkerQuery); }, {6}},
      {"no-reminder-configuration", [](SystemRun& r) { r.rows(kReminderQuery, {}); }, {6}},
      {"no-rows", [](SystemRun& r) {
         for (const auto* q : {&kTemplateQuery, &kDocumentInfoQuery, &kFileStructureQuery,
                               &kFileTemplateStructureQuery})
           r.rows(*q, {});
       },
       {2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemRun r;
    answerMainPath(r);
    c.change(r);
    ASSERT_TRUE(r.run(22)) << testing::PrintToString(r.vParam);
    const auto parts = r.taskTranscripts();
    Lines shown;
    for (int task : c.tasks) {
      shown.push_back("--- task " + std::to_string(task) + " " + kTasks[task - 1]);
      shown.insert(shown.end(), parts.at(task - 1).begin(), parts.at(task - 1).end());
    }
    EXPECT_GOLDEN(shown, std::string("system/b22-cases/") + c.name + ".txt");
  }
}

TEST(SystemBuild22, FailingSecondTaskStopsTheBuildWithItsStatementLast) {
  SystemRun r;
  answerMainPath(r);
  r.fail("Execute", "^UPDATE Dokumentvorlagen ", -2147217900, "Ungültiger Spaltenname 'DokV_PropString'.");

  EXPECT_FALSE(r.run(22));

  EXPECT_TRUE(r.hasErrorTriple(
      -2147217900, source({"mUpdatePropertystrings", "mChangeDataDokumentvorlagenB22"}),
      "Ungültiger Spaltenname 'DokV_PropString'.\r\n"
      "UPDATE Dokumentvorlagen SET DokV_PropString = 'PB1;Nachrichtenart:8=12,34' WHERE DokV_Id = "
      "1631\r\n" +
          kTemplateQuery));
  EXPECT_EQ(r.taskTranscripts().size(), 2u);
  EXPECT_EQ(r.events.events.size(), 3u);  // task 1: text and step; task 2: text, then nothing
}

TEST(SystemBuild22, PropertyObjectThatCannotBeCreatedCarriesTheDiagnostic) {
  SystemRun r;
  answerMainPath(r);
  automation::ScopedClassRegistration broken(
      host::progid::kPropBag, []() -> std::shared_ptr<automation::Dispatch> {
        throw automation::ComError(429, "srvPropBag", "Objekterstellung nicht möglich");
      });

  EXPECT_FALSE(r.run(22));

  EXPECT_TRUE(r.hasErrorTriple(
      429,
      source({"mUpdatePropertystrings", "mChangeDataDokumentvorlagenB22"}, "srvPropBag"),
      "Objekterstellung nicht möglich (Komponente 'srvPropBag.dll' konnte nicht erstellt werden: "
      "Set oPrC = New srvPropBag.PrCPropBagClass)\r\n" +
          kTemplateQuery));
}

TEST(SystemBuild22, FailingMarkerInsertChainsBothProcedures) {
  SystemRun r;
  answerMainPath(r);
  r.fail("Execute", "^INSERT Einstellungen ", 2627, "Verletzung der PRIMARY KEY-Einschränkung");

  EXPECT_FALSE(r.run(22));

  EXPECT_TRUE(r.hasErrorTriple(
      2627, source({"mInsertIntoEinstellungen", "mChangeDatatUserSettingsB22"}),
      "Verletzung der PRIMARY KEY-Einschränkung\r\n" + kMarkerInsert +
          "\r\nUPDATE tUserSettings SET dmValue = '5|7|23|' WHERE IDUserSettings = 11"));
}

}  // namespace
