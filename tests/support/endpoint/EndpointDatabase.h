// EndpointDatabase: one database of the scripted SQL Server endpoint. It does
// not run T-SQL; it answers each batch the way a server holding the
// scenario's data would:
//
// - the statements the ODBC session builds for its own operations are read
//   back into the operation (re-encoded to be sure) and answered from the
//   scenario's rules for it: GetMaxId from its GetMaxId answers,
//   UpdateStatistics and WriteVersion by doing them;
// - what the session itself needs is kept as state: dbo.DBUpdateVersion (the
//   schema helper's SetBuildVersion writes it, `run` reads its newest
//   build), dbo.DBUpdateVersionLog (and how many rows name a version; a
//   scenario's `from` within a release has its row), the update's
//   application lock (held by one
//   connection, which a second one cannot take, released when its holder
//   disconnects; APPLOCK_TEST tells whether it could be taken; the holder's
//   host, program, login and login time are shown to a login with VIEW
//   SERVER STATE), dbo.DBUpdateRunHistory (its rows written and completed), column lengths and single-column foreign keys (every key
//   asked about exists until dropped), @@TRANCOUNT per connection;
// - any other batch is answered from the scenario's answers. The server does
//   not know which session operation sent it, so the rules of GetRows,
//   GetValue and Exists are looked at together: an exact rule of any of them
//   beats a pattern, and among equals GetRows before GetValue before Exists.
//   A GetRows answer goes out as its rows, a GetValue answer as one row of one
//   column (Empty: no row), Exists as one row (true) or an empty result set.
//   Without a rule the batch gives no result set, as a statement that changes
//   data does;
// - the scenario's failures: those of Execute, Exists, GetValue and GetRows
//   apply to every batch that is none of the session's own operations
//   (matched on its text, whatever operation sent it), those of GetMaxId,
//   UpdateStatistics and WriteVersion to that operation; a failure that fires
//   answers with SQL Server's error (its number when positive, else 50000,
//   class 16) carrying the description. The schema operations AddForeignKey,
//   DropForeignKey and AlterColumnLength take no scenario failures here: a
//   wire fault stands in for them;
// - inside any batch: PRINT 'text' and RAISERROR('text', severity, state)
//   with literal texts give their messages, BEGIN TRAN, COMMIT and ROLLBACK
//   move @@TRANCOUNT, in the order they are written (a batch runs without
//   error, so what stands in BEGIN CATCH ... END CATCH is passed over); a
//   version written while a transaction is open is taken back when it rolls
//   back or its connection closes.
//
// Values go out typed by what they hold: Long as int, a whole Double beyond
// 32 bits as bigint, other Doubles as float, Boolean as bit, Date as
// datetime, texts as nvarchar (nvarchar(max) beyond 4000 characters), Null
// and Empty as NULL; a column takes the type of its first value that is not
// NULL (nvarchar when all are).
//
// Injections: the k-th batch (counted from 1 over all connections of the
// database) can be made to fail in one of the ways of Injection; each fires
// once. Every method is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/inputs/Scenario.h"
#include "suite/ScriptedSession.h"
#include "support/endpoint/TdsWire.h"

namespace endpoint {

struct Injection {
  enum class Kind {
    Message,          // the message goes out; class 11 and above fails the batch, below it is answered
    Drop,             // the connection closes without an answer
    Stall,            // no answer; a cancel (attention) is acknowledged
    Hang,             // no answer, not even to a cancel
    Malformed,        // an answer no server sends
    OpenTransaction,  // begins a transaction, answered, and the transaction stays open on the connection
  };
  Kind kind = Kind::Message;
  ServerMessage message;  // Kind::Message
};

// "error:NUMBER:CLASS:TEXT" or "message:NUMBER:CLASS:TEXT" (the same; the
// class decides), "drop", "stall", "hang", "malformed", "opentran". Raises
// std::invalid_argument naming what is wrong.
Injection parseInjection(std::string_view text);
std::string_view kindName(Injection::Kind kind);

// The time as the server's GETDATE() gives it, to the second, in UTC.
automation::OleDate serverTime();

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<automation::Variant>> rows;
};

// One statement's part of an answer: its messages, then its result set or
// row count, then its DONE (with the error bit when it failed).
struct StatementReply {
  std::vector<ServerMessage> messages;
  std::optional<ResultSet> result;
  std::optional<std::uint64_t> rowCount;
  bool failed = false;
};

struct BatchReply {
  std::vector<StatementReply> statements;
  std::optional<Injection> injection;  // Drop, Stall, Hang, Malformed: left to the connection
};

