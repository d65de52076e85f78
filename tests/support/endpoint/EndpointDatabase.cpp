#include "support/endpoint/EndpointDatabase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "automation/VariantArray.h"
#include "suite/SchemaHelper.h"
#include "suite/SqlServerText.h"

namespace endpoint {

using automation::Variant;
using automation::VarType;
using Operation = suite::ScriptedSession::Operation;
namespace tsql = suite::sqlserver;

namespace {

constexpr const char* kSource = "endpoint";
constexpr std::int32_t kUserError = 50000;
constexpr std::int32_t kDefaultColumnLength = 255;

// --- reading the session's own statements back ---------------------------------

// The text from `from` up to the closing character, a doubled one standing
// for itself; returns the position of the closing one (the end when none).
std::size_t unquoted(std::string_view sql, std::size_t from, char close, std::string& text) {
  std::size_t i = from;
  for (; i < sql.size(); ++i) {
    if (sql[i] != close) {
      text += sql[i];
    } else if (i + 1 < sql.size() && sql[i + 1] == close) {
      text += sql[i++];
    } else {
      break;
    }
  }
  return i;
}

// The N'...' literals of a statement, in order, apostrophes undoubled.
std::vector<std::string> unicodeLiterals(std::string_view sql) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < sql.size(); ++i) {
    if (sql[i] != 'N' || sql[i + 1] != '\'') continue;
    i = unquoted(sql, i + 2, '\'', out.emplace_back());
  }
  return out;
}

// The [..] names outside literals, in order, "]]" undoubled.
std::vector<std::string> bracketedNames(std::string_view sql) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    std::string skipped;
    if (sql[i] == '\'') i = unquoted(sql, i + 1, '\'', skipped);
    else if (sql[i] == '[') i = unquoted(sql, i + 1, ']', out.emplace_back());
  }
  return out;
}

// "[dbo].[Kunden]" -> "dbo.Kunden"
std::string unbracketed(std::string_view quoted) {
  std::string out;
  for (char c : quoted)
    if (c != '[' && c != ']') out += c;
  return out;
}

// Calls build() and compares its text with sql; false also when build raises.
template <class Build>
bool rebuilds(const std::string& sql, Build&& build) {
  try {
    return build() == sql;
  } catch (const automation::ComError&) {
    return false;
  }
}

// The table of "[t]..." or "[s].[t]..." among bracketed names from index i.
std::vector<std::string> tableCandidates(const std::vector<std::string>& names, std::size_t i) {
  std::vector<std::string> out;
  if (i < names.size()) out.push_back(names[i]);
  if (i + 1 < names.size()) out.push_back(names[i] + "." + names[i + 1]);
  return out;
}

// --- values to columns ------------------------------------------------------------

Column::Type typeOf(const Variant& v) {
  switch (v.type()) {
    case VarType::Boolean: return Column::Type::Bit;
    case VarType::Integer:
    case VarType::Long: return Column::Type::Int;
    case VarType::Double: {
      const double d = v.toDouble();
      const bool whole = std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18;
      return whole && (d < -2147483648.0 || d > 2147483647.0) ? Column::Type::BigInt : Column::Type::Float;
    }
    case VarType::Date: return Column::Type::DateTime;
    default: return v.toString().size() > 4000 ? Column::Type::NVarCharMax : Column::Type::NVarChar;
  }
}

// The type a column needs for all its values.
Column::Type widen(Column::Type a, Column::Type b) {
  using T = Column::Type;
  if (a == b) return a;
  const auto integer = [](T t) { return t == T::Int || t == T::BigInt; };
  if (integer(a) && integer(b)) return T::BigInt;
  if ((integer(a) || a == T::Float) && (integer(b) || b == T::Float)) return T::Float;
  if (a == T::NVarCharMax || b == T::NVarCharMax) return T::NVarCharMax;
  return T::NVarChar;
}

