// DBUPublics: the schema helper of the host library QEVyDBUPublics, data
// operations shared by update components. Every holder creates its own
// instance and binds it to the session with Init.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/Dispatch.h"
#include "automation/Event.h"

namespace host {

class DBUSession;

class DBUPublics : public automation::Dispatch {
 public:
  ~DBUPublics() override;

  // Operations in slot order.
  virtual void Init(std::shared_ptr<DBUSession> session) = 0;
  virtual void Release() = 0;
  virtual void PersistTemplateValidity(std::int32_t applicationId, std::int32_t firstYear,
                                       std::int32_t lastYear, std::int32_t yearReplaced,
                                       std::int32_t period,
                                       const automation::Variant& templateKeys,
                                       const automation::Variant& successorKeys,
                                       std::int32_t successorApplicationId,
                                       std::int32_t reserved1, std::int32_t reserved2) = 0;
  // fields: 2 x n array (column name, value as SQL text).
  virtual void InsertRecord(const std::string& table, const automation::Variant& fields) = 0;
  // properties: 4 x n array (name, variant type, 0, value); result is SQL text.
  virtual std::string GetDefaultPropString(std::int32_t registerId,
                                           const automation::Variant& properties) = 0;
  // Appends the value's SQL literal to values, then ", " unless isLast.
  virtual void AddSQLValue(std::string& values, const automation::Variant& value,
                           bool isLast) = 0;
  virtual void SetBuildVersion(std::int32_t version, const std::string& versionText) = 0;
  virtual std::int32_t GetRegisterId(std::int32_t registerId, std::int32_t kind) = 0;

  automation::Event<std::int32_t, const automation::Variant&> evSetStatusbar;
};

}  // namespace host
