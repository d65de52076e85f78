// System build 1: automatic server task kind 7 and its scheduled task, the
// three tax document templates and their validities. The main path is
// approved task by task; the edge cases are a table whose transcripts are
// approved too, and whose failures must fail with the exact error triple.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SystemRun.h"

namespace {

using automation::Variant;
using testsupport::SystemRun;
using Lines = std::vector<std::string>;

constexpr const char* kTasks[] = {
    "mChangeDatatAutoAufgabenArtB1",
    "mChangeDatatAutoAufgabeB1",
    "mINSERTDokumentvorlage_SchenkungsteuerB1",
    "mChangeDatatDokVGueltigkeitSchenkungsteuerB1",
    "mINSERTDokumentvorlage_KFXSteuernB1",
    "mChangeDatatDokVGueltigkeitKFXSteuernB1",
    "mINSERTDokumentvorlage_ErbschaftsteuerB1",
    "mChangeDatatDokVGueltigkeitErbB1",
};

const std::string kKindQuery = "SELECT * FROM tAutoAufgabenArt WHERE AutoAufgabenArt = 7";
const std::string kKindKeyQuery =
    "SELECT aaa.idAutoAufgabenArt FROM tAutoAufgabenArt aaa WHERE aaa.AutoAufgabenArt = 7";
const std::string kScheduledQuery =
    "SELECT idAutoAufgabe, ZeitfensterVon, ISNULL(Ps_Id_Mitarbeiter_LetzteAenderung, 0) FROM "
    "tAutoAufgabe WHERE flArt = 9";
const std::string kKfxLinksQuery =
    "SELECT fiIA FROM tIADokvorlagen WHERE fiDokV IN (SELECT DokV_Id FROM Dokumentvorlagen WHERE "
    "DokV_Original <> 0 AND App_Id = 1000013 AND DokV_Key = 199)";
const std::string kRegisterLinksQuery = "SELECT fiIA FROM tIARegister WHERE fiReg = 100";

std::string templateQuery(int key) {
  return "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1000015 AND DokV_Key = " +
         std::to_string(key);
}

std::string treeQuery(int key) {
  return "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 1000015 AND "
         "dlDokVKey = " +
         std::to_string(key);
}

std::string validityProbe(int application, int key) {
  return "SELECT idDokVGueltigkeit FROM tDokVGueltigkeit WHERE flIDApp = " +
         std::to_string(application) + " AND dlDokVKey = " + std::to_string(key) +
         " AND dlYearReplaced = 0";
}

std::string deleteValidity(int application, const std::string& keys) {
  return "DELETE FROM tDokVGueltigkeit WHERE idDokVGueltigkeit IN (SELECT idDokVGueltigkeit FROM "
         "tDokVGueltigkeit WHERE flIDApp = " +
         std::to_string(application) +
         (keys.find(',') == std::string::npos ? " AND dlDokVKey = " + keys + ")"
                                              : " AND dlDokVKey IN (" + keys + "))");
}

std::string persistValidity(int application, int key, const std::string& years, const std::string& replaced) {
  return "EXEC dbo.TMP_TemplateValidation_Persist @AppID = " + std::to_string(application) +
         ", @TemplateKey = " + std::to_string(key) + ", " + years + ", @Period = 1, " + replaced;
}

// The statements sent as one transaction.
std::string transactionBatch(const std::vector<std::string>& statements) {
  std::string text = "BEGIN TRY BEGIN TRANSACTION; ";
  for (const auto& s : statements) text += s + "; ";
  return text + "COMMIT TRANSACTION; END TRY BEGIN CATCH IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; THROW; END CATCH";
}

// The older gift-tax templates' validity as the main path replaces it.
std::string olderGiftTaxBatch() {
  const std::string years = "@YearValidFrom = 2008, @YearValidUntil = 2020";
  const std::string replaced = "@YearReplaced = 2021, @YearReplacedUntil = 0, @DokVReplace = 1001, @Aktentyp = 0";
  std::vector<std::string> statements{deleteValidity(1000013, "31, 32, 33, 59")};
  for (int key : {31, 32, 33, 59}) statements.push_back(persistValidity(1000013, key, years, replaced));
  return transactionBatch(statements);
}

std::string source(const char* task) {
  return std::string("DBUSession\r\nQEVyDBU2602.CDBUpdate_System.") + task;
}

// A database on which every task of build 1 takes its main path.
void answerMainPath(SystemRun& r) {
  r.value(kKindKeyQuery, Variant(9));
  r.registerId(113, 2001);
  r.registerId(1200, 2002);
  r.growingMaxId("Dokumentvorlagen", "DokV_Id", 1000, "^INSERT INTO Dokumentvorlagen ");
  r.growingMaxId("tDokVRegTreeDefault", "idDokVRegTreeDefault", 500,
                 "^INSERT INTO tDokVRegTreeDefault ");
  r.rows(kKfxLinksQuery, {{Variant(16777216)}, {Variant(33554432)}});
  // 33554432 comes from both sources and is linked once for each.
  r.rows(kRegisterLinksQuery, {{Variant(33554432)}, {Variant(268435456)}});
  // The successors PersistTemplateValidity looks up: the templates this build writes.
  for (int key : {14, 16}) r.value(templateQuery(key), Variant(987 + key));
  r.value(validityProbe(1000013, 31), Variant(311));
  r.value(validityProbe(113, 113001), Variant(1131));
  r.value(validityProbe(1000013, 28), Variant(281));
  r.value(validityProbe(112, 112001), Variant(1121));
}

TEST(SystemBuild1, TaskCount) {
  dbu::CDBUpdate_System area;
  EXPECT_EQ(area.invoke("plTasksBuild1", automation::CallKind::PropertyGet, {}), Variant(8));
}

TEST(SystemBuild1, MainPathTaskByTask) {
  SystemRun r;
  answerMainPath(r);

  ASSERT_TRUE(r.run(1)) << testing::PrintToString(r.vParam);

  const auto parts = r.taskTranscripts();
  ASSERT_EQ(parts.size(), 8u);
  for (std::size_t i = 0; i < parts.size(); ++i)
    EXPECT_GOLDEN(parts[i], "system/b01/" + std::to_string(i + 1) + "-" + kTasks[i] + ".txt");

  // Every marker of the scheduled task is replaced.
  bool scheduled = false;
  for (const auto& statement : r.statements()) {
    if (!statement.starts_with("INSERT INTO tAutoAufgabe(")) continue;
    scheduled = true;
    EXPECT_EQ(statement.find('@'), std::string::npos) << statement;
  }
  EXPECT_TRUE(scheduled);
}

struct ErrorTriple {
  std::int32_t number;
  std::string source;
  std::string description;
};

struct Build1Case {
  const char* name;
  std::int32_t installationType;
  std::function<void(SystemRun&)> change;  // on top of the main path
  std::vector<int> tasks;                  // the tasks (1-based) the approved transcript shows
  std::optional<ErrorTriple> failure = {};  // the build's error; none: it succeeds
};

std::vector<Build1Case> build1Cases() {
  return {
      {"installation-type-1", 1, [](SystemRun&) {}, {1, 2, 3}},
      {"installation-type-2", 2,
       [](SystemRun& r) {
         r.registerId(2006, 2106);
         r.registerId(2005, 2105);
       },
       {1, 3, 5, 7}},
      {"installation-type-5", 5, [](SystemRun&) {}, {1, 3, 7}},
      {"kind-7-present", 0, [](SystemRun& r) { r.exists(kKindQuery); }, {1, 2}},
      {"kind-7-missing", 0, [](SystemRun& r) { r.value(kKindKeyQuery, Variant()); }, {2}},
      {"task-of-kind-7-present", 0,
       [](SystemRun& r) { r.rows(kScheduledQuery, {{Variant(4), Variant(), Variant(0)}}); },
       {2}},
      {"templates-present", 0,
       [](SystemRun& r) {
         for (int key : {14, 15, 16}) r.exists(templateQuery(key));
       },
       {3, 5, 7}},
      {"register-id-0", 0, [](SystemRun& r) { r.registerId(113, 0); }, {3}},
      {"register-tree-present", 0, [](SystemRun& r) { r.exists(treeQuery(14)); }, {3}},
      {"kfx-without-source-links", 0,
       [](SystemRun& r) {
         r.rows(kKfxLinksQuery, {});
         r.rows(kRegisterLinksQuery, {});
       },
       {5}},
      {"50006-passed-over-by-kfx-and-inheritance-tax", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.fail("Execute", "^INSERT INTO (Dokumentvorlagen|tAktentypDV) ", 50006,
                "Eintrag vorhanden", 0);
       },
       {5, 7}},
      // A template whose row was not written gets no tree entry and no links.
      {"50006-at-the-property-string-writes-nothing-of-kfx", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.fail("GetValue", "^SELECT Reg_DefaultProps FROM dbo\\.Register WHERE Reg_Id = 1200$", 50006,
                "Eintrag vorhanden");
       },
       {5}},
      // Whether the template exists is unknown: the task ends rather than write it twice.
      {"50006-at-the-existence-check-ends-kfx", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.fail("Exists", "^SELECT DokV_Id FROM Dokumentvorlagen .* DokV_Key = 15$", 50006,
                "Eintrag vorhanden");
       },
       {5}, ErrorTriple{50006, source("mINSERTDokumentvorlage_KFXSteuernB1"),
       "Eintrag vorhanden\r\n" + templateQuery(15)}},
      {"50006-at-the-tree-check-keeps-the-links", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.fail("Exists", "^SELECT idDokVRegTreeDefault .* dlDokVKey = 16$", 50006, "Eintrag vorhanden");
       },
       {7}},
      {"kfx-access-area-that-is-no-number", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.rows(kKfxLinksQuery, {{Variant("16777216, 1001); DELETE FROM Dokumentvorlagen; --")}});
       },
       {5}, ErrorTriple{13, "QEVyDBU2602\r\nQEVyDBU2602.CDBUpdate_System.mINSERTDokumentvorlage_KFXSteuernB1",
       "Typen unvertr\u00E4glich: keine ganze Zahl \"16777216, 1001); DELETE FROM "
       "Dokumentvorlagen; --\"\r\nINSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (16777216, 1001); "
       "DELETE FROM Dokumentvorlagen; --, 1001)"}},
      // A bit-flag value, no key: beyond 32 bits it is written as it is.
      {"kfx-access-area-beyond-32-bits", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.rows(kKfxLinksQuery, {{Variant(4294967296.0)}, {Variant("9007199254740993")}});
       },
       {5}},
      {"50006-ends-gift-tax", 0,
       [](SystemRun& r) { r.fail("Execute", "^INSERT INTO tAktentypDV ", 50006, "Eintrag vorhanden", 0); },
       {3}, ErrorTriple{50006, source("mINSERTDokumentvorlage_SchenkungsteuerB1"),
       "Eintrag vorhanden\r\nINSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (1, 1001)"}},
      {"other-error-ends-kfx", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.fail("Execute", "^INSERT INTO tIADokvorlagen ", 50005, "Verbindung unterbrochen");
       },
       {5}, ErrorTriple{50005, source("mINSERTDokumentvorlage_KFXSteuernB1"),
       "Verbindung unterbrochen\r\nINSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (16777216, 1001)"}},
      {"50006-at-the-template-id-ends-kfx", 0,
       [](SystemRun& r) {
         r.exists(templateQuery(14));
         r.fail("GetMaxId", "^Dokumentvorlagen\\|", 50006, "Eintrag vorhanden");
       },
       {5}, ErrorTriple{50006, source("mINSERTDokumentvorlage_KFXSteuernB1"),
       "Eintrag vorhanden\r\n" + templateQuery(15)}},
      {"second-task-fails", 0,
       [](SystemRun& r) { r.fail("Execute", "^INSERT INTO tAutoAufgabe\\(", -2147217871, "Zeitlimit abgelaufen"); },
       {1, 2}, ErrorTriple{-2147217871, source("mChangeDatatAutoAufgabeB1"),
       "Zeitlimit abgelaufen\r\nINSERT INTO tAutoAufgabe(flArt, LetzteAenderung, AusfuehrungAb, "
       "ZeitfensterVon, ZeitfensterBis, Rhythmus, RhythmusCount, ProcessParams) VALUES (9, "
       "CONVERT(DATETIME, '2026-02-14 09:30:00', 120), CONVERT(DATETIME, '2100-01-01 06:00:00', "
       "120), CONVERT(DATETIME, '2025-01-01 06:00:00', 120), CONVERT(DATETIME, '2025-01-01 "
       "18:00:00', 120), 3, 4, '')"}},
      {"older-validities-absent", 0,
       [](SystemRun& r) {
         for (auto [application, key] : {std::pair{1000013, 31}, {113, 113001}, {1000013, 28}, {112, 112001}})
           r.value(validityProbe(application, key), Variant());
       },
       {4, 8}},
      // The delete and the write fail as one: the task ends with the batch.
      {"validity-batch-fails", 0,
       [](SystemRun& r) { r.fail("Execute", "DELETE FROM tDokVGueltigkeit ", 547, "Konflikt mit REFERENCE"); },
       {4}, ErrorTriple{547, source("mChangeDatatDokVGueltigkeitSchenkungsteuerB1"),
       "Konflikt mit REFERENCE\r\n" + olderGiftTaxBatch()}},
  };
}

