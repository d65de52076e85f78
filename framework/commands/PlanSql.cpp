/*
 * Writes the T-SQL script for `plan --sql`. A PlanSql subscribes to a CallLog's begun and finished
 * events and turns recorded calls into batches. DBUSession statements and queries are written as
 * recorded. Foreign-key, column, statistics and version-log operations are rebuilt by
 * sessionBatches, using the sqlserver text builders, in the order the ODBC session sends them.
 * Status-bar messages become section and task comments. Around the update, planCommand calls
 * runStarts, runChecksLogRow, runStartsHistory, runRecordsNewest, runEndsHistory and close for the
 * batches run sends itself. keysDropped_ records which foreign keys the script has already
 * dropped, so that later adds and drops follow it.
 */
#include "framework/commands/PlanSql.h"

#include "automation/ComError.h"
#include "automation/Text.h"
#include "framework/commands/RunCommand.h"
#include "framework/component/UpdateRun.h"
#include "host/DBUStatusEvent.h"
#include "scripts/ScriptSplitter.h"
#include "suite/OdbcSession.h"
#include "suite/SchemaHelper.h"
#include "suite/SqlServerText.h"

namespace framework {

namespace tsql = suite::sqlserver;

namespace {

// Every line of the script ends in CRLF. scriptText converts each bare LF in a statement to this
// break.
constexpr const char* kBreak = "\r\n";
constexpr const char* kSource = suite::OdbcSession::kErrorSource;

// The column AlterColumnLength is assumed to find: the session keeps its type
// family, collation and nullability, so the ALTER it sends depends on them.
const tsql::ColumnType& assumedColumn() {
  static const tsql::ColumnType column{"nvarchar", 2 * 255, true, "Latin1_General_CI_AS"};
  return column;
}

// One line of comment: no break, and nothing the splitter takes for a block comment.
std::string commentText(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space && !out.empty() && out.back() != ' ') out += ' ';
    space = false;
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if ((c == '*' && !out.empty() && out.back() == '/') || (c == '/' && !out.empty() && out.back() == '*'))
      out += ' ';
    out += c;
  }
  return out;
}

// A missing argument yields an empty string, so a record with too few arguments never indexes out
// of range.
std::string argumentText(const suite::CallRecord& r, std::size_t i) {
  return i < r.arguments.size() ? r.arguments[i].toString() : std::string();
}

// Why a statement would not split back into itself, or "".
std::string readsBackOtherwise(const std::string& text) {
  // Splits the text followed by a GO line, as it will stand in the script. It must come back as
  // exactly one batch, equal to the text plus CRLF. Otherwise this returns the splitter's message,
  // the batch count, or a general reason.
  std::size_t batches = 0;
  std::string back;
  const std::string message = dbu::script::split(text + kBreak + "GO" + kBreak, [&](std::string_view batch) {
    ++batches;
    back = batch;
  });
  if (!message.empty()) return message;
  if (batches != 1) return "it reads back as " + std::to_string(batches) + " batches";
  if (back != text + kBreak) return "a line of it reads back changed (an empty line, a tab or a comment line)";
  return {};
}

std::string answerText(const suite::CallRecord& r) {
  return r.error ? "error " + std::to_string(r.error->number) + " " + r.error->description
                 : suite::describeValue(r.result);
}

// For example, keyName("Orders", "Items", "Id", "OrderId") gives "Items.OrderId -> Orders.Id".
// This string is the entry kept in keysDropped.
std::string keyName(const std::string& parent, const std::string& child, const std::string& parentKey,
                    const std::string& childColumn) {
  return child + "." + childColumn + " -> " + parent + "." + parentKey;
}

// The open-transaction check around a build's record and after a row of the
// version log (OdbcSession, SchemaHelper).
SessionBatch transactionCheck() { return {tsql::transactionCountQuery(), "0 (no transaction open)"}; }

}  // namespace

// A CRLF pair is kept as one break, a bare LF becomes CRLF, a lone CR is kept, and trailing breaks
// are removed. For example, "A\nB\r\n" becomes "A\r\nB". The reserve leaves room for the CRs this
// adds.
std::string scriptText(const std::string& sql) {
  std::string text;
  text.reserve(sql.size() + sql.size() / 32);
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') continue;
    if (sql[i] == '\n')
      text += kBreak;
    else
      text += sql[i];
  }
  while (text.ends_with(kBreak)) text.resize(text.size() - 2);
  return text;
}