// What a connection carries from batch to batch.
struct ConnectionState {
  std::uint64_t id = 0;
  int transactionCount = 0;
  std::string serverName = "ENDPOINT";  // @@SERVERNAME
  // What sys.dm_exec_sessions shows of it: from its login, and when it came.
  std::string host, program, login;
  automation::OleDate since{};
  std::vector<std::function<void()>> undo;  // version writes inside the open transaction
};

class EndpointDatabase {
 public:
  EndpointDatabase(std::string name, const framework::Scenario& scenario);
  EndpointDatabase(const EndpointDatabase&) = delete;
  EndpointDatabase& operator=(const EndpointDatabase&) = delete;

  const std::string& name() const { return name_; }

  BatchReply answer(const std::string& sql, ConnectionState& connection);
  // The connection closed: its lock goes, its open transaction is rolled back.
  void disconnect(ConnectionState& connection);

  void inject(std::size_t batch, Injection injection);
  // Calls `hook` when the k-th batch arrives, before it is answered (once;
  // on the connection's thread): for what a test does to the client while
  // it waits, such as a signal.
  void onBatch(std::size_t batch, std::function<void()> hook);
  // A test's own answer to a batch text, statement by statement; it comes
  // before everything above.
  void answerWith(std::string sql, std::vector<StatementReply> statements);

  // --- observation -----------------------------------------------------------
  std::size_t batchCount() const;
  std::vector<std::string> batches() const;  // their texts, in order
  std::vector<std::int32_t> recordedVersions() const;
  std::vector<std::pair<std::string, std::string>> versionLog() const;  // (text, kind)
  std::optional<std::uint64_t> lockHolder() const;

  // The rows of dbo.DBUpdateRunHistory, oldest first: outcome and builds
  // completed (none until the run's end wrote them).
  struct RunHistoryRow {
    std::string outcome;
    std::int32_t from = 0, to = 0;
    std::optional<std::int32_t> builds;
    std::string osUser, host, program;
    std::int32_t installationType = 0;
    automation::OleDate started{};
    std::optional<automation::OleDate> ended;
  };
  std::vector<RunHistoryRow> runHistory() const;

  // Whether the login has VIEW SERVER STATE (default yes): without it the
  // server shows no other session's locks.
  void setViewServerState(bool granted);

 private:
  struct ScenarioFailure {
    suite::ScriptedSession::Failure failure;
    std::size_t seen = 0;
  };

  StatementReply answerUnlocked(const std::string& sql, ConnectionState& connection);
  std::optional<StatementReply> ownOperation(const std::string& sql, ConnectionState& connection);
  StatementReply fromRules(const std::string& sql);
  std::optional<ServerMessage> scenarioFailure(std::initializer_list<std::string_view> operations,
                                               std::string_view subject);
  void scan(const std::string& sql, StatementReply& reply, ConnectionState& connection);
  void rollback(ConnectionState& connection);

  std::string name_;
  mutable std::mutex mutex_;
  suite::ScriptedSession rules_;
  std::vector<ScenarioFailure> failures_;
  std::map<std::size_t, Injection> injections_;
  std::map<std::size_t, std::function<void()>> hooks_;
  std::map<std::string, std::vector<StatementReply>> explicit_;
  std::vector<std::string> batches_;

  bool versionTable_ = false;
  std::map<std::int32_t, std::string> versions_;
  bool versionLogTable_ = false;
  std::vector<std::pair<std::string, std::string>> versionLog_;
  std::map<std::int32_t, automation::OleDate> recordedAt_;  // ddRecorded of each version
  std::vector<automation::OleDate> versionLogAt_;           // ddRecorded of each log row
  std::map<std::string, std::uint64_t> locks_;                      // resource -> holder
  std::map<std::string, ConnectionState> lockSessions_;              // resource -> its holder as it came
  bool viewServerState_ = true;
  bool runHistoryTable_ = false;
  std::vector<RunHistoryRow> runHistory_;
  std::map<std::string, std::int32_t> columnLengths_;               // "table|column" -> characters
  struct ForeignKey {
    std::string parent, child, parentKey, childColumn;
    std::optional<std::string> name;  // none: dropped
    bool sameColumns(const ForeignKey& o) const {
      return parent == o.parent && child == o.child && parentKey == o.parentKey && childColumn == o.childColumn;
    }
  };
  std::vector<ForeignKey> foreignKeys_;
};

}  // namespace endpoint
