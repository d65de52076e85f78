// The shared layout of a new document template: the field arrays it hands to
// InsertRecord and the property table it hands to GetDefaultPropString.
#include <gtest/gtest.h>

#include <string>

#include "areas/frame/DocumentTemplate.h"
#include "support/ComErrorAssert.h"
#include "support/PrintVariant.h"

namespace {

using automation::Variant;
using dbu::TemplateColumn;
using dbu::TemplateRow;
using dbu::TemplateValue;

// Each column k gets the text of k, so a value shows its own column: column 42 holds "42".
TemplateRow completeRow() {
  TemplateRow row;
  for (std::size_t k = 0; k < dbu::kTemplateColumnCount; ++k)
    row.set(static_cast<TemplateColumn>(k), std::to_string(k));
  return row;
}

TEST(DocumentTemplate, RowFieldsHoldNameAndValuePerColumnInTableOrder) {
  // set returns the row, so calls chain, and this later set replaces "4" in DokV_Titel. fields()
  // builds a two-dimensional array: dimension 1 has a names row 0 and a values row 1, and
  // dimension 2 has 43 columns in table order.
  const Variant fields = completeRow().set(TemplateColumn::DokV_Titel, "'Brief'").fields();
  ASSERT_TRUE(fields.isArray());
  const auto& array = fields.array();
  ASSERT_EQ(array.dimensions(), 2);
  ASSERT_EQ(array.count(1), 2u);
  ASSERT_EQ(array.count(2), 43u);
  EXPECT_EQ(array.at(0, 0), Variant("DokV_Id"));
  EXPECT_EQ(array.at(0, 18), Variant("DokV_PropString"));
  EXPECT_EQ(array.at(0, 35), Variant("flParentRegJahresakte"));
  EXPECT_EQ(array.at(0, 42), Variant("dlNotifyOnAction"));
  EXPECT_EQ(array.at(1, 4), Variant("'Brief'"));
  EXPECT_EQ(array.at(1, 42), Variant("42"));
}

TEST(DocumentTemplate, SharedValuesThenOwnValues) {
  constexpr TemplateValue shared[] = {{TemplateColumn::App_Id, "1060"},
                                      {TemplateColumn::DokV_PrntCaps, "NULL"}};
  TemplateRow row = completeRow();
  // The later set wins: the shared list writes App_Id (column 2) and DokV_PrntCaps (column 24),
  // then the single set turns column 24 from "NULL" into "0".
  row.set(shared).set(TemplateColumn::DokV_PrntCaps, "0");
  const auto fields = row.fields();
  EXPECT_EQ(fields.array().at(1, 2), Variant("1060"));
  EXPECT_EQ(fields.array().at(1, 24), Variant("0"));
}

TEST(DocumentTemplate, ARowWithAColumnLeftOutRaisesInsteadOfReachingTheDatabase) {
  TemplateRow row;
  for (std::size_t k = 0; k < dbu::kTemplateColumnCount; ++k)
    if (static_cast<TemplateColumn>(k) != TemplateColumn::dbIntern)
      row.set(static_cast<TemplateColumn>(k), "0");
  // With dbIntern never set, fields() raises error 5 and names that column, so no partial insert
  // is built.
  EXPECT_COM_ERROR(row.fields(), 5, "DocumentTemplate", "Vorlagenzeile ohne Wert für dbIntern");
}

TEST(DocumentTemplate, RegisterTreeDefault) {
  // The fourth argument fills flParentRegDauerakte; flParentRegJahresakte comes out "NULL" as well
  // in this call.
  const auto fields = dbu::registerTreeFields(501, 1060, 500013, "NULL").array();
  ASSERT_EQ(fields.count(2), 5u);
  const char* names[] = {"idDokVRegTreeDefault", "flIDApp", "dlDokVKey", "flParentRegDauerakte",
                         "flParentRegJahresakte"};
  const char* values[] = {"501", "1060", "500013", "NULL", "NULL"};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(fields.at(0, k), Variant(names[k])) << k;
    EXPECT_EQ(fields.at(1, k), Variant(values[k])) << k;
  }
}

TEST(DocumentTemplate, PropertyTableTakesTheFirstPropertiesForItsValues) {
  // Eight values for the tax templates, nine for the other-documents templates.
  for (std::size_t n : {8u, 9u}) {
    std::vector<Variant> values(n, Variant(1));
    const auto table = dbu::defaultPropertyTable(values).array();
    ASSERT_EQ(table.count(1), 4u);
    ASSERT_EQ(table.count(2), n);
    EXPECT_EQ(table.at(0, 0), Variant("lDocType"));
    EXPECT_EQ(table.at(1, 2), Variant(11));  // bPosteingang is a Boolean
    EXPECT_EQ(table.at(0, 7), Variant("lEmpfaengertyp1"));
    EXPECT_EQ(table.at(0, static_cast<std::int64_t>(n) - 1),
              Variant(n == 9 ? "lEmpfaengertyp2" : "lEmpfaengertyp1"));
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(n); ++k)
      EXPECT_EQ(table.at(2, k), Variant(0)) << k;
  }
  std::vector<Variant> tooMany(10, Variant(0));
  EXPECT_COM_ERROR(dbu::defaultPropertyTable(tooMany), 5, "DocumentTemplate",
                   "Mehr Eigenschaftswerte als Eigenschaften");
}

TEST(DocumentTemplate, StatementTexts) {
  // sqlTextLiteral doubles a quote inside the text ("O'Neill" becomes 'O''Neill'), and
  // parentRegisterText turns 0 into NULL.
  EXPECT_EQ(dbu::templateExistsQuery(1060, 500002),
            "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 500002");
  EXPECT_EQ(dbu::registerTreeExistsQuery(1000015, 14),
            "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 1000015 AND "
            "dlDokVKey = 14");
  EXPECT_EQ(dbu::accessLinkStatement("268435456", 1162),
            "INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (268435456, 1162)");
  EXPECT_EQ(dbu::parentRegisterText(0), "NULL");
  EXPECT_EQ(dbu::parentRegisterText(2001), "2001");
  EXPECT_EQ(dbu::sqlTextLiteral("Bescheid über Säumniszuschläge"), "'Bescheid über Säumniszuschläge'");
  EXPECT_EQ(dbu::sqlTextLiteral("O'Neill"), "'O''Neill'");
}

}  // namespace
