#include "suite/ScriptedSession.h"

#include <algorithm>
#include <limits>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "suite/SqlServerText.h"

namespace suite {

using automation::ComError;
using automation::Variant;
namespace errnum = automation::errnum;

namespace {

constexpr std::array<std::string_view, ScriptedSession::kOperationCount> kOperationNames = {
    "ConnectionInfo",   "Execute",      "AddForeignKey", "DropForeignKey", "Exists",
    "GetValue",         "UpdateStatistics", "WriteVersion", "GetRows",     "SQLDate",
    "GetMaxId",         "DataPath",     "AlterColumnLength"};

ComError invalidArgument(std::string description) {
  return ComError(errnum::kInvalidProcedureCall, ScriptedSession::kErrorSource,
                  std::move(description));
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (auto part : parts) {
    if (!first) out += '|';
    first = false;
    out.append(part);
  }
  return out;
}

}  // namespace

std::string_view ScriptedSession::operationName(Operation operation) {
  return kOperationNames[index(operation)];
}

ScriptedSession::Operation ScriptedSession::operationFromName(std::string_view name) {
  for (std::size_t i = 0; i < kOperationNames.size(); ++i)
    if (automation::iequals(kOperationNames[i], name)) return static_cast<Operation>(i);
  throw invalidArgument("Unbekannte Operation der Datenbanksitzung: '" + std::string(name) + "'");
}

ScriptedSession::ScriptedSession(std::shared_ptr<CallLog> log)
    : recorder_(kErrorSource, std::move(log), &transcript_) {}

// --- rules -------------------------------------------------------------------

template <class Answer>
void ScriptedSession::AnswerRules<Answer>::add(StatementMatch match, Answer answer) {
  if (match.kind() == StatementMatch::Kind::Exact)
    exact_.insert_or_assign(match.text(), std::move(answer));
  else
    others_.emplace_back(std::move(match), std::move(answer));
}

template <class Answer>
Answer* ScriptedSession::AnswerRules<Answer>::find(std::string_view subject) {
  if (!exact_.empty()) {
    if (auto it = exact_.find(std::string(subject)); it != exact_.end()) return &it->second;
  }
  for (auto it = others_.rbegin(); it != others_.rend(); ++it)
    if (it->first.matches(subject)) return &it->second;
  return nullptr;
}

template <class Answer>
ScriptedSession::RuleMatch ScriptedSession::AnswerRules<Answer>::kindFor(std::string_view subject) const {
  if (!exact_.empty() && exact_.count(std::string(subject))) return RuleMatch::Exact;
  for (auto it = others_.rbegin(); it != others_.rend(); ++it)
    if (it->first.matches(subject)) return RuleMatch::Other;
  return RuleMatch::None;
}

ScriptedSession::RuleMatch ScriptedSession::answerRuleFor(Operation operation,
                                                          std::string_view subject) const {
  switch (operation) {
    case Operation::Exists: return exists_.kindFor(subject);
    case Operation::GetValue: return values_.kindFor(subject);
    case Operation::GetRows: return rows_.kindFor(subject);
    case Operation::GetMaxId: return maxIds_.kindFor(subject);
    default: return RuleMatch::None;
  }
}

void ScriptedSession::answerExists(StatementMatch match, bool exists) {
  exists_.add(std::move(match), Variant::boolean(exists));
}

void ScriptedSession::answerValue(StatementMatch match, Variant value) {
  values_.add(std::move(match), std::move(value));
}

void ScriptedSession::answerRows(StatementMatch match, Variant rows) {
  if (!rows.isEmpty() && !(rows.isArray() && rows.array().dimensions() == 2))
    throw invalidArgument("GetRows-Antwort muss leer oder ein zweidimensionales Feld sein");
  rows_.add(std::move(match), std::move(rows));
}

std::int32_t ScriptedSession::MaxIdAnswer::next() {
  const std::size_t call = answered_++;
  if (!counting_) return answers_[std::min(call, answers_.size() - 1)];
  const std::int64_t id = std::int64_t{answers_.front()} + static_cast<std::int64_t>(call);
  if (id > std::numeric_limits<std::int32_t>::max())
    throw ComError::standard(errnum::kOverflow, kErrorSource);
  return static_cast<std::int32_t>(id);
}

void ScriptedSession::answerMaxId(StatementMatch match, std::int32_t maxId) {
  maxIds_.add(std::move(match), MaxIdAnswer({maxId}, false));
}

void ScriptedSession::answerMaxIdSequence(StatementMatch match, std::vector<std::int32_t> maxIds) {
  if (maxIds.empty()) throw invalidArgument("GetMaxId-Antwortfolge ohne Antwort");
  maxIds_.add(std::move(match), MaxIdAnswer(std::move(maxIds), false));
}

void ScriptedSession::answerMaxIdCounting(StatementMatch match, std::int32_t start) {
  maxIds_.add(std::move(match), MaxIdAnswer({start}, true));
}

void ScriptedSession::injectFailure(Failure failure) {
  Operation operation = operationFromName(failure.operation);
  if (failure.number == 0)
    throw invalidArgument("Eingespielter Fehler ohne Fehlernummer für " + failure.operation);
  failures_[index(operation)].push_back(FailureRule{std::move(failure), 0});
}

void ScriptedSession::onCall(std::string_view operation, StatementMatch match, Action action) {
  actions_[index(operationFromName(operation))].emplace_back(std::move(match), std::move(action));
}

Variant ScriptedSession::rows(std::initializer_list<std::vector<Variant>> rows) {
  return ScriptedSession::rows(std::vector<std::vector<Variant>>(rows));
}

Variant ScriptedSession::rows(const std::vector<std::vector<Variant>>& rows) {
  if (rows.empty()) return Variant();
  std::size_t width = rows.front().size();
  automation::VariantArray array(width, rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != width)
      throw invalidArgument("Zeile " + std::to_string(r) + " hat " +
                            std::to_string(rows[r].size()) + " statt " + std::to_string(width) +
                            " Spalten");
    for (std::size_t c = 0; c < width; ++c)
      array.at(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r)) = rows[r][c];
  }
  return Variant(std::move(array));
}