ResultSet resultOf(std::vector<std::vector<Variant>> rows, std::size_t width) {
  ResultSet set;
  set.columns.resize(width);
  for (std::size_t c = 0; c < width; ++c) {
    std::optional<Column::Type> type;
    for (const auto& row : rows) {
      const Variant& v = row[c];
      if (v.isNull() || v.isEmpty()) continue;
      type = type ? widen(*type, typeOf(v)) : typeOf(v);
    }
    set.columns[c].type = type.value_or(Column::Type::NVarChar);
    // A text column takes every value as text; a value of another kind goes so.
    if (set.columns[c].type == Column::Type::NVarChar || set.columns[c].type == Column::Type::NVarCharMax)
      for (auto& row : rows)
        if (!row[c].isNull() && !row[c].isEmpty() && !row[c].isString()) row[c] = Variant(row[c].toString());
  }
  set.rows = std::move(rows);
  return set;
}

StatementReply rowsReply(std::vector<std::vector<Variant>> rows, std::size_t width) {
  StatementReply reply;
  reply.rowCount = rows.size();
  reply.result = resultOf(std::move(rows), width);
  return reply;
}

StatementReply oneValue(Variant value) { return rowsReply({{std::move(value)}}, 1); }

// The time as the server's GETDATE() gives it, to the second, in UTC.
automation::OleDate serverNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  return automation::makeOleDate({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
}

// "SELECT TOP (N) ..." of a query that asks for the newest N rows.
std::optional<int> topCount(const std::string& sql) {
  const auto at = sql.find("SELECT TOP (");
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stoi(sql.substr(at + 12));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ServerMessage errorMessage(std::int32_t number, std::string text) {
  ServerMessage m;
  m.number = number;
  m.severity = 16;
  m.text = std::move(text);
  return m;
}

StatementReply failedReply(ServerMessage message) {
  StatementReply reply;
  reply.messages.push_back(std::move(message));
  reply.failed = true;
  return reply;
}

// --- the batch's own words ------------------------------------------------------------

struct Word {
  enum class Kind { Name, Text, Number, Mark } kind;
  std::string text;  // names in upper case, texts without quotes
};

// The batch as words, strings, numbers and marks; comments and quoted names skipped.
std::vector<Word> words(std::string_view sql) {
  std::vector<Word> out;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      int depth = 0;
      do {
        if (sql.compare(i, 2, "/*") == 0) {
          ++depth;
          i += 2;
        } else if (sql.compare(i, 2, "*/") == 0) {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      } while (depth > 0 && i < sql.size());
    } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'')) {
      std::string text;
      i = unquoted(sql, i + (c == '\'' ? 1 : 2), '\'', text) + 1;
      out.push_back({Word::Kind::Text, std::move(text)});
    } else if (c == '[' || c == '"') {
      std::string name;
      i = unquoted(sql, i + 1, c == '[' ? ']' : '"', name) + 1;
      out.push_back({Word::Kind::Name, "\x01"});  // a quoted name: no keyword
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#') {
      std::string name;
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                                sql[i] == '@' || sql[i] == '#' || sql[i] == '$'))
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
      out.push_back({Word::Kind::Name, std::move(name)});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::string number;
      while (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) number += sql[i++];
      out.push_back({Word::Kind::Number, std::move(number)});
    } else {
      out.push_back({Word::Kind::Mark, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

}  // namespace

// --- injections -----------------------------------------------------------------------

std::string_view kindName(Injection::Kind kind) {
  switch (kind) {
    case Injection::Kind::Message: return "message";
    case Injection::Kind::Drop: return "drop";
    case Injection::Kind::Stall: return "stall";
    case Injection::Kind::Hang: return "hang";
    case Injection::Kind::Malformed: return "malformed";
    case Injection::Kind::OpenTransaction: return "opentran";
  }
  return "?";
}

Injection parseInjection(std::string_view text) {
  Injection injection;
  const auto colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  for (auto k : {Injection::Kind::Drop, Injection::Kind::Stall, Injection::Kind::Hang,
                 Injection::Kind::Malformed, Injection::Kind::OpenTransaction}) {
    if (kind == kindName(k)) {
      if (colon != std::string_view::npos)
        throw std::invalid_argument("\"" + std::string(kind) + "\" takes no arguments");
      injection.kind = k;
      return injection;
    }
  }
  if (kind != "error" && kind != "message")
    throw std::invalid_argument("unknown fault \"" + std::string(kind) +
                                "\" (error, message, drop, stall, hang, malformed, opentran)");
  // NUMBER:CLASS:TEXT; the text may hold colons.
  std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  const auto first = rest.find(':');
  const auto second = first == std::string_view::npos ? first : rest.find(':', first + 1);
  if (second == std::string_view::npos)
    throw std::invalid_argument("\"" + std::string(kind) + "\" needs NUMBER:CLASS:TEXT");
  try {
    std::size_t used = 0;
    const std::string number(rest.substr(0, first)), severity(rest.substr(first + 1, second - first - 1));
    injection.message.number = std::stoi(number, &used);
    if (used != number.size()) throw std::invalid_argument(number);
    const int klass = std::stoi(severity, &used);
    if (used != severity.size() || klass < 0 || klass > 25) throw std::invalid_argument(severity);
    injection.message.severity = static_cast<std::uint8_t>(klass);
  } catch (const std::exception&) {
    throw std::invalid_argument("\"" + std::string(kind) + "\": NUMBER and CLASS (0 to 25) are numbers");
  }
  injection.message.text = std::string(rest.substr(second + 1));
  return injection;
}

// --- the database -------------------------------------------------------------------------

EndpointDatabase::EndpointDatabase(std::string name, const framework::Scenario& scenario)
    : name_(std::move(name)) {
  rules_.setKeepTranscript(false);
  framework::Scenario answers = scenario;
  answers.failures.clear();  // played here, for whatever operation sent the batch
  suite::SuiteConfig unused;
  framework::applyScenario(answers, rules_, unused);
  for (const auto& f : scenario.failures) failures_.push_back({f, 0});
  if (scenario.from > 0) {
    versionTable_ = true;
    versions_[scenario.from] = std::to_string(scenario.from);
    // A build of a release that an update recorded has its row in the version log.
    if (scenario.from % 100 != 0 && scenario.installationType != 1) {
      versionLogTable_ = true;
      versionLog_.emplace_back(std::to_string(scenario.from / 10000) + "." +
                                   (scenario.from / 100 % 100 < 10 ? "0" : "") +
                                   std::to_string(scenario.from / 100 % 100) + "." +
                                   std::to_string(scenario.from % 100),
                               "2x3");
      versionLogAt_.push_back(serverNow());
    }
  }
}

void EndpointDatabase::inject(std::size_t batch, Injection injection) {
  std::lock_guard lock(mutex_);
  injections_[batch] = std::move(injection);
}

void EndpointDatabase::onBatch(std::size_t batch, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_[batch] = std::move(hook);
}

void EndpointDatabase::answerWith(std::string sql, std::vector<StatementReply> statements) {
  std::lock_guard lock(mutex_);
  explicit_[std::move(sql)] = std::move(statements);
}

std::size_t EndpointDatabase::batchCount() const {
  std::lock_guard lock(mutex_);
  return batches_.size();
}

std::vector<std::string> EndpointDatabase::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::vector<std::int32_t> EndpointDatabase::recordedVersions() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int32_t> out;
  for (const auto& [version, text] : versions_) out.push_back(version);
  return out;
}

std::vector<std::pair<std::string, std::string>> EndpointDatabase::versionLog() const {
  std::lock_guard lock(mutex_);
  return versionLog_;
}

automation::OleDate serverTime() { return serverNow(); }

std::vector<EndpointDatabase::RunHistoryRow> EndpointDatabase::runHistory() const {
  std::lock_guard lock(mutex_);
  return runHistory_;
}

void EndpointDatabase::setViewServerState(bool granted) {
  std::lock_guard lock(mutex_);
  viewServerState_ = granted;
}

std::optional<std::uint64_t> EndpointDatabase::lockHolder() const {
  std::lock_guard lock(mutex_);
  if (locks_.empty()) return std::nullopt;
  return locks_.begin()->second;
}

void EndpointDatabase::disconnect(ConnectionState& connection) {
  std::lock_guard lock(mutex_);
  rollback(connection);
  std::erase_if(locks_, [&](const auto& entry) { return entry.second == connection.id; });
}

void EndpointDatabase::rollback(ConnectionState& connection) {
  for (auto it = connection.undo.rbegin(); it != connection.undo.rend(); ++it) (*it)();
  connection.undo.clear();
  connection.transactionCount = 0;
}

BatchReply EndpointDatabase::answer(const std::string& sql, ConnectionState& connection) {
  std::lock_guard lock(mutex_);
  batches_.push_back(sql);
  if (auto it = hooks_.find(batches_.size()); it != hooks_.end()) {
    const auto hook = std::move(it->second);
    hooks_.erase(it);
    hook();
  }
  BatchReply reply;
  std::optional<Injection> injection;
  if (auto it = injections_.find(batches_.size()); it != injections_.end()) {
    injection = std::move(it->second);
    injections_.erase(it);
  }
  if (injection && injection->kind == Injection::Kind::Message && injection->message.severity > 10) {
    reply.statements.push_back(failedReply(injection->message));
    return reply;
  }
  if (injection && injection->kind != Injection::Kind::Message &&
      injection->kind != Injection::Kind::OpenTransaction) {
    reply.injection = std::move(injection);  // the batch never runs
    return reply;
  }
  // The batch begins the transaction it leaves open: what it writes is inside.
  if (injection && injection->kind == Injection::Kind::OpenTransaction) ++connection.transactionCount;
  if (auto it = explicit_.find(sql); it != explicit_.end())
    reply.statements = it->second;
  else
    reply.statements.push_back(answerUnlocked(sql, connection));
  if (reply.statements.empty()) reply.statements.emplace_back();
  if (injection && injection->kind == Injection::Kind::Message)
    reply.statements.front().messages.insert(reply.statements.front().messages.begin(), injection->message);
  return reply;
}

StatementReply EndpointDatabase::answerUnlocked(const std::string& sql, ConnectionState& connection) {
  if (auto own = ownOperation(sql, connection)) return *own;
  if (auto failure = scenarioFailure({"Execute", "Exists", "GetValue", "GetRows"}, sql))
    return failedReply(*failure);
  StatementReply reply = fromRules(sql);
  scan(sql, reply, connection);
  return reply;
}

std::optional<ServerMessage> EndpointDatabase::scenarioFailure(
    std::initializer_list<std::string_view> operations, std::string_view subject) {
  const suite::ScriptedSession::Failure* fire = nullptr;
  for (auto& rule : failures_) {
    const auto& f = rule.failure;
    if (std::none_of(operations.begin(), operations.end(),
                     [&](std::string_view op) { return automation::iequals(op, f.operation); }))
      continue;
    if (!f.match.matches(subject)) continue;
    ++rule.seen;
    const bool hit = f.occurrence == suite::ScriptedSession::kEveryOccurrence || rule.seen == f.occurrence;
    if (hit && !fire) fire = &f;
  }
  if (!fire) return std::nullopt;
  return errorMessage(fire->number > 0 ? fire->number : kUserError, fire->description);
}

std::optional<StatementReply> EndpointDatabase::ownOperation(const std::string& sql,
                                                             ConnectionState& connection) {
  const auto failing = [&](std::string_view operation,
                           const std::string& subject) -> std::optional<StatementReply> {
    if (auto failure = scenarioFailure({operation}, subject)) return failedReply(*failure);
    return std::nullopt;
  };

  if (sql == tsql::reachedQuery()) return rowsReply({{Variant(connection.serverName), Variant(name_)}}, 2);
  // What `run` and the schema helper ask of the version table and the lock.
  if (sql == tsql::recordedVersionQuery()) {
    if (!versionTable_) return StatementReply{};
    return oneValue(versions_.empty() ? Variant::null() : Variant(versions_.rbegin()->first));
  }
  // What `status` reads: the newest recorded builds and rows of the version log.
  if (const auto count = topCount(sql); count && *count >= 0) {
    if (sql == tsql::recordedBuildsQuery(*count)) {
      if (!versionTable_) return StatementReply{};
      std::vector<std::vector<Variant>> rows;
      for (auto it = versions_.rbegin(); it != versions_.rend() && static_cast<int>(rows.size()) < *count; ++it) {
        const auto at = recordedAt_.find(it->first);
        rows.push_back({Variant(it->first), Variant(it->second),
                        at == recordedAt_.end() ? Variant::null() : Variant::date(at->second)});
      }
      return rowsReply(std::move(rows), 3);
    }
    if (sql == tsql::runHistoryQuery(*count)) {
      if (!runHistoryTable_) return StatementReply{};
      std::vector<std::vector<Variant>> rows;
      const auto orNull = [](const auto& v, auto make) { return v ? make(*v) : Variant::null(); };
      for (std::size_t i = runHistory_.size(); i-- > 0 && static_cast<int>(rows.size()) < *count;) {
        const RunHistoryRow& r = runHistory_[i];
        rows.push_back({Variant(static_cast<std::int32_t>(i + 1)), Variant::date(r.started),
                        orNull(r.ended, [](automation::OleDate d) { return Variant::date(d); }), Variant(r.outcome),
                        Variant(r.from), Variant(r.to), orNull(r.builds, [](std::int32_t b) { return Variant(b); }),
                        Variant(r.osUser), Variant(r.host), Variant(r.program), Variant(r.installationType)});
      }
      return rowsReply(std::move(rows), 11);
    }
    if (sql == tsql::versionLogQuery(*count)) {
      if (!versionLogTable_) return StatementReply{};
      std::vector<std::vector<Variant>> rows;
      for (std::size_t i = versionLog_.size(); i-- > 0 && static_cast<int>(rows.size()) < *count;)
        rows.push_back({Variant(versionLog_[i].first), Variant(versionLog_[i].second),
                        i < versionLogAt_.size() ? Variant::date(versionLogAt_[i]) : Variant::null()});
      return rowsReply(std::move(rows), 3);
    }
  }
  if (sql == suite::SchemaHelper::versionTableStatement()) {
    versionTable_ = true;
    return StatementReply{};
  }
  if (constexpr std::string_view kRecord = "IF EXISTS (SELECT 1 FROM dbo.DBUpdateVersion WHERE dlVersion = ";
      sql.starts_with(kRecord)) {
    std::int32_t version = 0;
    try {
      version = std::stoi(sql.substr(kRecord.size()));
    } catch (const std::exception&) {
    }
    const auto open = sql.find("dsVersion = '");
    std::string text;
    if (open != std::string::npos) unquoted(sql, open + 13, '\'', text);
    if (sql == suite::SchemaHelper::recordVersionStatement(version, text)) {
      if (!versionTable_) return failedReply(errorMessage(208, "Invalid object name 'dbo.DBUpdateVersion'."));
      if (connection.transactionCount > 0) {
        const auto found = versions_.find(version);
        const auto previous = found == versions_.end() ? std::optional<std::string>() : found->second;
        connection.undo.push_back([this, version, previous] {
          if (previous) versions_[version] = *previous;
          else versions_.erase(version);
        });
      }
      versions_[version] = text;
      recordedAt_[version] = serverNow();
      StatementReply reply;
      reply.rowCount = 1;
      return reply;
    }
  }
  if (sql == tsql::transactionCountQuery()) return oneValue(Variant(connection.transactionCount));

  const std::vector<std::string> literals = unicodeLiterals(sql);
  if (!literals.empty() && sql.starts_with("DECLARE @result INT; EXEC @result = sp_getapplock ") &&
      rebuilds(sql, [&] { return tsql::updateLockQuery(literals[0]); })) {
    auto [it, fresh] = locks_.try_emplace(literals[0], connection.id);
    if (fresh) lockSessions_[literals[0]] = connection;
    return oneValue(Variant(fresh ? 0 : it->second == connection.id ? 1 : -1));
  }
  // Who holds the lock: from sys.dm_tran_locks, which needs VIEW SERVER STATE.
  if (literals.size() == 5 && sql.starts_with("IF HAS_PERMS_BY_NAME(NULL, NULL, N'VIEW SERVER STATE') = 1 ") &&
      literals[4].size() > 4 && literals[4].starts_with(":[") && literals[4].ends_with("]:")) {
    const std::string resource = literals[4].substr(2, literals[4].size() - 4);
    if (rebuilds(sql, [&] { return tsql::lockHolderQuery(resource); })) {
      if (!viewServerState_) return rowsReply({{Variant(0), Variant::null(), Variant::null(), Variant::null(),
                                                Variant::null()}},
                                              5);
      const auto it = locks_.find(resource);
      if (it == locks_.end() || it->second == connection.id) return rowsReply({}, 5);
      const ConnectionState& holder = lockSessions_[resource];
      return rowsReply({{Variant(1), Variant(holder.host), Variant(holder.program), Variant(holder.login),
                         Variant::date(holder.since)}},
                       5);
    }
  }
  // The run history.
  if (sql == tsql::createRunHistoryTable()) {
    runHistoryTable_ = true;
    return StatementReply{};
  }
  if (literals.size() == 4 && sql.starts_with("INSERT INTO dbo.DBUpdateRunHistory ")) {
    RunHistoryRow row;
    tsql::RunHistoryStart start{0, 0, literals[1], literals[2], literals[3], 0};
    const auto numbers = sql.rfind("', ");
    if (numbers != std::string::npos)
      std::sscanf(sql.c_str() + numbers + 3, "%d, %d, %d)", &start.from, &start.to, &start.installationType);
    if (rebuilds(sql, [&] { return tsql::insertRunHistory(start); })) {
      if (!runHistoryTable_)
        return failedReply(errorMessage(208, "Invalid object name 'dbo.DBUpdateRunHistory'."));
      runHistory_.push_back({"running", start.from, start.to, std::nullopt, start.osUser, start.host, start.program,
                             start.installationType, serverNow(), std::nullopt});
      StatementReply reply;
      reply.rowCount = 1;
      return reply;
    }
  }
  if (literals.size() == 2 && sql.starts_with("UPDATE dbo.DBUpdateRunHistory SET ")) {
    std::int32_t builds = 0;
    const auto at = sql.find(", dlBuilds = ");
    if (at != std::string::npos) builds = std::atoi(sql.c_str() + at + 13);
    if (rebuilds(sql, [&] { return tsql::completeRunHistory(literals[0], builds); })) {
      if (!runHistoryTable_)
        return failedReply(errorMessage(208, "Invalid object name 'dbo.DBUpdateRunHistory'."));
      StatementReply reply;
      reply.rowCount = 0;
      if (!runHistory_.empty() && runHistory_.back().outcome == "running") {
        runHistory_.back().outcome = literals[0];
        runHistory_.back().builds = builds;
        runHistory_.back().ended = serverNow();
        reply.rowCount = 1;
      }
      return reply;
    }
  }
  if (literals.size() == 4 && sql.starts_with("SELECT APPLOCK_TEST(") &&
      rebuilds(sql, [&] { return tsql::updateLockTestQuery(literals[1]); })) {
    const auto it = locks_.find(literals[1]);
    return oneValue(Variant(it == locks_.end() || it->second == connection.id ? 1 : 0));
  }

  // Whether the recorded build has its row in the version log.
  if (literals.size() == 3 && rebuilds(sql, [&] { return tsql::versionLogRowsQuery(literals[2]); })) {
    if (!versionLogTable_) return StatementReply{};
    const auto rows = std::count_if(versionLog_.begin(), versionLog_.end(),
                                    [&](const auto& row) { return row.first == literals[2]; });
    return oneValue(Variant(static_cast<std::int32_t>(rows)));
  }
  // WriteVersion.
  if (sql == tsql::createVersionLogTable()) {  // its failures count at the row, once per call
    versionLogTable_ = true;
    return StatementReply{};
  }
  if (literals.size() == 2 && rebuilds(sql, [&] { return tsql::insertVersionLog(literals[0], literals[1]); })) {
    if (auto failed = failing("WriteVersion", literals[0] + "|" + literals[1])) return failed;
    if (!versionLogTable_) return failedReply(errorMessage(208, "Invalid object name 'dbo.DBUpdateVersionLog'."));
    if (connection.transactionCount > 0) {
      const std::size_t size = versionLog_.size();
      connection.undo.push_back([this, size] {
        versionLog_.resize(std::min(size, versionLog_.size()));
        versionLogAt_.resize(std::min(size, versionLogAt_.size()));
      });
    }
    versionLog_.emplace_back(literals[0], literals[1]);
    versionLogAt_.push_back(serverNow());
    StatementReply reply;
    reply.rowCount = 1;
    return reply;
  }

  const std::vector<std::string> names = bracketedNames(sql);
  // GetMaxId and UpdateStatistics.
  if (sql.starts_with("SELECT MAX(") && !names.empty()) {
    for (const auto& table : tableCandidates(names, 1)) {
      if (!rebuilds(sql, [&] { return tsql::maxIdQuery(table, names[0], kSource); })) continue;
      const std::string subject = table + "|" + names[0];
      if (auto failed = failing("GetMaxId", subject)) return failed;
      return oneValue(Variant(rules_.GetMaxId(table, names[0])));
    }
  }
  if (sql.starts_with("UPDATE STATISTICS ")) {
    for (const auto& table : tableCandidates(names, 0)) {
      if (!rebuilds(sql, [&] { return tsql::updateStatistics(table, kSource); })) continue;
      if (auto failed = failing("UpdateStatistics", table)) return failed;
      return StatementReply{};
    }
  }

  // AlterColumnLength: the column's type, then the change.
  if (literals.size() == 2 && sql.starts_with("SELECT TYPE_NAME(")) {
    const std::string table = unbracketed(literals[0]);
    if (rebuilds(sql, [&] { return tsql::columnTypeQuery(table, literals[1], kSource); })) {
      const auto found = columnLengths_.try_emplace(table + "|" + literals[1], kDefaultColumnLength).first;
      return rowsReply({{Variant("nvarchar"), Variant(found->second * 2), Variant::boolean(true),
                         Variant("Latin1_General_CI_AS")}},
                       4);
    }
  }
  if (sql.starts_with("ALTER TABLE ") && sql.find(" ALTER COLUMN ") != std::string::npos) {
    const auto open = sql.find("VARCHAR(");
    for (const auto& table : tableCandidates(names, 0)) {
      const std::size_t columnIndex = table.find('.') == std::string::npos ? 1 : 2;
      if (open == std::string::npos || columnIndex >= names.size()) break;
      const std::string& column = names[columnIndex];
      const bool same = rebuilds(sql.substr(0, open), [&] {
        // ALTER TABLE [t] ALTER COLUMN [c] N: the type's name up to its length.
        return "ALTER TABLE " + tsql::quoteTable(table, kSource) + " ALTER COLUMN " +
               tsql::quoteColumn(column, kSource) + " " + (sql[open - 1] == 'N' ? "N" : "");
      });
      if (!same) continue;
      const std::string length = sql.substr(open + 8, sql.find(')', open) - open - 8);
      columnLengths_[table + "|" + column] = length == "MAX" ? -1 : std::atoi(length.c_str());
      return StatementReply{};
    }
  }

  // Foreign keys: both columns exist; every key asked about exists until dropped.
  if (literals.size() == 4 && sql.starts_with("SELECT CASE WHEN COL_LENGTH(")) {
    const std::string parent = unbracketed(literals[0]), child = unbracketed(literals[2]);
    if (rebuilds(sql, [&] { return tsql::columnsExistQuery(parent, literals[1], child, literals[3], kSource); }))
      return oneValue(Variant(1));
  }
  if (literals.size() == 4 && sql.starts_with("SELECT fk.name FROM sys.foreign_keys")) {
    ForeignKey asked{unbracketed(literals[1]), unbracketed(literals[0]), literals[3], literals[2], {}};
    if (rebuilds(sql, [&] {
          return tsql::foreignKeyNamesQuery(asked.parent, asked.child, asked.parentKey, asked.childColumn,
                                            kSource);
        })) {
      auto key = std::find_if(foreignKeys_.begin(), foreignKeys_.end(),
                              [&](const ForeignKey& k) { return k.sameColumns(asked); });
      if (key == foreignKeys_.end()) {
        asked.name = tsql::foreignKeyName(asked.parent, asked.child, asked.childColumn);
        key = foreignKeys_.insert(foreignKeys_.end(), asked);
      }
      if (!key->name) return rowsReply({}, 1);
      return rowsReply({{Variant(*key->name)}}, 1);
    }
  }
  if (sql.starts_with("ALTER TABLE ") && sql.find(" DROP CONSTRAINT ") != std::string::npos) {
    for (auto& key : foreignKeys_) {
      if (key.name && rebuilds(sql, [&] { return tsql::dropForeignKey(key.child, *key.name, kSource); })) {
        key.name.reset();
        return StatementReply{};
      }
    }
  }
  if (sql.starts_with("ALTER TABLE ") && sql.find(" FOREIGN KEY (") != std::string::npos) {
    for (auto& key : foreignKeys_) {
      for (std::int32_t option = 0; option < 8; ++option) {
        if (!rebuilds(sql, [&] {
              return tsql::addForeignKey(key.parent, key.child, key.parentKey, key.childColumn, option, kSource);
            }))
          continue;
        if (key.name)
          return failedReply(errorMessage(2714, "There is already an object named '" + *key.name +
                                                    "' in the database."));
        key.name = tsql::foreignKeyName(key.parent, key.child, key.childColumn);
        return StatementReply{};
      }
    }
  }
  return std::nullopt;
}

StatementReply EndpointDatabase::fromRules(const std::string& sql) {
  using RM = suite::ScriptedSession::RuleMatch;
  Operation best = Operation::Execute;
  RM bestMatch = RM::None;
  for (Operation op : {Operation::GetRows, Operation::GetValue, Operation::Exists}) {
    const RM match = rules_.answerRuleFor(op, sql);
    if (static_cast<int>(match) > static_cast<int>(bestMatch)) {
      best = op;
      bestMatch = match;
    }
  }
  switch (best) {
    case Operation::GetRows: {
      const Variant rows = rules_.GetRows(sql);
      if (!rows.isArray()) return StatementReply{};
      const auto& array = rows.array();
      const std::size_t width = array.count(1), height = array.count(2);
      std::vector<std::vector<Variant>> table(height, std::vector<Variant>(width));
      for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < width; ++c)
          table[r][c] = array.at(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r));
      return rowsReply(std::move(table), width);
    }
    case Operation::GetValue: {
      Variant value = rules_.GetValue(sql);
      if (value.isEmpty()) return StatementReply{};
      return oneValue(std::move(value));
    }
    case Operation::Exists:
      if (rules_.Exists(sql)) return oneValue(Variant(1));
      return rowsReply({}, 1);
    default: return StatementReply{};
  }
}

