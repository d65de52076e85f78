// StatementCounter: how many statements the update's scripts and tasks had
// executed, read off the run's call log. A statement counts when the session
// ran it, or answered "no command text" (which the update takes as done);
// statements the schema helper runs to record a build's version do not count,
// whoever asked for them.
#pragma once

#include <cstdint>
#include <vector>

#include "automation/Event.h"
#include "suite/CallLog.h"

namespace framework {

class StatementCounter {
 public:
  explicit StatementCounter(suite::CallLog& log);
  StatementCounter(const StatementCounter&) = delete;
  StatementCounter& operator=(const StatementCounter&) = delete;

  std::uint64_t count() const { return count_; }

 private:
  void finished(const suite::CallRecord& record);

  std::uint64_t count_ = 0;
  // Statements of calls still open, by depth: a call's inner statements are
  // known when it finishes, before it is known what the call was.
  std::vector<std::uint64_t> inner_;
  automation::Connection subscription_;
};

}  // namespace framework
