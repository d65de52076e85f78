// ScriptedSession: a database session that needs no server. What its queries
// answer and where it fails is given by rules; every call is recorded, in
// order, into the session's own transcript and into the shared CallLog.
//
// Subject of a call (what rules match against):
//   Execute, Exists, GetValue, GetRows   the statement
//   GetMaxId                             "table|idColumn"
//   UpdateStatistics                     "table"
//   WriteVersion                         "versionText|kind"
//   AddForeignKey                        "parent|child|parentKey|childColumn|option"
//   DropForeignKey                       "parent|child|parentKey|childColumn"
//   AlterColumnLength                    "table|column|length"
//   SQLDate                              describeValue(date) + "|" + flag
//   DataPath, ConnectionInfo             "" (only StatementMatch::any() is useful)
//
// Answers (Exists, GetValue, GetRows, GetMaxId): an exact rule beats every
// pattern or any-rule; among exact rules for the same text, and among the other
// rules, the one added last wins, so a test can override a fixture's broader
// rules by adding narrower ones. Without a matching rule: Exists False,
// GetValue Empty, GetRows Empty, GetMaxId 0. A GetMaxId rule may answer call
// by call, as a table into which each caller inserts a row: a sequence, or
// counting on from a start; it counts the calls it answers.
//
// Failures: a Failure names an operation, a match and an occurrence. Each
// failure counts the calls it matches; the call that reaches `occurrence`
// (1-based) raises ComError(number, source, description), or every matching
// call does with kEveryOccurrence. All failures of an operation count each
// call; the first one added that fires is raised. A failing call is recorded
// with its error, answers nothing, runs no action and does not count as an
// executed statement.
//
// Actions (onCall) run after a successful matching call, before it returns,
// in the order added: the way to let a statement raise the session's events.
//
// Lookups are hash-based for exact rules and linear in the number of pattern
// rules, so long runs cost nothing per call that grows with the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/Variant.h"
#include "host/DBUSession.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/StatementMatch.h"

namespace suite {

class ScriptedSession : public host::DBUSession {
 public:
  // The session's operations in slot order.
  enum class Operation {
    ConnectionInfo,
    Execute,
    AddForeignKey,
    DropForeignKey,
    Exists,
    GetValue,
    UpdateStatistics,
    WriteVersion,
    GetRows,
    SQLDate,
    GetMaxId,
    DataPath,
    AlterColumnLength,
  };
  static constexpr std::size_t kOperationCount = 13;
  static constexpr std::size_t kEveryOccurrence = 0;
  static constexpr const char* kErrorSource = "DBUSession";

  static std::string_view operationName(Operation operation);
  // Letter case ignored; raises ComError 5 for a name that is no operation.
  static Operation operationFromName(std::string_view name);

  struct Failure {
    std::string operation;  // e.g. "Execute"
    StatementMatch match = StatementMatch::any();
    std::size_t occurrence = kEveryOccurrence;
    std::int32_t number = 0;
    std::string description;
    std::string source = kErrorSource;
  };

  using Action = std::function<void(ScriptedSession&)>;

  explicit ScriptedSession(std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "ScriptedSession"; }

  // --- configuration -------------------------------------------------------
  void setDataPath(std::string path) { dataPath_ = std::move(path); }
  // Handed out unchanged; recorded with password-like values masked.
  void setConnectionInfo(std::string info) { connectionInfo_ = std::move(info); }

  void answerExists(StatementMatch match, bool exists);
  void answerValue(StatementMatch match, automation::Variant value);
  // rows: Empty or a two-dimensional array (column, row); raises 5 otherwise.
  void answerRows(StatementMatch match, automation::Variant rows);
  // Matched on "table|idColumn". The same answer for every call.
  void answerMaxId(StatementMatch match, std::int32_t maxId);
  // The n-th call the rule answers gets maxIds[n-1], later calls the last
  // one; raises 5 for an empty sequence.
  void answerMaxIdSequence(StatementMatch match, std::vector<std::int32_t> maxIds);
  // The first call the rule answers gets `start`, each later one one more; a
  // call whose answer would pass 2^31 - 1 raises 6 (overflow).
  void answerMaxIdCounting(StatementMatch match, std::int32_t start);
  // Raises 5 for an unknown operation name or a failure without a number.
  void injectFailure(Failure failure);
  void onCall(std::string_view operation, StatementMatch match, Action action);

