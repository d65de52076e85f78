// PlanSql: `dbupdate plan --sql FILE`, the statements a dry run sent to the
// scripted database, as a T-SQL script a database administrator can read
// and run by hand. Read off the run's call log as the calls end:
//
//   - a header: how the script was made and which answers the dry run assumed
//   - a comment per build (the component's status line) and per task (its
//     detail line)
//   - every statement the session executed, in order, each followed by GO;
//     the scripts' own batches stand as they ran, line breaks as CR LF
//   - every question the update asked (Exists, GetValue, GetRows, GetMaxId)
//     as a comment with the answer the scenario gave
//
// The file is UTF-8 with a byte-order mark, so that `dbupdate scripts --file`,
// sqlcmd and the management tools read it as such, and it splits back into the
// statements that ran. A statement that would not (an empty line, a line that
// reads as a comment or as GO) is preceded by a comment saying so.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "automation/Event.h"
#include "suite/CallLog.h"

namespace framework {

class PlanSql {
 public:
  // Writes the header: `assumed` are the dry run's premises, one per line.
  PlanSql(std::ostream& out, suite::CallLog& log, const std::vector<std::string>& assumed);
  PlanSql(const PlanSql&) = delete;
  PlanSql& operator=(const PlanSql&) = delete;

  // A line of comment of its own ("Update from 26.02.0 to 26.02.24: 24 builds").
  void comment(const std::string& text);
  // The closing comment: how the dry run ended.
  void close(const std::string& result);

  std::uint64_t statements() const { return statements_; }

 private:
  void finished(const suite::CallRecord& record);
  void statement(const std::string& sql, const suite::CallRecord& record);

  std::ostream& out_;
  std::uint64_t statements_ = 0;
  automation::Connection subscription_;
};

// A statement as PlanSql writes it: CR LF line breaks, no break at its end.
std::string scriptText(const std::string& sql);

}  // namespace framework
