#include "tests/support/RecordingSession.h"

namespace testsupport {

void RecordingSession::failWhenContains(std::string fragment, automation::ComError error) {
  failures_.push_back(Failure{std::move(fragment), std::move(error)});
}

std::string RecordingSession::ConnectionInfo() {
  calls_.emplace_back("ConnectionInfo");
  return {};
}

void RecordingSession::Execute(const std::string& sql) {
  calls_.push_back("Execute(" + sql + ")");
  for (const Failure& failure : failures_) {
    if (sql.find(failure.fragment) != std::string::npos) throw failure.error;
  }
  executed_.push_back(sql);
}

void RecordingSession::AddForeignKey(const std::string& parentTable, const std::string&,
                                     const std::string&, const std::string&, std::int32_t) {
  calls_.push_back("AddForeignKey(" + parentTable + ")");
}

void RecordingSession::DropForeignKey(const std::string& parentTable, const std::string&,
                                      const std::string&, const std::string&) {
  calls_.push_back("DropForeignKey(" + parentTable + ")");
}

bool RecordingSession::Exists(const std::string& query) {
  calls_.push_back("Exists(" + query + ")");
  return false;
}

automation::Variant RecordingSession::GetValue(const std::string& query) {
  calls_.push_back("GetValue(" + query + ")");
  return {};
}

void RecordingSession::UpdateStatistics(const std::string& table) {
  calls_.push_back("UpdateStatistics(" + table + ")");
}

void RecordingSession::WriteVersion(const std::string& versionText, const std::string&) {
  calls_.push_back("WriteVersion(" + versionText + ")");
}

automation::Variant RecordingSession::GetRows(const std::string& query) {
  calls_.push_back("GetRows(" + query + ")");
  return {};
}

std::string RecordingSession::SQLDate(const automation::Variant&, std::int16_t) {
  calls_.emplace_back("SQLDate");
  return "NULL";
}

std::int32_t RecordingSession::GetMaxId(const std::string& table, const std::string&) {
  calls_.push_back("GetMaxId(" + table + ")");
  return 0;
}

std::string RecordingSession::DataPath() {
  calls_.emplace_back("DataPath");
  return {};
}

void RecordingSession::AlterColumnLength(const std::string& table, const std::string&,
                                         std::int32_t) {
  calls_.push_back("AlterColumnLength(" + table + ")");
}

}  // namespace testsupport