  // A GetRows answer from rows written row by row: rows({{1, "a"}, {2, "b"}})
  // gives the array (column, row). No rows give Empty; rows of unequal width raise 5.
  static automation::Variant rows(std::initializer_list<std::vector<automation::Variant>> rows);
  static automation::Variant rows(const std::vector<std::vector<automation::Variant>>& rows);

  // --- the session's events (recorded as events) -----------------------------
  void raiseStatusInitialize(std::int32_t maxValue);
  void raiseStatusUpdate();
  void raiseStatusInformation(const std::string& text);
  void raiseStatusDetailInformation(const std::string& text);

  // --- observation -----------------------------------------------------------
  // Which answer rule of Exists, GetValue, GetRows or GetMaxId a call with this
  // subject would take: none, a pattern or any-rule, or an exact one. A peer
  // that sees only the statement (a server) can so pick the operation whose
  // answer to give. Other operations have no answers: None.
  enum class RuleMatch { None, Other, Exact };
  RuleMatch answerRuleFor(Operation operation, std::string_view subject) const;

  const CallLog& transcript() const noexcept { return transcript_; }
  // A long run that reads only the shared log need not keep its own transcript.
  void setKeepTranscript(bool keep) { transcript_.setKeepRecords(keep); }
  void clearTranscript() { transcript_.clear(); }
  // Execute calls that succeeded.
  std::size_t executedStatements() const noexcept { return executed_; }
  // Calls of an operation, failed ones included.
  std::size_t callCount(Operation operation) const noexcept {
    return calls_[static_cast<std::size_t>(operation)];
  }

  // --- host::DBUSession --------------------------------------------------------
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
  // CONVERT(DATETIME, 'yyyy-mm-dd hh:mm:ss', 120) for a Date value, whatever
  // the flag; any other value raises 13.
  std::string SQLDate(const automation::Variant& date, std::int16_t flag) override;
  std::int32_t GetMaxId(const std::string& table, const std::string& idColumn) override;
  std::string DataPath() override;
  void AlterColumnLength(const std::string& table, const std::string& column,
                         std::int32_t length) override;

 private:
  template <class Answer>
  class AnswerRules {
   public:
    void add(StatementMatch match, Answer answer);
    Answer* find(std::string_view subject);
    RuleMatch kindFor(std::string_view subject) const;

   private:
    std::unordered_map<std::string, Answer> exact_;
    std::vector<std::pair<StatementMatch, Answer>> others_;
  };

  // A GetMaxId rule: one answer for every call, a sequence, or counting on.
  class MaxIdAnswer {
   public:
    MaxIdAnswer(std::vector<std::int32_t> answers, bool counting)
        : answers_(std::move(answers)), counting_(counting) {}
    std::int32_t next();

   private:
    std::vector<std::int32_t> answers_;  // counting: the start alone
    bool counting_;
    std::size_t answered_ = 0;
  };

  struct FailureRule {
    Failure failure;
    std::size_t seen = 0;
  };

  template <class Body>
  automation::Variant perform(Operation operation, std::vector<automation::Variant> arguments,
                              const std::string& subject, Body&& body);
  void failIfInjected(Operation operation, const std::string& subject);
  void runActions(Operation operation, const std::string& subject);

  static std::size_t index(Operation operation) { return static_cast<std::size_t>(operation); }

  CallLog transcript_;  // declared before recorder_, which points at it
  CallRecorder recorder_;
  std::string dataPath_;
  std::string connectionInfo_;
  AnswerRules<automation::Variant> exists_, values_, rows_;
  AnswerRules<MaxIdAnswer> maxIds_;
  std::array<std::vector<FailureRule>, kOperationCount> failures_;
  std::array<std::vector<std::pair<StatementMatch, Action>>, kOperationCount> actions_;
  std::array<std::size_t, kOperationCount> calls_{};
  std::size_t executed_ = 0;
};

}  // namespace suite
