// DocumentTemplate: what an area writes for a new document template, laid out
// once for every area that registers templates (the System area's tax
// templates, the office-organisation area's other-documents templates):
//
//   - the template row of Dokumentvorlagen: 43 columns in a fixed order
//     (TemplateColumn), handed to InsertRecord as a 2 x 43 field array;
//   - the default entry of the register tree (tDokVRegTreeDefault, 5 columns);
//   - the property table for GetDefaultPropString: the first 8 or all 9 of
//     kDefaultProperties with one value each;
//   - the statements around them: the template and tree probes and the link of
//     a template to an access area (tIADokvorlagen).
//
// How to use it. An area keeps its templates as data: one list of
// TemplateValue for what all of its templates share, and one row per template
// for what differs (register, title, key, flags). Per template it
//   1. skips the template when templateExistsQuery(app, key) finds a row;
//   2. turns GetRegisterId(register, 2) into parentRegisterText(...);
//   3. gets the property string from GetDefaultPropString(register,
//      defaultPropertyTable({values...}));
//   4. builds TemplateRow row(sharedValues), sets the template's own columns
//      and the computed ones (DokV_Id, DokV_PropString, flParentRegJahresakte)
//      with row.set(...), and inserts row.fields() into "Dokumentvorlagen";
//   5. unless registerTreeExistsQuery(app, key) finds a row, inserts
//      registerTreeFields(treeId, app, key, parent) into "tDokVRegTreeDefault";
//   6. executes accessLinkStatement(fiIA, id) for each access area.
// The order of calls, the ids and the error handling stay with the area.
// Value texts are SQL text: strings between apostrophes (sqlTextLiteral),
// NULL, numbers in plain decimal, Booleans -1 and 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "automation/Variant.h"

namespace dbu {

// Columns of the template row, in the order InsertRecord receives them.
enum class TemplateColumn : std::uint8_t {
  DokV_Id,
  Reg_Id,
  App_Id,
  DokV_Original,
  DokV_Titel,
  DokV_Key,
  DokV_ResID,
  DokV_Einmalig,
  DokV_InArbeit,
  DokV_Aktenbereich,
  DokV_Druckbar,
  DokV_PropShowOnStart,
  DokV_DocProperties,
  DokV_DocPropTabCaptions,
  DokV_DocPrntOpt,
  DokV_DocPrntOptTabCs,
  DokV_Properties,
  DokV_PropTabCaptions,
  DokV_PropString,
  DokV_PrntOpt,
  DokV_PrntOptTabCs,
  DokV_PrntOptText,
  DokV_PrntOptGenText,
  DokV_Bilanzbericht,
  DokV_PrntCaps,
  DokV_PrntDlgInfo,
  dlDvAktenversion,
  dcDvDatenserver,
  diAEDokumentstufe,
  dlDvAuslagern,
  diCreateNodeOnImport,
  dlDokVListeFunctions,
  diInheritPropsJahresakte,
  dbNoCboZustKanzlei,
  flParentRegDauerakte,
  flParentRegJahresakte,
  diDokTyp,
  dbPosteingang,
  dbPostausgang,
  dbIntern,
  dlFeatures,
  dlAPIContainer,
  dlNotifyOnAction,
};

inline constexpr std::size_t kTemplateColumnCount = 43;
static_assert(static_cast<std::size_t>(TemplateColumn::dlNotifyOnAction) + 1 == kTemplateColumnCount);

// Column names, indexed by TemplateColumn.
inline constexpr std::array<std::string_view, kTemplateColumnCount> kTemplateColumnNames = {
    "DokV_Id", "Reg_Id", "App_Id", "DokV_Original", "DokV_Titel", "DokV_Key", "DokV_ResID",
    "DokV_Einmalig", "DokV_InArbeit", "DokV_Aktenbereich", "DokV_Druckbar",
    "DokV_PropShowOnStart", "DokV_DocProperties", "DokV_DocPropTabCaptions", "DokV_DocPrntOpt",
    "DokV_DocPrntOptTabCs", "DokV_Properties", "DokV_PropTabCaptions", "DokV_PropString",
    "DokV_PrntOpt", "DokV_PrntOptTabCs", "DokV_PrntOptText", "DokV_PrntOptGenText",
    "DokV_Bilanzbericht", "DokV_PrntCaps", "DokV_PrntDlgInfo", "dlDvAktenversion",
    "dcDvDatenserver", "diAEDokumentstufe", "dlDvAuslagern", "diCreateNodeOnImport",
    "dlDokVListeFunctions", "diInheritPropsJahresakte", "dbNoCboZustKanzlei",
    "flParentRegDauerakte", "flParentRegJahresakte", "diDokTyp", "dbPosteingang",
    "dbPostausgang", "dbIntern", "dlFeatures", "dlAPIContainer", "dlNotifyOnAction",
};
static_assert(kTemplateColumnNames.back() == "dlNotifyOnAction");

std::string_view templateColumnName(TemplateColumn column);

// One column's value as SQL text.
struct TemplateValue {
  TemplateColumn column;
  std::string_view sql;
};

// The 43 value texts of one new template. Every column must be given before
// fields() is asked; setting a column again replaces its value.
class TemplateRow {
 public:
  TemplateRow() = default;
  explicit TemplateRow(std::span<const TemplateValue> values) { set(values); }

