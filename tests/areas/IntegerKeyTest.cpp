// Keys read from the database enter statements only as whole numbers: a key
// the session answers as text that is no number ends the task with error 13
// before any statement carries it.
#include "areas/frame/IntegerKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SystemRun.h"
#include "automation/ComError.h"

namespace {

using automation::ComError;
using automation::Variant;
using testsupport::KOrgRun;
using testsupport::SystemRun;

TEST(IntegerKey, WholeNumbersPassEverythingElseRaises) {
  automation::VariantArray array(1);
  const struct {
    const char* name;
    Variant value;
    std::optional<std::int32_t> key;  // none: raises
    std::int32_t number = 0;
  } cases[] = {
      {"Long", Variant(502), 502},
      {"Integer", Variant::integer(-7), -7},
      {"whole Double", Variant(4294.0), 4294},
      {"text", Variant(" 502 "), 502},
      {"text with sign", Variant("-12"), -12},
      {"text with point zero", Variant("12.0"), 12},
      {"largest", Variant("2147483647"), 2147483647},
      {"injection", Variant("502 OR 1=1"), std::nullopt, 13},
      {"statement", Variant("1); DELETE FROM Dokumentvorlagen; --"), std::nullopt, 13},
      {"empty text", Variant(""), std::nullopt, 13},
      {"True", Variant("True"), std::nullopt, 13},
      {"fraction", Variant(2.5), std::nullopt, 13},
      {"fraction as text", Variant("2.5"), std::nullopt, 13},
      {"Empty: no row", Variant(), std::nullopt, 13},
      {"Boolean", Variant::boolean(true), std::nullopt, 13},
      {"Date", Variant::date(automation::makeOleDate({2026, 1, 1, 0, 0, 0})), std::nullopt, 13},
      {"array", Variant(array), std::nullopt, 13},
      {"Null", Variant::null(), std::nullopt, 94},
      {"beyond 32 bits", Variant(4294967296.0), std::nullopt, 6},
      {"beyond 32 bits as text", Variant("2147483648"), std::nullopt, 6},
  };
  for (const auto& c : cases) {
    try {
      const std::int32_t key = dbu::integerKey(c.value);
      EXPECT_EQ(std::optional<std::int32_t>(key), c.key) << c.name;
    } catch (const ComError& e) {
      EXPECT_FALSE(c.key) << c.name << ": " << e.description();
      EXPECT_EQ(e.number(), c.number) << c.name;
    }
  }
}

TEST(IntegerKey, TheErrorShowsTheValueShortened) {
  try {
    dbu::integerKey(Variant("502 OR 1=1"));
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.description(), "Typen unvertr\u00E4glich: kein ganzzahliger Schl\u00FCssel \"502 OR 1=1\"");
    EXPECT_EQ(e.source(), "");
  }
  try {
    dbu::integerKey(Variant(std::string(100, '7') + "x"));
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.description(), "Typen unvertr\u00E4glich: kein ganzzahliger Schl\u00FCssel \"" +
                                   std::string(64, '7') + "\" ...");
  }
}

// What a failed run must show: error 13 with the task's chain, and no
// statement that carries the key's text.
::testing::AssertionResult refusedKey(const Variant& vParam, const std::vector<std::string>& statements,
                                      const std::string& source, const std::string& key) {
  if (!vParam.isArray()) return ::testing::AssertionFailure() << "the build did not fail";
  const auto& triple = vParam.array();
  const std::string message = "Typen unvertr\u00E4glich: kein ganzzahliger Schl\u00FCssel \"" + key + "\"";
  if (triple.at(0) != Variant(13) || triple.at(1).toString() != source ||
      !triple.at(2).toString().starts_with(message))
    return ::testing::AssertionFailure() << testing::PrintToString(vParam);
  for (const auto& sql : statements)
    if (sql.find(key) != std::string::npos)
      return ::testing::AssertionFailure() << "executed: " << sql;
  return ::testing::AssertionSuccess();
}

std::string systemChain(std::initializer_list<const char*> procedures) {
  std::string chain = "QEVyDBU2602";
  for (const char* p : procedures) chain += std::string("\r\nQEVyDBU2602.CDBUpdate_System.") + p;
  return chain;
}