// The order of each operation is the ODBC session's (OdbcSession.cpp): change
// both together.
std::vector<SessionBatch> PlanSql::sessionBatches(const suite::CallRecord& r, std::set<std::string>& keysDropped) {
  // Returns no batches for any operation it does not rebuild, so finished writes nothing for such
  // a call.
  const std::string& op = r.operation;
  const auto arg = [&](std::size_t i) { return argumentText(r, i); };
  if (automation::iequals(op, "GetMaxId"))
    return {{tsql::maxIdQuery(arg(0), arg(1), kSource), answerText(r)}};
  if (automation::iequals(op, "UpdateStatistics")) return {{tsql::updateStatistics(arg(0), kSource), ""}};
  if (automation::iequals(op, "WriteVersion")) {
    std::vector<SessionBatch> out{{tsql::createVersionLogTable(), ""}, {tsql::insertVersionLog(arg(0), arg(1)), ""}};
    // The check follows a row that was written.
    if (!r.error) out.push_back(transactionCheck());
    return out;
  }
  if (automation::iequals(op, "AlterColumnLength")) {
    const tsql::ColumnType& column = assumedColumn();
    // A missing third argument counts as length 0.
    const std::int32_t length = r.arguments.size() > 2 ? r.arguments[2].toLong() : 0;
    std::vector<SessionBatch> out{
        {tsql::columnTypeQuery(arg(0), arg(1), kSource),
         "the column exists as " + column.typeName + "(" + std::to_string(tsql::currentLength(column)) + ") " +
             (column.nullable ? "NULL" : "NOT NULL") + " COLLATE " + column.collation +
             "; the change keeps its type, collation and nullability, and is not sent when the length is "
             "already the one asked for"}};
    // The ALTER is written only when the assumed column's current length differs from the length
    // asked for, just as the session skips an unchanged length.
    if (tsql::currentLength(column) != length)
      out.push_back({tsql::alterColumnLength(arg(0), arg(1), column, length, kSource), ""});
    return out;
  }
  const bool drop = automation::iequals(op, "DropForeignKey"), add = automation::iequals(op, "AddForeignKey");
  if (drop || add) {
    const std::string parent = arg(0), child = arg(1), parentKey = arg(2), childColumn = arg(3);
    const std::string key = keyName(parent, child, parentKey, childColumn);
    const std::string name = tsql::foreignKeyName(parent, child, childColumn);
    // AddForeignKey builds its statement first: a bad option is refused before anything is sent.
    const std::string addText =
        add ? tsql::addForeignKey(parent, child, parentKey, childColumn,
                                  r.arguments.size() > 4 ? r.arguments[4].toLong() : 0, kSource)
            : std::string();
    // A key counts as present unless this script dropped it earlier. A drop then writes the DROP
    // and remembers the key. A later add of the same key writes the ADD and forgets it. A second
    // drop, or an add of a key that is still present, writes only the two queries.
    const bool exists = !keysDropped.contains(key);
    std::vector<SessionBatch> out{
        {tsql::columnsExistQuery(parent, parentKey, child, childColumn, kSource), "1 (both columns exist)"},
        {tsql::foreignKeyNamesQuery(parent, child, parentKey, childColumn, kSource),
         exists ? "the key " + name + " (as the last update created it)" : "no key (dropped above)"}};
    if (drop && exists) {
      out.push_back({tsql::dropForeignKey(child, name, kSource), ""});
      keysDropped.insert(key);
    } else if (add && !exists) {
      out.push_back({addText, ""});
      keysDropped.erase(key);
    }
    return out;
  }
  return {};
}

