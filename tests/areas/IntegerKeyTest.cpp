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
#include "automation/ClassRegistry.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "automation/ComError.h"

namespace {

using automation::ComError;
using automation::Variant;
using testsupport::KOrgRun;
using testsupport::SystemRun;

// Long, Integer, a whole Double and number text all pass. Text may carry outer spaces, a sign or
// ".0", so " 502 " gives 502. Other text, fractions, Empty, Boolean, Date and arrays raise 13;
// Null raises 94; values past 32 bits raise 6.
TEST(IntegerKey, WholeNumbersPassEverythingElseRaises) {
  // A one-element array, used as a value that is not a single number.
  automation::VariantArray array(1);
  const struct {
    const char* name;
    Variant value;
    std::optional<std::int32_t> key;  // none: raises
    // The error number a raising case must carry; passing cases leave it 0.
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
  // A passing case must return its key. A throw is accepted only for a case without a key, and
  // then its number must match.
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
    // The message quotes the value. The source is empty, so each caller adds its own chain.
    EXPECT_EQ(e.description(), "Typen unvertr\u00E4glich: kein ganzzahliger Schl\u00FCssel \"502 OR 1=1\"");
    EXPECT_EQ(e.source(), "");
  }
  try {
    // 100 sevens and an x: the message shows the first 64 characters, then " ..." after the
    // closing quote.
    dbu::integerKey(Variant(std::string(100, '7') + "x"));
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.description(), "Typen unvertr\u00E4glich: kein ganzzahliger Schl\u00FCssel \"" +
                                   std::string(64, '7') + "\" ...");
  }
}

// A bit-flag value enters as a whole number of its column's 64 bits.
TEST(IntegerKey, WholeNumbersOf64BitsPassEverythingElseRaises) {
  // The result is decimal text. Text is read exactly, so 2^53 + 1 survives although a Double
  // cannot hold it. The range is signed 64 bits: −2^63 passes, 2^63 raises 6, and a fraction
  // raises 13.
  const struct {
    const char* name;
    Variant value;
    std::optional<std::string> text;  // none: raises
    std::int32_t number = 0;
  } cases[] = {
      {"Long", Variant(16777216), "16777216"},
      {"2^32 as Double", Variant(4294967296.0), "4294967296"},
      {"2^62 as Double", Variant(4611686018427387904.0), "4611686018427387904"},
      {"-2^63 as Double", Variant(-9223372036854775808.0), "-9223372036854775808"},
      {"2^53 + 1 as text, exactly", Variant("9007199254740993"), "9007199254740993"},
      {"largest as text", Variant(" +9223372036854775807 "), "9223372036854775807"},
      {"text with point zero", Variant("4294967296.0"), "4294967296"},
      {"2^63 as Double", Variant(9223372036854775808.0), std::nullopt, 6},
      {"2^63 as text", Variant("9223372036854775808"), std::nullopt, 6},
      {"1E300", Variant(1e300), std::nullopt, 6},
      {"fraction", Variant(4294967296.5), std::nullopt, 13},
      {"statement", Variant("16777216, 1001); DELETE FROM Dokumentvorlagen; --"), std::nullopt, 13},
      {"Empty", Variant(), std::nullopt, 13},
      {"Boolean", Variant::boolean(true), std::nullopt, 13},
      {"Null", Variant::null(), std::nullopt, 94},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(std::optional<std::string>(dbu::wholeNumber64Text(c.value)), c.text) << c.name;
    } catch (const ComError& e) {
      EXPECT_FALSE(c.text) << c.name << ": " << e.description();
      EXPECT_EQ(e.number(), c.number) << c.name;
    }
  }
}

// A new id is the highest plus one, never wrapped round to a negative one.
TEST(IntegerKey, NextIdRaisesOverflowPastTheLargestLong) {
  // nextId adds one within 32 bits. At 2147483647 it raises 6 instead of returning a negative id.
  EXPECT_EQ(dbu::nextId(0), 1);
  EXPECT_EQ(dbu::nextId(-5), -4);
  EXPECT_EQ(dbu::nextId(2147483646), 2147483647);
  try {
    dbu::nextId(2147483647);
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), 6);
  }
}

// What a failed run must show: error 13 with the task's chain, and no
// statement that carries the key's text.
::testing::AssertionResult refusedKey(const Variant& vParam, const std::vector<std::string>& statements,
                                      const std::string& source, const std::string& key) {
  // An array in vParam is the only sign that the build failed.
  if (!vParam.isArray()) return ::testing::AssertionFailure() << "the build did not fail";
  const auto& triple = vParam.array();
  const std::string message = "Typen unvertr\u00E4glich: kein ganzzahliger Schl\u00FCssel \"" + key + "\"";
  // The description is checked only for its start, since statement lines follow the message.
  if (triple.at(0) != Variant(13) || triple.at(1).toString() != source ||
      !triple.at(2).toString().starts_with(message))
    return ::testing::AssertionFailure() << testing::PrintToString(vParam);
  // A plain substring search: no executed statement may contain the key's text in any form.
  for (const auto& sql : statements)
    if (sql.find(key) != std::string::npos)
      return ::testing::AssertionFailure() << "executed: " << sql;
  return ::testing::AssertionSuccess();
}

