// RecordingSession: an in-memory DBUSession for tests. It records every
// Execute in order and fails the statements it is told to fail, so a test can
// compare the transcript and prove that a failure really reached the caller.
// The other operations are recorded by name and return neutral values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/ComError.h"
#include "host/DBUSession.h"

namespace testsupport {

class RecordingSession : public host::DBUSession {
 public:
  std::string typeName() const override { return "RecordingSession"; }

  // Execute raises `error` for every statement that contains `fragment`
  // (exact bytes). A failing statement is not added to executed().
  void failWhenContains(std::string fragment, automation::ComError error);

  // Statements passed to Execute that did not fail, in order.
  const std::vector<std::string>& executed() const { return executed_; }
  // Every call as "Name" or "Name(argument)", failing ones included.
  const std::vector<std::string>& calls() const { return calls_; }

  std::string ConnectionInfo() override;
  void Execute(const std::string& sql) override;
  void AddForeignKey(const std::string& parentTable, const std::string& childTable,
                     const std::string& parentKeyColumn, const std::string& childColumn,
                     std::int32_t option) override;
  void DropForeignKey(const std::string& parentTable, const std::string& childTable,
                      const std::string& parentKeyColumn,
                      const std::string& childColumn) override;
  bool Exists(const std::string& query) override;
  automation::Variant GetValue(const std::string& query) override;
  void UpdateStatistics(const std::string& table) override;
  void WriteVersion(const std::string& versionText, const std::string& kind) override;
  automation::Variant GetRows(const std::string& query) override;
  std::string SQLDate(const automation::Variant& date, std::int16_t flag) override;
  std::int32_t GetMaxId(const std::string& table, const std::string& idColumn) override;
  std::string DataPath() override;
  void AlterColumnLength(const std::string& table, const std::string& column,
                         std::int32_t length) override;

 private:
  struct Failure {
    std::string fragment;
    automation::ComError error;
  };

  std::vector<Failure> failures_;
  std::vector<std::string> executed_;
  std::vector<std::string> calls_;
};

}  // namespace testsupport