// Writes a UTF-8 byte order mark, then the header and the assumed lines as comments. The
// subscriptions are made last, so the header is complete before any batch can follow.
PlanSql::PlanSql(std::ostream& out, suite::CallLog& log, const std::vector<std::string>& assumed) : out_(out) {
  out_ << "\xEF\xBB\xBF";
  for (const char* line : {
           "Batches of a database update, written by dbupdate plan from a dry run against a scripted",
           "database: nothing was executed on a server. Every batch dbupdate run sends for it, in order and",
           "in the same text, each ended by GO: the update lock and the version read of dbupdate run, the",
           "statements of the update's scripts and tasks, the session's own (version records and log rows,",
           "column and foreign-key changes, statistics), every question the update asks, after the answer",
           "the dry run assumed, and the record of the newest build; a comment before each build and task.",
           "",
           "To run it by hand: sqlcmd -b -i <this file> (-b stops at the first error; do not go on after",
           "one), and only where the database answers as assumed below. What it cannot show: the answers of",
           "the real database and what follows from them (ids, versions, which rows exist), nor which",
           "invoices the check of the return folders resets: that depends on the files in the documents",
           "folders when the update runs. dbupdate run asks the database and the folders itself.",
           "",
           "The dry run assumed:"})
    comment(line);
  for (const auto& line : assumed) comment("  " + line);
  comment("");
  // Begun events arrive before a call runs and finished events after it. The transaction checks
  // around SetBuildVersion use both.
  begunSubscription_ = log.subscribeBegun([this](const suite::CallRecord& r) { begun(r); });
  subscription_ = log.subscribe([this](const suite::CallRecord& r) { finished(r); });
}

// An empty text writes a bare "--" line.
void PlanSql::comment(const std::string& text) {
  const std::string line = commentText(text);
  out_ << (line.empty() ? "--" : "-- " + line) << kBreak;
}

// The three batches run sends before the update: where it connected, the update lock (assumed
// granted), and the recorded version, whose assumed answer is the dry run's starting version.
void PlanSql::runStarts(std::int32_t version) {
  out_ << kBreak;
  comment("==== dbupdate run: the server and database reached, the update lock (held by this connection until it "
          "closes), then the version record");
  batch(tsql::reachedQuery(), "the server's name and the database's", nullptr);
  batch(tsql::updateLockQuery(lockResource()), "0 (granted)", nullptr);
  batch(tsql::recordedVersionQuery(), std::to_string(version), nullptr);
}

void PlanSql::runChecksLogRow(std::int32_t recorded, std::int32_t installationType) {
  // Installation type 1 gets no version-log check here, and runRecordsNewest likewise writes no
  // version-log row for it.
  if (installationType == 1) return;
  batch(tsql::versionLogRowsQuery(versionText(recorded)), "1 (the recorded build has its row)", nullptr);
}

void PlanSql::runRecordsNewest(std::int32_t newest, std::int32_t installationType) {
  out_ << kBreak;
  comment("==== dbupdate run: the newest build " + versionText(newest) + " recorded");
  // The open-transaction check is written before and after the version record, and again after the
  // version-log row.
  const SessionBatch check = transactionCheck();
  batch(check.sql, check.assumed, nullptr);
  batch(suite::SchemaHelper::versionTableStatement(), "", nullptr);
  batch(suite::SchemaHelper::recordVersionStatement(newest, versionText(newest)), "", nullptr);
  batch(check.sql, check.assumed, nullptr);
  if (installationType != 1) {
    batch(tsql::createVersionLogTable(), "", nullptr);
    batch(tsql::insertVersionLog(versionText(newest), "2x3"), "", nullptr);
    batch(check.sql, check.assumed, nullptr);
  }
}

void PlanSql::runStartsHistory(const tsql::RunHistoryStart& start) {
  out_ << kBreak;
  comment("==== dbupdate run: its row of the run history, before it changes the database");
  batch(tsql::createRunHistoryTable(), "", nullptr);
  batch(tsql::insertRunHistory(start), "", nullptr);
}

// buildsCompleted is the version difference that planCommand computes, not a count taken from the
// log.
void PlanSql::runEndsHistory(const std::string& outcome, std::int32_t buildsCompleted) {
  out_ << kBreak;
  comment("==== dbupdate run: its row of the run history completed");
  batch(tsql::completeRunHistory(outcome, buildsCompleted), "", nullptr);
}

// Flushes so that buffered text reaches the stream before the caller closes the file and checks it
// for errors.
void PlanSql::close(const std::string& result) {
  out_ << kBreak;
  comment(result);
  out_.flush();
}

