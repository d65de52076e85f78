// System build 1: automatic server task kind 7 and its scheduled task, the
// three tax document templates and their validities. The main path is
// approved task by task; the edge cases are a table whose transcripts are
// approved too, and whose failures must fail with the exact error triple.
#include <gtest/gtest.h>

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
      {"validity-delete-fails", 0,
       [](SystemRun& r) { r.fail("Execute", "^DELETE FROM tDokVGueltigkeit ", 547, "Konflikt mit REFERENCE"); },
       {4}, ErrorTriple{547, source("mChangeDatatDokVGueltigkeitSchenkungsteuerB1"),
       "Konflikt mit REFERENCE\r\nDELETE FROM tDokVGueltigkeit WHERE idDokVGueltigkeit IN (SELECT "
       "idDokVGueltigkeit FROM tDokVGueltigkeit WHERE flIDApp = 1000013 AND dlDokVKey IN (31, 32, "
       "33, 59))"}},
  };
}

// The gift-tax task writes the older templates' validity in every run: a run
// that failed between deleting and writing it leaves nothing for the probe to
// find, and the next run must write it all the same.
TEST(SystemBuild1, GiftTaxValidityDeletedByAFailedRunIsWrittenByTheNext) {
  SystemRun r;
  answerMainPath(r);
  const std::string persistOlder = "^EXEC dbo\\.TMP_TemplateValidation_Persist @AppID = 1000013, ";
  r.fail("Execute", persistOlder, 1205, "Deadlock");
  ASSERT_FALSE(r.run(1));
  ASSERT_EQ(r.vParam.array().at(0), Variant(1205));

  // The rerun finds the rows deleted.
  r.world.clearTranscript();
  r.value(validityProbe(1000013, 31), Variant());
  r.value(validityProbe(113, 113001), Variant());
  ASSERT_TRUE(r.run(1)) << testing::PrintToString(r.vParam);
  std::vector<std::string> written;
  for (const auto& sql : r.statements())
    if (sql.find("@YearValidUntil = 2020,") != std::string::npos)  // the older gift-tax templates
      written.push_back(sql.substr(sql.find("@AppID")));
  const std::string replaced = ", @Period = 1, @YearReplaced = 2021, @YearReplacedUntil = 0, @DokVReplace = 1001, @Aktentyp = 0";
  std::vector<std::string> expected;
  for (int key : {31, 32, 33, 59})
    expected.push_back("@AppID = 1000013, @TemplateKey = " + std::to_string(key) +
                       ", @YearValidFrom = 2008, @YearValidUntil = 2020" + replaced);
  expected.push_back("@AppID = 113, @TemplateKey = 113001, @YearValidFrom = 2010, @YearValidUntil = 2020" +
                     replaced);
  EXPECT_EQ(written, expected);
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
