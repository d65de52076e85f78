// PlanSql: `dbupdate plan --sql FILE`, every batch `dbupdate run` would send
// to SQL Server for the same database, in order and in the same text, as a
// T-SQL script a database administrator can read and run by hand. Read off
// the dry run's call log as the calls begin and end:
//
//   - a header: how the script was made, how to run it, what it cannot show,
//     and which answers the dry run assumed
//   - `run`'s own batches before the update: the update lock and the version read
//   - a comment per build (the component's status line) and per task (its
//     detail line)
//   - every statement the session executed, each followed by GO; the scripts'
//     own batches stand as they ran, line breaks as CR LF
//   - every question the update asked (Exists, GetValue, GetRows, GetMaxId),
//     as the batch that asks it, after a comment with the answer assumed
//   - the batches the ODBC session builds for its own operations
//     (WriteVersion, UpdateStatistics, AlterColumnLength, DropForeignKey,
//     AddForeignKey, the open-transaction check before a build is recorded),
//     made by the same functions of suite/SqlServerText in the same order
//     (sessionBatches below), with the column types and keys it assumes
//   - `run`'s row of the run history, begun before the update and completed
//     at its end
//   - `run`'s record of the newest build after the update
//
// The file is UTF-8 with a byte-order mark, so that `dbupdate scripts --file`,
// sqlcmd and the management tools read it as such, and it splits back into the
// batches. A batch that would not (an empty line, a line that reads as a
// comment or as GO) is preceded by a comment saying so.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "automation/Event.h"
#include "suite/CallLog.h"
#include "suite/SqlServerText.h"

namespace framework {

// One batch of the ODBC session, with the answer the preview assumed for it
// when it asks something ("" for a batch that changes something).
struct SessionBatch {
  std::string sql;
  std::string assumed;
};

class PlanSql {
 public:
  // Writes the header: `assumed` are the dry run's premises, one per line.
  PlanSql(std::ostream& out, suite::CallLog& log, const std::vector<std::string>& assumed);
  PlanSql(const PlanSql&) = delete;
  PlanSql& operator=(const PlanSql&) = delete;

  // A line of comment of its own ("Update from 26.02.0 to 26.02.24: 24 builds").
  void comment(const std::string& text);
  // What `run` sends before the update: it takes the update lock and reads
  // the version record (assumed: `version`).
  void runStarts(std::int32_t version);
  // What `run` sends next for a database recorded within the release (not
  // for installation type 1): the look-up of the recorded build's row in the
  // version log (assumed there; a missing one is written first).
  void runChecksLogRow(std::int32_t recorded, std::int32_t installationType);
  // What `run` sends before it changes the database: its row of the run
  // history (the table created when missing).
  void runStartsHistory(const suite::sqlserver::RunHistoryStart& start);
  // What `run` sends at its end: the row completed with `outcome`.
  void runEndsHistory(const std::string& outcome, std::int32_t buildsCompleted);
  // What `run` sends once every build ran: the newest build recorded, with a
  // version-log row unless the installation type is 1.
  void runRecordsNewest(std::int32_t newest, std::int32_t installationType);
  // The closing comment: how the dry run ended.
  void close(const std::string& result);

  std::uint64_t batches() const { return batches_; }

  // The batches the ODBC session sends for one of its own operations, as a
  // finished call of the dry run's session records it: none for Execute and
  // the questions (their text is the batch), nor for what sends nothing.
  // `keysDropped` holds the foreign keys the preview has dropped so far: a key
  // asked about is assumed to exist until dropped, as the session would find
  // one the last update created.
  static std::vector<SessionBatch> sessionBatches(const suite::CallRecord& record,
                                                  std::set<std::string>& keysDropped);

 private:
  void begun(const suite::CallRecord& record);
  void finished(const suite::CallRecord& record);
  void batch(const std::string& sql, const std::string& assumed, const suite::CallRecord* failed);

  std::ostream& out_;
  std::uint64_t batches_ = 0;
  std::set<std::string> keysDropped_;
  automation::Connection begunSubscription_, subscription_;
};

// A statement as PlanSql writes it: CR LF line breaks, no break at its end.
std::string scriptText(const std::string& sql);

}  // namespace framework
