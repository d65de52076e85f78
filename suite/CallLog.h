// CallLog: the complete record of the calls made on the suite's objects. One
// log is shared by every object of a run (each object may also work without
// one). Records are kept in the order the calls started, so that a call made
// from inside another one (the schema helper running SQL through the session)
// follows its caller; listeners (a trace writer) receive each record when its
// call has ended. Objects among arguments and results are kept as stand-ins
// with the same type name that hold no reference, so that a log never keeps an
// object alive (a session that logs into the log it is recorded in would
// otherwise never be freed). Single-threaded, like the host that drives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Event.h"
#include "automation/Variant.h"
#include "suite/ConnectionText.h"  // redactConnectionText for what is recorded

namespace suite {

struct CallError {
  std::int32_t number = 0;
  std::string source;
  std::string description;
  friend bool operator==(const CallError&, const CallError&) = default;
};

struct CallRecord {
  std::uint64_t sequence = 0;  // 1-based start order within its log
  int depth = 0;               // 0 for a call nobody else in the log was making
  bool event = false;          // an event the object raised, not a call it received
  std::string object;          // "DBUSession", "DBUPublics", "ATPlugin", ...
  std::string operation;
  std::vector<automation::Variant> arguments;
  automation::Variant result;      // Empty when the call returns nothing
  std::optional<CallError> error;  // set when the call raised
  // When the log records times: the wall-clock start and the time the call
  // took (monotonic clock), events included with what their handlers did.
  std::optional<std::chrono::system_clock::time_point> started;
  double seconds = 0;
};

// One-line text of a value for transcripts: texts in double quotes (inner
// quotes doubled, line breaks and tabs as \r, \n, \t), dates as
// #yyyy-mm-dd hh:mm:ss#, arrays element by element ("(a, b)" for one
// dimension, "{(c0, c1), (c0, c1)}" row by row for two).
std::string describeValue(const automation::Variant& value);

// One line per record, e.g.
//   DBUSession.Execute("DELETE FROM t") !! 50001 "Timeout"
//   DBUSession.GetMaxId("Einstellungen", "Ein_Id") = 12
//   DBUSession raises StatusInformation("Kopiere")
// The result is shown unless it is Empty; the error as number and description.
std::string describeCall(const CallRecord& record);

class CallLog {
 public:
  using Listener = std::function<void(const CallRecord&)>;

  CallLog() = default;
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Opens a record; every begin is closed by exactly one end, innermost first
  // (CallRecorder pairs them, also when the call raises).
  void begin(std::string object, std::string operation,
             std::vector<automation::Variant> arguments, bool event = false);
  // Closes the innermost open record and hands it to the listeners. A
  // listener's exception goes back to the call being recorded.
  void end(automation::Variant result, std::optional<CallError> error);

  [[nodiscard]] automation::Connection subscribe(Listener listener);
  // Listeners called when a call begins, with its record as far as it is
  // known then (no result, no error): what shows a statement while it runs.
  [[nodiscard]] automation::Connection subscribeBegun(Listener listener);

  // With keeping off (long runs that only stream to listeners) records are
  // handed to listeners and then dropped.
  void setKeepRecords(bool keep) { keep_ = keep; }

  // --- outside calls: the calls a caller makes into the logged objects (depth
  // 0, not an event), counted from 1 in the order they start.
  std::uint64_t outsideCalls() const noexcept { return outsideCalls_; }

  // Lets the call-th outside call fail with `error` instead of running: how a
  // sweep proves that a failure at any point is reported and stops the run.
  void failOutsideCall(std::uint64_t call, CallError error) { fault_ = Fault{call, std::move(error)}; }
  // The error the outside call just begun must raise, if it is the planned one.
  std::optional<CallError> dueFault() const;

  // With times on, every record carries its start and duration (three clock
  // reads per call): what a trace shows to find a slow statement.
  void setRecordTimes(bool on) { recordTimes_ = on; }

  // With timing on, the time spent inside outside calls is summed (two clock
  // reads each): what a run costs outside the caller.
  void setTiming(bool on) { timing_ = on; }
  double outsideSeconds() const noexcept { return outsideSeconds_; }

  // Finished and open records in start order.
  const std::vector<CallRecord>& records() const noexcept { return records_; }
  // describeCall of every kept record.
  std::vector<std::string> lines() const;
  // Kept records of one object and operation (letter case ignored).
  std::size_t count(std::string_view object, std::string_view operation) const;
  void clear();

 private:
  struct Open {
    CallRecord record;
    std::optional<std::size_t> slot;  // index in records_ when kept
    std::chrono::steady_clock::time_point steadyStart;  // with recordTimes_
  };

  struct Fault {
    std::uint64_t call;
    CallError error;
  };

  bool keep_ = true;
  std::uint64_t outsideCalls_ = 0;
  std::optional<Fault> fault_;
  bool timing_ = false;
  bool recordTimes_ = false;
  double outsideSeconds_ = 0;
  std::chrono::steady_clock::time_point outsideStart_;
  std::uint64_t nextSequence_ = 1;
  std::vector<CallRecord> records_;
  std::vector<Open> open_;
  automation::Event<const CallRecord&> finished_;
  automation::Event<const CallRecord&> begun_;
};

}  // namespace suite
