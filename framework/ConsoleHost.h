// ConsoleHost: the host's status callback of the command-line program. It
// shows an update's progress: on a terminal one progress bar per build with
// its status and detail line, redrawn in place; elsewhere plain lines without
// any control character. Log entries are printed and written to the update
// log with the status line of each build. Every SetStatusbar is also recorded
// in the run's call log (as "Host"). Warnings are the log entries marked
// "--> WARNUNG" and the problem reports the suite's objects show.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "framework/UpdateLog.h"
#include "host/StatusCallback.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace framework {

class ConsoleHost : public host::StatusCallback {
 public:
  // `updateLog` may be null.
  ConsoleHost(std::ostream& out, bool terminal, std::shared_ptr<suite::CallLog> log,
              UpdateLog* updateLog);

  std::string typeName() const override { return "ConsoleHost"; }
  void SetStatusbar(std::int32_t eEvent, const automation::Variant& vParam) override;

  // Ends a progress line still being drawn.
  void finish();

  // A database server's message, shown like a log entry and logged as kind
  // "server"; it is no status event and is not recorded as one.
  void serverMessage(const std::string& text);

  // A message the suite's objects showed (SuiteConfig::messageSink): logged
  // as "problem" (a warning) or "message". The suite prints it itself.
  void suiteMessage(std::string_view text, suite::SuiteConfig::MessageKind kind);

  int buildsRun() const { return builds_; }
  int warnings() const { return warnings_; }
  // The build whose status line came last ("26.02.23"), empty before the first.
  const std::string& currentBuild() const { return currentBuild_; }

 private:
  void show(std::int32_t eEvent, const automation::Variant& vParam);
  void logEntry(const automation::Variant& vParam);
  void showEntry(const std::string& line);
  void println(const std::string& text);
  void drawBar();
  static std::string printable(const std::string& text);

  std::ostream& out_;
  bool terminal_;
  UpdateLog* updateLog_;
  suite::CallRecorder recorder_;

  bool barShown_ = false;   // the progress line is on screen, the cursor on it
  bool barActive_ = false;  // a build's progress bar has started
  std::int32_t total_ = 0;
  std::int32_t done_ = 0;
  std::string status_;
  std::string detail_;
  int builds_ = 0;
  int warnings_ = 0;
  std::string currentBuild_;
};

}  // namespace framework