  TemplateRow& set(TemplateColumn column, std::string sql);
  TemplateRow& set(std::span<const TemplateValue> values);

  // The field array of InsertRecord: 2 x 43, entry k = (column name, value).
  // Raises ComError 5 naming the first column that has no value.
  automation::Variant fields() const;

 private:
  std::array<std::optional<std::string>, kTemplateColumnCount> values_;
};

// A field array for InsertRecord from (column name, SQL text) pairs, in order.
automation::Variant insertRecordFields(
    std::initializer_list<std::pair<std::string_view, std::string>> fields);

// The default entry of a template in the register tree: idDokVRegTreeDefault,
// flIDApp, dlDokVKey, flParentRegDauerakte (NULL), flParentRegJahresakte.
automation::Variant registerTreeFields(std::int32_t treeId, std::int32_t applicationId,
                                       std::int32_t templateKey,
                                       std::string_view parentJahresakte);

// A property of the default property table: its name and variant type (3 Long, 11 Boolean).
struct DefaultProperty {
  std::string_view name;
  std::int16_t varType;
};

// All properties in table order; tables with fewer values use the first ones.
inline constexpr std::array<DefaultProperty, 9> kDefaultProperties = {{
    {"lDocType", 3},
    {"lPostausgangBeimDrucken", 3},
    {"bPosteingang", 11},
    {"lErstellerTypEingang", 3},
    {"lAbsendertyp", 3},
    {"bPostausgang", 11},
    {"lErstellerTypAusgang", 3},
    {"lEmpfaengertyp1", 3},
    {"lEmpfaengertyp2", 3},
}};

// The 4 x n property table of GetDefaultPropString: for property k the name,
// its variant type (Long), 0 (Long) and values[k]. Raises ComError 5 for more
// values than kDefaultProperties holds.
automation::Variant defaultPropertyTable(std::span<const automation::Variant> values);
automation::Variant defaultPropertyTable(std::initializer_list<automation::Variant> values);

// The annual-file parent register as SQL text: the id in decimal, NULL for 0.
std::string parentRegisterText(std::int32_t registerId);

// text between apostrophes, inner apostrophes doubled.
std::string sqlTextLiteral(std::string_view text);

// SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = <app> AND DokV_Key = <key>
std::string templateExistsQuery(std::int32_t applicationId, std::int32_t templateKey);
// SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = <app> AND dlDokVKey = <key>
std::string registerTreeExistsQuery(std::int32_t applicationId, std::int32_t templateKey);
// INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (<fiIA>, <templateId>)
std::string accessLinkStatement(std::string_view fiIA, std::int32_t templateId);

}  // namespace dbu
