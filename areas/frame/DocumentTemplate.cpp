#include "areas/frame/DocumentTemplate.h"

#include <vector>

#include "automation/ComError.h"
#include "automation/Text.h"

namespace dbu {

using automation::ComError;
using automation::Variant;
using automation::VariantArray;

namespace {

Variant fieldArray(const std::vector<std::pair<std::string_view, std::string>>& fields) {
  VariantArray array(2, fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const auto row = static_cast<std::int64_t>(k);
    array.at(0, row) = Variant(fields[k].first);
    array.at(1, row) = Variant(fields[k].second);
  }
  return Variant(std::move(array));
}

}  // namespace

std::string_view templateColumnName(TemplateColumn column) {
  return kTemplateColumnNames.at(static_cast<std::size_t>(column));
}

TemplateRow& TemplateRow::set(TemplateColumn column, std::string sql) {
  values_.at(static_cast<std::size_t>(column)) = std::move(sql);
  return *this;
}

TemplateRow& TemplateRow::set(std::span<const TemplateValue> values) {
  for (const auto& value : values) set(value.column, std::string(value.sql));
  return *this;
}

Variant TemplateRow::fields() const {
  VariantArray array(2, kTemplateColumnCount);
  for (std::size_t k = 0; k < kTemplateColumnCount; ++k) {
    // A forgotten column would reach the database as a wrong row.
    if (!values_[k])
      throw ComError(automation::errnum::kInvalidProcedureCall, "DocumentTemplate",
                     "Vorlagenzeile ohne Wert für " + std::string(kTemplateColumnNames[k]));
    const auto row = static_cast<std::int64_t>(k);
    array.at(0, row) = Variant(kTemplateColumnNames[k]);
    array.at(1, row) = Variant(*values_[k]);
  }
  return Variant(std::move(array));
}

Variant insertRecordFields(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  return fieldArray(std::vector<std::pair<std::string_view, std::string>>(fields));
}

Variant registerTreeFields(std::int32_t treeId, std::int32_t applicationId,
                           std::int32_t templateKey, std::string_view parentJahresakte) {
  return insertRecordFields({
      {"idDokVRegTreeDefault", std::to_string(treeId)},
      {"flIDApp", std::to_string(applicationId)},
      {"dlDokVKey", std::to_string(templateKey)},
      {"flParentRegDauerakte", "NULL"},
      {"flParentRegJahresakte", std::string(parentJahresakte)},
  });
}

Variant defaultPropertyTable(std::span<const Variant> values) {
  if (values.size() > kDefaultProperties.size())
    throw ComError(automation::errnum::kInvalidProcedureCall, "DocumentTemplate",
                   "Mehr Eigenschaftswerte als Eigenschaften");
  VariantArray table(4, values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    const auto row = static_cast<std::int64_t>(k);
    table.at(0, row) = Variant(kDefaultProperties[k].name);
    table.at(1, row) = Variant(static_cast<std::int32_t>(kDefaultProperties[k].varType));
    table.at(2, row) = Variant(0);
    table.at(3, row) = values[k];
  }
  return Variant(std::move(table));
}

Variant defaultPropertyTable(std::initializer_list<Variant> values) {
  return defaultPropertyTable(std::span<const Variant>(values.begin(), values.size()));
}

std::string parentRegisterText(std::int32_t registerId) {
  return registerId == 0 ? "NULL" : std::to_string(registerId);
}

std::string sqlTextLiteral(std::string_view text) {
  return "'" + automation::replaceAll(text, "'", "''") + "'";
}

std::string templateExistsQuery(std::int32_t applicationId, std::int32_t templateKey) {
  return "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = " + std::to_string(applicationId) +
         " AND DokV_Key = " + std::to_string(templateKey);
}

std::string registerTreeExistsQuery(std::int32_t applicationId, std::int32_t templateKey) {
  return "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = " +
         std::to_string(applicationId) + " AND dlDokVKey = " + std::to_string(templateKey);
}

std::string accessLinkStatement(std::string_view fiIA, std::int32_t templateId) {
  return "INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (" + std::string(fiIA) + ", " +
         std::to_string(templateId) + ")";
}

}  // namespace dbu
