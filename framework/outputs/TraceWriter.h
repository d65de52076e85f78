// TraceWriter: the JSON Lines trace of a run. Subscribed to the run's call
// log (whose records then carry times), it writes one object per finished
// call or event, in start order:
//   {"seq":7,"depth":0,"start":"2026-02-14T09:30:00.123456+01:00","ms":0.215,
//    "object":"DBUSession","operation":"Execute",
//    "arguments":[{"String":"UPDATE ..."}],"result":{"Empty":null}}
// "start" is the local wall-clock time the call began, "ms" the milliseconds
// it took (inner calls included), to the microsecond.
// with "event":true for an event an object raised and "error":{"number":..,
// "source":..,"description":..} for a call that raised. Values are encoded as
// VariantJson describes. Each line is written as text directly.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "automation/Event.h"
#include "suite/CallLog.h"

namespace framework {

class TraceWriter {
 public:
  // Writes to out, which must outlive the writer; the caller checks its errors.
  TraceWriter(std::ostream& out, suite::CallLog& log);
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Writes what is still waiting for an earlier record (a run ended by an error).
  void flush();

  // A start's text to its second and its zone, made once per second: the
  // local time is looked up and formatted once, not for every record.
  struct StartStamp {
    long long second = 0;
    bool known = false;
    std::string text;  // "2026-02-14T09:30:00+01:00"
  };

  static std::string line(const suite::CallRecord& record);
  static void appendLine(std::string& out, const suite::CallRecord& record, StartStamp* stamp = nullptr);

 private:
  void finished(const suite::CallRecord& record);

  StartStamp stamp_;
  std::ostream& out_;
  std::string text_;  // reused for every line
  // Records finish innermost first; they are written in start order.
  std::map<std::uint64_t, std::string> pending_;
  std::uint64_t nextSequence_ = 1;  // subscribed before the log's first call
  automation::Connection subscription_;
};

}  // namespace framework