// --- recording ---------------------------------------------------------------

template <class Body>
Variant ScriptedSession::perform(Operation operation, std::vector<Variant> arguments,
                                 const std::string& subject, Body&& body) {
  return recorder_.call(operationName(operation), std::move(arguments), [&] {
    ++calls_[index(operation)];
    failIfInjected(operation, subject);
    Variant result = body();
    runActions(operation, subject);
    return result;
  });
}

void ScriptedSession::failIfInjected(Operation operation, const std::string& subject) {
  const Failure* fire = nullptr;
  for (auto& rule : failures_[index(operation)]) {
    if (!rule.failure.match.matches(subject)) continue;
    ++rule.seen;
    bool hit = rule.failure.occurrence == kEveryOccurrence || rule.seen == rule.failure.occurrence;
    if (hit && !fire) fire = &rule.failure;
  }
  if (fire) throw ComError(fire->number, fire->source, fire->description);
}

void ScriptedSession::runActions(Operation operation, const std::string& subject) {
  // By index: an action may add further actions.
  auto& list = actions_[index(operation)];
  for (std::size_t i = 0, n = list.size(); i < n; ++i) {
    auto [match, action] = list[i];
    if (match.matches(subject)) action(*this);
  }
}

// --- events --------------------------------------------------------------------

void ScriptedSession::raiseStatusInitialize(std::int32_t maxValue) {
  recorder_.event("StatusInitialize", callArguments(Variant(maxValue)),
                  [&] { StatusInitialize.raise(maxValue); });
}

void ScriptedSession::raiseStatusUpdate() {
  recorder_.event("StatusUpdate", {}, [&] { StatusUpdate.raise(); });
}

void ScriptedSession::raiseStatusInformation(const std::string& text) {
  recorder_.event("StatusInformation", callArguments(Variant(text)), [&] { StatusInformation.raise(text); });
}