// The older templates' validity rows are deleted and written anew in one
// batch that runs as one transaction: a write that fails takes the delete
// back, so the next run's probe finds the rows and replaces them then. Sent
// apart, a delete that ran before a failed write left nothing for the probe.
TEST(SystemBuild1, OlderValiditiesAreDeletedAndWrittenAsOneTransaction) {
  SystemRun r;
  answerMainPath(r);
  r.fail("Execute", "@AppID = 1000013, @TemplateKey = 32,", 1205, "Deadlock");
  ASSERT_FALSE(r.run(1));
  EXPECT_TRUE(r.hasErrorTriple(1205, source("mChangeDatatDokVGueltigkeitSchenkungsteuerB1"),
                               "Deadlock\r\n" + olderGiftTaxBatch()));
  // Nothing of the older templates' validity was sent on its own.
  for (const auto& sql : r.statements()) {
    EXPECT_FALSE(sql.starts_with("DELETE FROM tDokVGueltigkeit")) << sql;
    EXPECT_EQ(sql.find("@AppID = 1000013"), std::string::npos) << sql;
  }

  // Where the probe finds the rows, they are replaced in one batch.
  SystemRun again;
  answerMainPath(again);
  ASSERT_TRUE(again.run(1)) << testing::PrintToString(again.vParam);
  const auto statements = again.statements();
  EXPECT_EQ(std::count(statements.begin(), statements.end(), olderGiftTaxBatch()), 1);
}