// The bare prefix comes first, then one line per procedure, prefixed with the area. For example,
// {"a"} gives "QEVyDBU2602\r\nQEVyDBU2602.CDBUpdate_System.a".
std::string systemChain(std::initializer_list<const char*> procedures) {
  std::string chain = "QEVyDBU2602";
  for (const char* p : procedures) chain += std::string("\r\nQEVyDBU2602.CDBUpdate_System.") + p;
  return chain;
}

// Each case answers a task's SELECT, found by regex, with a row whose key is statement text. The
// build must fail with 13 and the case's chain, and never send the key.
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
         // The bad key is in the first row, so the task stops before the valid second row is
         // written.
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

// The tools class with GUIDs counted up: {G-1}, {G-2}, ...
class CountedGuids : public host::KernToolsClass {
 public:
  // The counter is shared with the test, so numbering continues across every instance the factory
  // makes during one case.
  explicit CountedGuids(std::shared_ptr<int> issued) : issued_(std::move(issued)) {}
  std::string typeName() const override { return "KernToolsClass"; }
  std::string ReadIni(const std::string&, const std::string&, const std::string&) override { return {}; }
  // Pre-increment makes the first GUID "{G-1}", the second "{G-2}".
  std::string NewGuid() override { return "{G-" + std::to_string(++*issued_) + "}"; }

 private:
  std::shared_ptr<int> issued_;
};

// A key that is none in a later row: the error shows that row's statement
// (with the value as read; it is never sent), not the one before.
TEST(KeysFromTheDatabase, TheErrorShowsTheFailingRowsStatement) {
  const struct {
    const char* name;
    std::int32_t build;
    std::function<void(SystemRun&)> answer;
    // Head and tail bound the statement line; the middle is not checked where it carries rewritten
    // document text.
    std::string head;  // of the statement the error ends with
    std::string tail;
  } cases[] = {
      {"employee key", 23,
       [](SystemRun& r) {
         // The first row is valid and takes {G-1}. The second row's key 2002.5 fails, so its
         // statement, with {G-2} and the key as read, is the one the error shows.
         r.rowsMatching("^SELECT p\\.Ps_Id, ", {{Variant(2001), Variant("{G}"), Variant(1), Variant("Meyer")},
                                                {Variant(2002.5), Variant("{G}"), Variant(2), Variant("Schulz")}});
       },
       "UPDATE Person_v4 SET dcGuidSDN = '{G-2}' WHERE Ps_Id = 2002.5", ""},
      {"reminder configuration key", 22,
       [](SystemRun& r) {
         r.rowsMatching("^SELECT IDUserSettings, dmValue ",
                        {{Variant(11), Variant("5|7|")}, {Variant("12 OR 1=1"), Variant("8|")}});
       },
       "UPDATE tUserSettings SET dmValue = '8|23|' WHERE IDUserSettings = 12 OR 1=1", ""},
      {"message template key", 22,
       [](SystemRun& r) {
         // A Null key shows as "WHERE DI_Id = NULL" at the end of the failing row's statement.
         r.rowsMatching("^SELECT DI_Id, DI_DocInfo ", {{Variant(501), Variant("PB1;Nachrichtenart:8=7")},
                                                      {Variant::null(), Variant("PB1;Nachrichtenart:8=9")}});
       },
       "UPDATE DokumentInfo SET DI_DocInfo = '", "' WHERE DI_Id = NULL"},
  };
  for (const auto& c : cases) {
    SystemRun r;
    auto issued = std::make_shared<int>(0);
    // A new registration and counter each pass, so every case's GUIDs restart at {G-1}.
    automation::ScopedClassRegistration guids(
        host::progid::kKernTools, [issued] { return std::make_shared<CountedGuids>(issued); });
    c.answer(r);
    EXPECT_FALSE(r.run(c.build)) << c.name;
    ASSERT_TRUE(r.vParam.isArray()) << c.name;
    const std::string description = r.vParam.array().at(2).toString();
    // The message, then the statement of the procedure that failed (then
    // those of the procedures that called it).
    std::string statement = description.substr(description.find("\r\n") + 2);
    statement = statement.substr(0, statement.find("\r\n"));
    EXPECT_TRUE(statement.starts_with(c.head) && statement.ends_with(c.tail)) << c.name << ": " << description;
  }
}

std::string korgChain(std::initializer_list<const char*> procedures) {
  std::string chain = "QEVyDBU2602";
  for (const char* p : procedures) chain += std::string("\r\nQEVyDBU2602.CDBUpdate_KOrg.") + p;
  return chain;
}