void PlanSql::begun(const suite::CallRecord& r) {
  // The schema helper has the ODBC session check for an open transaction before it records a build ...
  if (!r.event && r.object == "DBUPublics" && automation::iequals(r.operation, "SetBuildVersion")) {
    const SessionBatch check = transactionCheck();
    batch(check.sql, check.assumed, nullptr);
  }
}

void PlanSql::finished(const suite::CallRecord& r) {
  if (r.event) return;
  // ... and again once the record is written.
  if (r.object == "DBUPublics" && automation::iequals(r.operation, "SetBuildVersion") && !r.error) {
    const SessionBatch check = transactionCheck();
    batch(check.sql, check.assumed, nullptr);
    return;
  }
  // Only a call with a numeric code and exactly two arguments counts. An information code starts a
  // new section after a blank line. A detail code with text becomes a "Task:" comment. Any other
  // code writes nothing.
  if (r.object == "Host" && automation::iequals(r.operation, "SetStatusbar") && r.arguments.size() == 2 &&
      r.arguments[0].isNumeric()) {
    const std::int32_t code = r.arguments[0].toLong();
    const std::string text = r.arguments[1].isString() ? r.arguments[1].asString() : std::string();
    if (code == host::dbuStatusInformation) {
      out_ << kBreak;
      comment("==== " + text);
    } else if (code == host::dbuStatusDetailInformation && !text.empty()) {
      comment("Task: " + text);
    }
    return;
  }
  if (r.object != "DBUSession") return;
  const std::string& op = r.operation;
  // The statement is written as executed, with no assumed answer. The record is passed so that a
  // failure shows above it.
  if (automation::iequals(op, "Execute")) {
    batch(argumentText(r, 0), "", &r);
    return;
  }
  // A query carries the scripted session's answer, for example "GetValue: 0", as its assumed
  // answer.
  if (automation::iequals(op, "Exists") || automation::iequals(op, "GetValue") || automation::iequals(op, "GetRows")) {
    batch(argumentText(r, 0), op + ": " + answerText(r), &r);
    return;
  }
  const bool schemaChange = automation::iequals(op, "AlterColumnLength") ||
                            automation::iequals(op, "DropForeignKey") || automation::iequals(op, "AddForeignKey");
  if (schemaChange && r.error) {
    // Where the session would fail depends on the database: nothing is assumed sent.
    comment("In the dry run " + op + " failed: error " + std::to_string(r.error->number) + " " +
            r.error->description);
    return;
  }
  std::vector<SessionBatch> batches;
  // sessionBatches builds the same statements the session builds. A ComError thrown there means
  // the session would refuse before sending anything, so only a comment is written.
  try {
    batches = sessionBatches(r, keysDropped_);
  } catch (const automation::ComError& e) {
    comment("The session would refuse " + op + " before sending it: error " + std::to_string(e.number()) + " " +
            e.description());
    return;
  }
  // A heading comment groups operations that produce several batches. UpdateStatistics gets one
  // even though it is a single batch.
  if (batches.size() > 1 || automation::iequals(op, "UpdateStatistics")) comment("The session's " + op + ":");
  for (std::size_t i = 0; i < batches.size(); ++i)
    // A failure of the operation is the server's answer to its last batch.
    batch(batches[i].sql, batches[i].assumed, i + 1 == batches.size() ? &r : nullptr);
}

// Text that is empty after normalizing writes nothing and is not counted. A failed record's error
// takes the place of the assumed answer. batches_ counts only the batches written, for the closing
// comment in planCommand.
void PlanSql::batch(const std::string& sql, const std::string& assumed, const suite::CallRecord* r) {
  const std::string text = scriptText(sql);
  if (text.empty()) return;
  if (r && r->error)
    comment("In the dry run this batch failed: error " + std::to_string(r->error->number) + " " +
            r->error->description);
  else if (!assumed.empty())
    comment("Asked, answer assumed: " + assumed);
  if (const std::string why = readsBackOtherwise(text); !why.empty())
    comment("Check this batch before running it by hand: " + why + ".");
  out_ << text << kBreak << "GO" << kBreak;
  ++batches_;
}

}  // namespace framework
