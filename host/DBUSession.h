// DBUSession: the host's database session. The driver, every area updater and
// the script runner share it; all SQL goes through it. Failures are raised as
// ComError with the session's own numbers.
#pragma once

#include <cstdint>
#include <string>

#include "automation/Dispatch.h"
#include "automation/Event.h"

namespace host {

class DBUSession : public automation::Dispatch {
 public:
  ~DBUSession() override;

  // Operations in slot order.
  virtual std::string ConnectionInfo() = 0;
  virtual void Execute(const std::string& sql) = 0;
  virtual void AddForeignKey(const std::string& parentTable, const std::string& childTable,
                             const std::string& parentKeyColumn, const std::string& childColumn,
                             std::int32_t option) = 0;
  virtual void DropForeignKey(const std::string& parentTable, const std::string& childTable,
                              const std::string& parentKeyColumn,
                              const std::string& childColumn) = 0;
  // True when the query yields a row.
  virtual bool Exists(const std::string& query) = 0;
  // First column of the first row; Empty when there is no row.
  virtual automation::Variant GetValue(const std::string& query) = 0;
  virtual void UpdateStatistics(const std::string& table) = 0;
  virtual void WriteVersion(const std::string& versionText, const std::string& kind) = 0;
  // 2-D array (column, row), zero-based; Empty when there is no row.
  virtual automation::Variant GetRows(const std::string& query) = 0;
  // A complete SQL literal for the date, to be inserted unquoted.
  virtual std::string SQLDate(const automation::Variant& date, std::int16_t flag) = 0;
  // Highest id of the column; callers add 1 for a new row.
  virtual std::int32_t GetMaxId(const std::string& table, const std::string& idColumn) = 0;
  // Data folder, with or without a final separator.
  virtual std::string DataPath() = 0;
  virtual void AlterColumnLength(const std::string& table, const std::string& column,
                                 std::int32_t length) = 0;

  // Events received by every area updater.
  automation::Event<std::int32_t> StatusInitialize;
  automation::Event<> StatusUpdate;
  automation::Event<const std::string&> StatusInformation;
  automation::Event<const std::string&> StatusDetailInformation;
};

}  // namespace host
