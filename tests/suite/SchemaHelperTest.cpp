#include "suite/SchemaHelper.h"

#include <gtest/gtest.h>

#include "suite/PropertyBag.h"
#include "suite/ScriptedSession.h"
#include "support/PrintVariant.h"
#include "support/ComErrorAssert.h"

namespace {

using automation::Variant;
using automation::VariantArray;
using suite::ScriptedSession;
using suite::SchemaHelper;
using suite::StatementMatch;

class SchemaHelperTest : public ::testing::Test {
 protected:
  SchemaHelperTest() { helper.Init(session); }

  std::vector<std::string> statements() const {
    std::vector<std::string> out;
    for (const auto& r : session->transcript().records())
      if (r.operation == "Execute" || r.operation == "GetValue")
        out.push_back(r.operation + ": " + r.arguments.at(0).asString());
    return out;
  }

  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>(log);
  SchemaHelper helper{log};
};

TEST_F(SchemaHelperTest, AddSQLValueWritesLiterals) {
  struct Case {
    Variant value;
    bool isLast;
    std::string appended;
  } cases[] = {
      {Variant("VALMERO Direkt Paket"), false, "'VALMERO Direkt Paket', "},
      {Variant("O'Brien's"), true, "'O''Brien''s'"},
      {Variant(""), false, "'', "},
      {Variant(), false, "'', "},
      {Variant::null(), false, "NULL, "},
      {Variant::boolean(true), false, "-1, "},
      {Variant::boolean(false), true, "0"},
      {Variant::integer(-3), true, "-3"},
      {Variant(260223), true, "260223"},
      {Variant(1234.5), true, "1234.5"},
      {Variant(0.1), true, "0.1"},
      {Variant(-2.25), true, "-2.25"},
      {Variant(3.0), true, "3"},
      {Variant(1e20), true, "100000000000000000000"},
      {Variant(1.5e-7), true, "0.00000015"},
      {Variant(1.0 / 3.0), true, "0.333333333333333"},
      {Variant::date(automation::makeOleDate({2025, 11, 21, 0, 0, 0})), true,
       "CONVERT(DATETIME, '2025-11-21 00:00:00', 120)"},
  };
  for (const auto& c : cases) {
    std::string values = "x, ";
    helper.AddSQLValue(values, c.value, c.isLast);
    EXPECT_EQ(values, "x, " + c.appended) << suite::describeValue(c.value);
  }
  std::string values;
  EXPECT_COM_ERROR_NUMBER(helper.AddSQLValue(values, Variant(VariantArray{Variant(1)}), true), 13);
}

// A caller may go on with literal text of its own after a value not marked last.
TEST_F(SchemaHelperTest, AddSQLValueListContinuedByCaller) {
  std::string values;
  for (const Variant& v : {Variant(3), Variant(12), Variant::null(), Variant(25), Variant(6),
                           Variant(""), Variant(""), Variant(0)})
    helper.AddSQLValue(values, v, false);
  values += "0, 0, 0, 0";
  EXPECT_EQ(values, "3, 12, NULL, 25, 6, '', '', 0, 0, 0, 0, 0");
}

VariantArray fields(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  VariantArray array(2, pairs.size());
  std::int64_t k = 0;
  for (const auto& [column, value] : pairs) {
    array.at(0, k) = Variant(column);
    array.at(1, k) = Variant(value);
    ++k;
  }
  return array;
}

TEST_F(SchemaHelperTest, InsertRecordIssuesExactlyOneInsert) {
  helper.InsertRecord("BRFunktion", Variant(fields({{"Rf_ID", "122"},
                                                    {"Rf_Name", "'Offene Posten ''alt'''"},
                                                    {"ParentBRFunktionId", "NULL"}})));
  EXPECT_EQ(statements(), (std::vector<std::string>{
                              "Execute: INSERT INTO BRFunktion (Rf_ID, Rf_Name, ParentBRFunktionId) "
                              "VALUES (122, 'Offene Posten ''alt''', NULL)"}));
}

TEST_F(SchemaHelperTest, InsertRecordRefusesMalformedFields) {
  EXPECT_COM_ERROR_NUMBER(helper.InsertRecord("t", Variant("a")), 13);
  EXPECT_COM_ERROR_NUMBER(helper.InsertRecord("t", Variant(VariantArray{Variant("a")})), 5);
  EXPECT_COM_ERROR_NUMBER(helper.InsertRecord("t", Variant(VariantArray(3, 1))), 5);
  EXPECT_COM_ERROR_NUMBER(helper.InsertRecord("t", Variant(fields({{"a", ""}}))), 5);
  EXPECT_COM_ERROR_NUMBER(helper.InsertRecord("t", Variant(VariantArray(2, 0))), 5);
  EXPECT_EQ(session->executedStatements(), 0u);
}

TEST_F(SchemaHelperTest, SessionFailureReachesCallerAndIsRecordedTwice) {
  session->injectFailure({"Execute", StatementMatch::any(), 1, 50006, "doppelt"});
  EXPECT_COM_ERROR(helper.InsertRecord("t", Variant(fields({{"a", "1"}}))), 50006, "DBUSession",
                   "doppelt");
  EXPECT_EQ(log->lines(), (std::vector<std::string>{
                              "DBUPublics.Init(Object(ScriptedSession))",
                              "DBUPublics.InsertRecord(\"t\", {(\"a\", \"1\")}) !! 50006 \"doppelt\"",
                              "DBUSession.Execute(\"INSERT INTO t (a) VALUES (1)\") !! 50006 \"doppelt\"",
                          }));
}

TEST_F(SchemaHelperTest, SetBuildVersionEnsuresTableAndUpserts) {
  helper.SetBuildVersion(260223, "26.02.23");
  helper.SetBuildVersion(260224, "26'02");
  auto sql = statements();
  ASSERT_EQ(sql.size(), 4u);
  EXPECT_EQ(sql[0],
            "Execute: IF OBJECT_ID('dbo.DBUpdateVersion', 'U') IS NULL CREATE TABLE "
            "dbo.DBUpdateVersion (dlVersion INT NOT NULL PRIMARY KEY, dsVersion VARCHAR(20) NOT "
            "NULL, ddRecorded DATETIME NOT NULL)");
  EXPECT_EQ(sql[1],
            "Execute: IF EXISTS (SELECT 1 FROM dbo.DBUpdateVersion WHERE dlVersion = 260223) "
            "UPDATE dbo.DBUpdateVersion SET dsVersion = '26.02.23', ddRecorded = GETDATE() WHERE "
            "dlVersion = 260223 ELSE INSERT INTO dbo.DBUpdateVersion (dlVersion, dsVersion, "
            "ddRecorded) VALUES (260223, '26.02.23', GETDATE())");
  EXPECT_NE(sql[3].find("dsVersion = '26''02'"), std::string::npos) << sql[3];
}

TEST_F(SchemaHelperTest, GetRegisterIdReadsParentOrZero) {
  const std::string query =
      "SELECT p.Reg_Id FROM dbo.Register AS r INNER JOIN dbo.Register AS p ON p.Reg_Id = "
      "r.Reg_ParentId WHERE r.Reg_Id = 113 AND p.Reg_Aktenart = 2";
  EXPECT_EQ(SchemaHelper::registerIdQuery(113, 2), query);
  EXPECT_EQ(helper.GetRegisterId(113, 2), 0);
  session->answerValue(StatementMatch::exact(query), Variant::null());
  EXPECT_EQ(SchemaHelper::registerIdQuery(113, 2), query);
  EXPECT_EQ(helper.GetRegisterId(113, 2), 0);
  session->answerValue(StatementMatch::exact(query), Variant("4711"));
  EXPECT_EQ(helper.GetRegisterId(113, 2), 4711);
  EXPECT_EQ(statements().front(), "GetValue: " + query);
}

VariantArray propertyTable() {
  VariantArray table(4, 3);
  const std::tuple<const char*, std::int16_t, Variant> props[] = {
      {"lAbsendertyp", 3, Variant("1")},
      {"bPostausgang", 11, Variant(-1)},
      {"lEmpfaengertyp1", 3, Variant(4.0)},
  };
  for (std::int64_t k = 0; k < 3; ++k) {
    table.at(0, k) = Variant(std::get<0>(props[k]));
    table.at(1, k) = Variant::integer(std::get<1>(props[k]));
    table.at(2, k) = Variant(0);
    table.at(3, k) = std::get<2>(props[k]);
  }
  return table;
}

TEST_F(SchemaHelperTest, GetDefaultPropStringIsQuotedBagStringWithTypedValues) {
  std::string sql = helper.GetDefaultPropString(2006, Variant(propertyTable()));
  EXPECT_EQ(sql, "'PB1;lAbsendertyp:3=1;bPostausgang:11=-1;lEmpfaengertyp1:3=4'");
  EXPECT_EQ(statements(), (std::vector<std::string>{
                              "GetValue: SELECT Reg_DefaultProps FROM dbo.Register WHERE Reg_Id = 2006"}));
}

TEST_F(SchemaHelperTest, GetDefaultPropStringStartsFromRegisterDefaults) {
  session->answerValue(StatementMatch::pattern("Reg_Id = 1200$"),
                       Variant("PB1;Titel:8=Erklärung des Mandanten 'X';lAbsendertyp:3=9"));
  std::string sql = helper.GetDefaultPropString(1200, Variant(propertyTable()));
  ASSERT_GE(sql.size(), 2u);
  ASSERT_EQ(sql.front(), '\'');
  // Strip the SQL quoting again and read the string back.
  std::string stored = automation::replaceAll(sql.substr(1, sql.size() - 2), "''", "'");
  suite::PropertyBag bag;
  bag.TransferPropString(true, stored);
  EXPECT_EQ(bag.GetProp("Titel"), Variant("Erklärung des Mandanten 'X'"));
  EXPECT_EQ(bag.GetProp("lAbsendertyp"), Variant(1));  // the caller's value wins
  EXPECT_EQ(bag.GetProp("bPostausgang"), Variant::boolean(true));
}

TEST_F(SchemaHelperTest, PersistTemplateValidityExecutesOnePersistPerKey) {
  session->answerValue(
      StatementMatch::exact("SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1000015 AND "
                            "DokV_Key = 14"),
      Variant(880));
  helper.PersistTemplateValidity(1000013, 2008, 2020, 2021, 1,
                                 Variant(VariantArray{Variant(31), Variant(59)}),
                                 Variant(VariantArray{Variant(14)}), 1000015, 0, 0);
  helper.PersistTemplateValidity(1000015, 2016, 0, 0, 1, Variant(VariantArray{Variant(14)}),
                                 Variant(VariantArray{Variant(0)}), 0, 0, 0);
  EXPECT_EQ(statements(),
            (std::vector<std::string>{
                "GetValue: SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1000015 AND "
                "DokV_Key = 14",
                "Execute: EXEC dbo.TMP_TemplateValidation_Persist @AppID = 1000013, @TemplateKey "
                "= 31, @YearValidFrom = 2008, @YearValidUntil = 2020, @Period = 1, @YearReplaced = "
                "2021, @YearReplacedUntil = 0, @DokVReplace = 880, @Aktentyp = 0",
                "Execute: EXEC dbo.TMP_TemplateValidation_Persist @AppID = 1000013, @TemplateKey "
                "= 59, @YearValidFrom = 2008, @YearValidUntil = 2020, @Period = 1, @YearReplaced = "
                "2021, @YearReplacedUntil = 0, @DokVReplace = 880, @Aktentyp = 0",
                "Execute: EXEC dbo.TMP_TemplateValidation_Persist @AppID = 1000015, @TemplateKey "
                "= 14, @YearValidFrom = 2016, @YearValidUntil = 0, @Period = 1, @YearReplaced = 0, "
                "@YearReplacedUntil = 0, @DokVReplace = NULL, @Aktentyp = 0",
            }));
}

TEST(SchemaHelperBinding, EveryOperationNeedsABoundSession) {
  SchemaHelper helper;
  std::string values;
  VariantArray one(2, 1);
  one.at(0, 0) = Variant("a");
  one.at(1, 0) = Variant("1");
  auto check = [&](const std::function<void()>& call, const char* what) {
    EXPECT_TRUE(testsupport::raisesComErrorNumber(call, 91)) << what;
  };
  auto calls = [&] {
    check([&] { helper.InsertRecord("t", Variant(one)); }, "InsertRecord");
    check([&] { helper.AddSQLValue(values, Variant("a"), true); }, "AddSQLValue");
    check([&] { helper.SetBuildVersion(260201, "26.02.1"); }, "SetBuildVersion");
    check([&] { helper.GetRegisterId(113, 2); }, "GetRegisterId");
    check([&] { helper.GetDefaultPropString(2006, Variant(VariantArray(4, 0))); },
          "GetDefaultPropString");
    check([&] {
      helper.PersistTemplateValidity(1, 2, 3, 4, 1, Variant(VariantArray{Variant(1)}),
                                     Variant(VariantArray{Variant(0)}), 0, 0, 0);
    }, "PersistTemplateValidity");
  };
  calls();
  EXPECT_COM_ERROR_NUMBER(helper.Init(nullptr), 91);

  auto session = std::make_shared<ScriptedSession>();
  helper.Init(session);
  helper.GetRegisterId(113, 2);
  helper.Release();
  calls();
  helper.Release();  // a second release is harmless
  EXPECT_EQ(session->callCount(ScriptedSession::Operation::GetValue), 1u);
}

}  // namespace
