// ConsoleHost: the host's status callback of the command-line program. It
// shows an update's progress: on a terminal one progress bar per build with
// its status and detail line, redrawn in place; elsewhere plain lines without
// any control character. Log entries are printed and appended to the update
// log. Every SetStatusbar is also recorded in the run's call log (as "Host").
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "host/StatusCallback.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"

namespace framework {

class ConsoleHost : public host::StatusCallback {
 public:
  ConsoleHost(std::ostream& out, bool terminal, std::shared_ptr<suite::CallLog> log,
              std::ostream* logFile);

  std::string typeName() const override { return "ConsoleHost"; }
  void SetStatusbar(std::int32_t eEvent, const automation::Variant& vParam) override;

  // Ends a progress line still being drawn.
  void finish();

  // A line of the host's own (a database server's message) shown and logged
  // like a log entry; it is no status event and is not recorded as one.
  void note(const std::string& origin, const std::string& message, const std::string& marker);

  int buildsRun() const { return builds_; }
  int warnings() const { return warnings_; }

 private:
  void show(std::int32_t eEvent, const automation::Variant& vParam);
  void logEntry(const automation::Variant& vParam);
  void writeEntry(const std::string& origin, const std::string& message, const std::string& marker);
  void println(const std::string& text);
  void drawBar();
  static std::string printable(const std::string& text);

  std::ostream& out_;
  bool terminal_;
  std::ostream* logFile_;
  suite::CallRecorder recorder_;

  bool barShown_ = false;   // the progress line is on screen, the cursor on it
  bool barActive_ = false;  // a build's progress bar has started
  std::int32_t total_ = 0;
  std::int32_t done_ = 0;
  std::string status_;
  std::string detail_;
  int builds_ = 0;
  int warnings_ = 0;
};

}  // namespace framework