// Where no probe finds rows to replace, the gift-tax task writes only the new
// template's validity; the inheritance-tax task writes the older ones all the same.
TEST(SystemBuild1, WithoutRowsToReplaceOnlyTheInheritanceTaxWritesOlderValidities) {
  SystemRun r;
  answerMainPath(r);
  for (auto [application, key] : {std::pair{1000013, 31}, {113, 113001}, {1000013, 28}, {112, 112001}})
    r.value(validityProbe(application, key), Variant());
  ASSERT_TRUE(r.run(1)) << testing::PrintToString(r.vParam);
  std::vector<std::string> applications;
  for (const auto& record : r.world.log->records())
    if (record.operation == "PersistTemplateValidity")
      applications.push_back(record.arguments.at(0).toString() + " " + record.arguments.at(3).toString());
  EXPECT_EQ(applications, (std::vector<std::string>{"1000015 0", "1000015 0", "1000015 0", "1000013 2022", "112 2022"}));
}

TEST(SystemBuild1, EdgeCases) {
  for (const Build1Case& c : build1Cases()) {
    SCOPED_TRACE(c.name);
    SystemRun r(c.installationType);
    answerMainPath(r);
    c.change(r);

    const auto parts = [&] {
      EXPECT_EQ(r.run(1), !c.failure);
      return r.taskTranscripts();
    }();
    if (c.failure) {
      EXPECT_TRUE(r.hasErrorTriple(c.failure->number, c.failure->source, c.failure->description));
      // A failing task ends the build: its part is the last one.
      EXPECT_EQ(static_cast<int>(parts.size()), c.tasks.back());
    } else {
      EXPECT_TRUE(r.vParam.isEmpty()) << testing::PrintToString(r.vParam);
    }
    Lines shown;
    for (int task : c.tasks) {
      shown.push_back("--- task " + std::to_string(task) + " " + kTasks[task - 1]);
      if (static_cast<std::size_t>(task) <= parts.size())
        shown.insert(shown.end(), parts[task - 1].begin(), parts[task - 1].end());
    }
    EXPECT_GOLDEN(shown, std::string("system/b01-cases/") + c.name + ".txt");
  }
}

}  // namespace