void ScriptedSession::raiseStatusDetailInformation(const std::string& text) {
  recorder_.event("StatusDetailInformation", callArguments(Variant(text)),
                  [&] { StatusDetailInformation.raise(text); });
}

// --- host::DBUSession ------------------------------------------------------------

std::string ScriptedSession::ConnectionInfo() {
  perform(Operation::ConnectionInfo, {}, {},
          [&] { return Variant(redactConnectionText(connectionInfo_)); });
  return connectionInfo_;
}

void ScriptedSession::Execute(const std::string& sql) {
  perform(Operation::Execute, {Variant(sql)}, sql, [&] {
    ++executed_;
    return Variant();
  });
}

void ScriptedSession::AddForeignKey(const std::string& parentTable, const std::string& childTable,
                                    const std::string& parentKeyColumn,
                                    const std::string& childColumn, std::int32_t option) {
  std::string optionText = std::to_string(option);
  perform(Operation::AddForeignKey,
          {Variant(parentTable), Variant(childTable), Variant(parentKeyColumn),
           Variant(childColumn), Variant(option)},
          joined({parentTable, childTable, parentKeyColumn, childColumn, optionText}),
          [] { return Variant(); });
}

void ScriptedSession::DropForeignKey(const std::string& parentTable,
                                     const std::string& childTable,
                                     const std::string& parentKeyColumn,
                                     const std::string& childColumn) {
  perform(Operation::DropForeignKey,
          {Variant(parentTable), Variant(childTable), Variant(parentKeyColumn),
           Variant(childColumn)},
          joined({parentTable, childTable, parentKeyColumn, childColumn}),
          [] { return Variant(); });
}

bool ScriptedSession::Exists(const std::string& query) {
  return perform(Operation::Exists, {Variant(query)}, query, [&] {
           const Variant* answer = exists_.find(query);
           return Variant::boolean(answer && answer->toBool());
         })
      .toBool();
}

Variant ScriptedSession::GetValue(const std::string& query) {
  return perform(Operation::GetValue, {Variant(query)}, query, [&] {
    const Variant* answer = values_.find(query);
    return answer ? *answer : Variant();
  });
}

void ScriptedSession::UpdateStatistics(const std::string& table) {
  perform(Operation::UpdateStatistics, {Variant(table)}, table, [] { return Variant(); });
}

void ScriptedSession::WriteVersion(const std::string& versionText, const std::string& kind) {
  perform(Operation::WriteVersion, {Variant(versionText), Variant(kind)},
          joined({versionText, kind}), [] { return Variant(); });
}

Variant ScriptedSession::GetRows(const std::string& query) {
  return perform(Operation::GetRows, {Variant(query)}, query, [&] {
    const Variant* answer = rows_.find(query);
    return answer ? *answer : Variant();
  });
}

std::string ScriptedSession::SQLDate(const Variant& date, std::int16_t flag) {
  std::string subject = describeValue(date) + "|" + std::to_string(flag);
  return perform(Operation::SQLDate, {date, Variant::integer(flag)}, subject, [&] {
           return Variant(sqlserver::dateLiteral(date, kErrorSource));
         })
      .asString();
}

std::int32_t ScriptedSession::GetMaxId(const std::string& table, const std::string& idColumn) {
  std::string subject = joined({table, idColumn});
  return perform(Operation::GetMaxId, {Variant(table), Variant(idColumn)}, subject,
                 [&] {
                   MaxIdAnswer* answer = maxIds_.find(subject);
                   return Variant(answer ? answer->next() : std::int32_t{0});
                 })
      .toLong();
}

std::string ScriptedSession::DataPath() {
  return perform(Operation::DataPath, {}, {}, [&] { return Variant(dataPath_); }).asString();
}

void ScriptedSession::AlterColumnLength(const std::string& table, const std::string& column,
                                        std::int32_t length) {
  std::string lengthText = std::to_string(length);
  perform(Operation::AlterColumnLength, {Variant(table), Variant(column), Variant(length)},
          joined({table, column, lengthText}), [] { return Variant(); });
}

}  // namespace suite