TEST(KeysFromTheDatabase, SystemTasksRefuseAKeyThatIsNoNumber) {
  const struct {
    const char* name;
    std::int32_t build;
    std::function<void(SystemRun&)> answer;
    std::string source;
    std::string key;
  } cases[] = {
      {"message template key", 22,
       [](SystemRun& r) {
         r.rowsMatching("^SELECT DI_Id, DI_DocInfo ",
                        {{Variant("502 OR 1=1"), Variant("PB1;Nachrichtenart:8=7")}});
       },
       systemChain({"mUpdatePropertystrings", "mChangeDataDokumentInfoB22"}), "502 OR 1=1"},
      {"reminder configuration key", 22,
       [](SystemRun& r) {
         r.rowsMatching("^SELECT IDUserSettings, dmValue ", {{Variant("11; DROP TABLE x"), Variant("5|7|")}});
       },
       systemChain({"mChangeDatatUserSettingsB22"}), "11; DROP TABLE x"},
      {"employee key", 23,
       [](SystemRun& r) {
         r.rowsMatching("^SELECT p\\.Ps_Id, ",
                        {{Variant("2001 OR 1=1"), Variant("{G}"), Variant(1), Variant("Meyer")},
                         {Variant(2002), Variant("{G}"), Variant(2), Variant("Schulz")}});
       },
       systemChain({"mChangeDataPerson_v4B23"}), "2001 OR 1=1"},
  };
  for (const auto& c : cases) {
    SystemRun r;
    c.answer(r);
    EXPECT_FALSE(r.run(c.build)) << c.name;
    EXPECT_TRUE(refusedKey(r.vParam, r.statements(), c.source, c.key)) << c.name;
  }
}

std::string korgChain(std::initializer_list<const char*> procedures) {
  std::string chain = "QEVyDBU2602";
  for (const char* p : procedures) chain += std::string("\r\nQEVyDBU2602.CDBUpdate_KOrg.") + p;
  return chain;
}

TEST(KeysFromTheDatabase, CatalogueTasksRefuseAKeyThatIsNoWholeNumber) {
  const std::string kMatter = "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Name = 'VALMERO Direkt Paket'";
  const std::string kActivity = "SELECT TOP 1 idTat FROM tTaetigkeit WHERE dlGGWKenner = 810136";
  const struct {
    const char* name;
    std::function<void(KOrgRun&)> answer;
    std::string source;
    std::string key;
  } cases[] = {
      {"matter", [&](KOrgRun& r) { r.exists(kMatter); r.value(kMatter, Variant("88 OR 1=1")); },
       korgChain({"mUPDATE_Taetigkeiten_VALMERO_Direkt_B24"}), "88 OR 1=1"},
      // Rounded, 88.5 would name the matter 88.
      {"matter with a fraction", [&](KOrgRun& r) { r.exists(kMatter); r.value(kMatter, Variant(88.5)); },
       korgChain({"mUPDATE_Taetigkeiten_VALMERO_Direkt_B24"}), "88.5"},
      {"activity",
       [&](KOrgRun& r) { r.exists(kActivity); r.value(kActivity, Variant("721) OR (1=1")); },
       korgChain({"mUpdateOrInsertTaetigkeit_B23", "mUPDATE_Taetigkeiten_VALMERO_Direkt_B24"}),
       "721) OR (1=1"},
  };
  for (const auto& c : cases) {
    KOrgRun r;
    c.answer(r);
    EXPECT_FALSE(r.run(24)) << c.name;
    EXPECT_TRUE(refusedKey(r.vParam, r.statements(), c.source, c.key)) << c.name;
  }
}

// The status reset never fails its build: a key that is no whole number ends
// the task with a problem report, and no status is reset by it.
TEST(KeysFromTheDatabase, StatusResetRefusesAnInvoiceKeyThatIsNoWholeNumber) {
  for (const Variant& id : {Variant("4712 OR 1=1"), Variant(4712.5)}) {
    KOrgRun r;
    r.rowsMatching("WHERE\\(rx\\.eRechnungStatus > 0 ", {{id, Variant(2025), Variant(1), Variant(0), Variant("RE-1")}});
    r.world.session->answerExists(suite::StatementMatch::pattern("WHERE\\(rx\\.eRechnungStatus > 0 "), true);
    EXPECT_TRUE(r.run(1));
    EXPECT_TRUE(r.statements().empty()) << id.toString();
    EXPECT_EQ(r.world.log->count("KernErrorClass", "Kern_gShowError"), 1u) << id.toString();
  }
}

}  // namespace