void EndpointDatabase::scan(const std::string& sql, StatementReply& reply, ConnectionState& connection) {
  const std::vector<Word> list = words(sql);
  const auto name = [&](std::size_t i, std::string_view text) {
    return i < list.size() && list[i].kind == Word::Kind::Name && list[i].text == text;
  };
  const auto kind = [&](std::size_t i, Word::Kind k) { return i < list.size() && list[i].kind == k; };
  const auto mark = [&](std::size_t i, char c) { return kind(i, Word::Kind::Mark) && list[i].text[0] == c; };
  int inCatch = 0;  // the batch runs without error: its CATCH blocks do not run
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (name(i, "BEGIN") && name(i + 1, "CATCH")) {
      ++inCatch;
    } else if (name(i, "END") && name(i + 1, "CATCH")) {
      inCatch = std::max(0, inCatch - 1);
    } else if (inCatch > 0) {
      continue;
    } else if (name(i, "BEGIN") && (name(i + 1, "TRAN") || name(i + 1, "TRANSACTION"))) {
      ++connection.transactionCount;
    } else if (name(i, "COMMIT")) {
      if (connection.transactionCount > 0 && --connection.transactionCount == 0) connection.undo.clear();
    } else if (name(i, "ROLLBACK")) {
      rollback(connection);
    } else if (name(i, "PRINT") && kind(i + 1, Word::Kind::Text)) {
      ServerMessage m;
      m.number = 0;
      m.severity = 0;
      m.text = list[i + 1].text;
      reply.messages.push_back(std::move(m));
    } else if (name(i, "RAISERROR") && mark(i + 1, '(') && kind(i + 2, Word::Kind::Text) && mark(i + 3, ',') &&
               kind(i + 4, Word::Kind::Number) && mark(i + 5, ',') && kind(i + 6, Word::Kind::Number)) {
      ServerMessage m;
      m.number = kUserError;
      m.severity = static_cast<std::uint8_t>(std::min(25, std::atoi(list[i + 4].text.c_str())));
      m.state = static_cast<std::uint8_t>(std::min(255, std::atoi(list[i + 6].text.c_str())));
      m.text = list[i + 2].text;
      if (m.severity > 10) reply.failed = true;
      reply.messages.push_back(std::move(m));
    }
  }
}

}  // namespace endpoint