TEST(KeysFromTheDatabase, CatalogueTasksRefuseAKeyThatIsNoWholeNumber) {
  // Exact lookup texts. Each case first declares the row to exist, then answers its value with a
  // bad key.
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
    // All three cases run build 24; only the answered key and the expected chain differ.
    EXPECT_FALSE(r.run(24)) << c.name;
    EXPECT_TRUE(refusedKey(r.vParam, r.statements(), c.source, c.key)) << c.name;
  }
}

// The status reset never fails its build: a key that is no whole number ends
// the task with a problem report, and no status is reset by it.
TEST(KeysFromTheDatabase, StatusResetRefusesAnInvoiceKeyThatIsNoWholeNumber) {
  // The status reset in build 1 still reports success. A bad invoice key logs one Kern_gShowError,
  // and no statement is sent.
  for (const Variant& id : {Variant("4712 OR 1=1"), Variant(4712.5)}) {
    KOrgRun r;
    r.rowsMatching("WHERE\\(rx\\.eRechnungStatus > 0 ", {{id, Variant(2025), Variant(1), Variant(0), Variant("RE-1")}});
    // The existence check is answered true so the task goes on to read the row with the bad key.
    r.world.session->answerExists(suite::StatementMatch::pattern("WHERE\\(rx\\.eRechnungStatus > 0 "), true);
    EXPECT_TRUE(r.run(1));
    EXPECT_TRUE(r.statements().empty()) << id.toString();
    EXPECT_EQ(r.world.log->count("KernErrorClass", "Kern_gShowError"), 1u) << id.toString();
  }
}

}  // namespace

namespace {

// Every new id is GetMaxId + 1: at a highest id of 2^31 - 1 the task ends
// with error 6 (overflow) instead of writing the id -2^31.
TEST(NewIds, AtTheLargestLongEveryTaskEndsWithOverflow) {
  constexpr std::int32_t kLargest = 2147483647;
  // These are the lookups build 23 needs before it assigns ids: fee ordinance 3 and order type 12.
  auto catalogue = [](KOrgRun& r) {
    const std::string fee = "SELECT TOP 1 GebV_Id FROM GebuehrenVerordnung_v4 WHERE flRechtsgrundlage = 1 ORDER BY "
                            "GebV_Version DESC";
    const std::string orderType = "SELECT TOP 1 AufArt_Id FROM AuftragsArt_v4 WHERE AufArt_Name LIKE 'Lieferung%'";
    r.value(fee, Variant(3));
    r.exists(orderType);
    r.value(orderType, Variant(12));
  };
  const struct {
    const char* table;
    const char* column;
    bool system;  // else the office-organisation area
    std::int32_t build;
    const char* task;  // innermost procedure of the error's source
    // Empty by default; only the build 23 cases need the catalogue answers.
    std::function<void(KOrgRun&)> answer = {};
  } cases[] = {
      {"Dokumentvorlagen", "DokV_Id", true, 1, "mINSERTDokumentvorlage_SchenkungsteuerB1"},
      {"tDokVRegTreeDefault", "idDokVRegTreeDefault", true, 1, "mINSERTDokumentvorlage_SchenkungsteuerB1"},
      {"Einstellungen", "Ein_Id", true, 22, "mInsertIntoEinstellungen"},
      {"Dokumentvorlagen", "DokV_Id", false, 2, "mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02"},
      {"tDokVRegTreeDefault", "idDokVRegTreeDefault", false, 2, "mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02"},
      {"Angelegenheit_v4", "Ang_Id", false, 23, "mINSERTAngelegenheit_v4_B23", catalogue},
      {"tGgwBasis", "idGgwBasis", false, 23, "mUpdateOrInsertGGW_B23", catalogue},
      {"tTaetigkeit", "idTat", false, 23, "mUpdateOrInsertTaetigkeit_B23", catalogue},
      {"tAngelegenheitTaetigkeit", "idAngTat", false, 23, "mUpdateOrInsertTaetigkeit_B23", catalogue},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.table) + " in build " + std::to_string(c.build);
    // A generic lambda, so the same checks serve both SystemRun and KOrgRun.
    auto check = [&](auto& r) {
      // The chosen table's highest id becomes 2^31 − 1, so the next id would overflow.
      r.maxId(c.table, c.column, kLargest);
      EXPECT_FALSE(r.run(c.build)) << name;
      ASSERT_TRUE(r.vParam.isArray()) << name;
      EXPECT_EQ(r.vParam.array().at(0), Variant(6)) << name;
      const std::string source = r.vParam.array().at(1).toString();
      // Appending CR LF lets the procedure match in the middle or at the end of the chain; the
      // leading "." requires the whole procedure name.
      EXPECT_NE((source + "\r\n").find(std::string(".") + c.task + "\r\n"), std::string::npos)
          << name << ": " << source;
      for (const auto& sql : r.statements())
        EXPECT_EQ(sql.find("-2147483648"), std::string::npos) << name << ": " << sql;
    };
    if (c.system) {
      SystemRun r;
      check(r);
    } else {
      KOrgRun r;
      if (c.answer) c.answer(r);
      check(r);
    }
  }
}

}  // namespace
