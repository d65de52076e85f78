// ConsoleHost: the host's status callback of the command-line program. It
// turns the component's status events into an update's progress, shown by a
// ProgressDisplay (live lines on a terminal, plain lines elsewhere). Log
// entries are printed and written to the update log with the status line of
// each build. Every SetStatusbar is also recorded
// in the run's call log (as "Host"). Warnings are the log entries marked
// "--> WARNUNG" and the problem reports the suite's objects show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "framework/outputs/UpdateLog.h"
#include "framework/progress/ProgressDisplay.h"
#include "host/StatusCallback.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace framework {

// The error a stop asked from outside raises in the update: Basic's "user
// interrupt occurred".
inline constexpr std::int32_t kInterruptedError = 18;

class ConsoleHost : public host::StatusCallback {
 public:
  // `updateLog` may be null.
  ConsoleHost(std::ostream& out, ProgressDisplay::Settings display, std::shared_ptr<suite::CallLog> log,
              UpdateLog* updateLog);

  std::string typeName() const override { return "ConsoleHost"; }
  void SetStatusbar(std::int32_t eEvent, const automation::Variant& vParam) override;

  // Takes the live progress lines off the screen.
  void finish();

  // Where the update stopped when asked to: the build it was in (or the one
  // completed last, when it stopped before the next build began) and what was
  // to come next.
  struct Stop {
    int signal = 0;
    std::string build;  // "26.02.5"; empty: before the first build
    bool inBuild = false;
    std::string next;  // the status or detail text it stopped before
  };
  // `pending` says whether a stop was asked for (a signal number, 0 for
  // none). Once it says so, the next status text or detail text (which come
  // before a build, a task or a statement begins) raises kInterruptedError
  // instead of being shown: the update stops there as a failure of the next
  // step would, which its builds are written to survive.
  void stopWhen(std::function<int()> pending) { stopPending_ = std::move(pending); }
  // Set once the update was stopped so.
  const std::optional<Stop>& stopped() const { return stopped_; }

  ProgressDisplay& display() { return display_; }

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
  static std::string printable(const std::string& text);

  ProgressDisplay display_;
  UpdateLog* updateLog_;
  suite::CallRecorder recorder_;

  std::string status_;
  int builds_ = 0;
  int warnings_ = 0;
  std::string currentBuild_;
  std::function<int()> stopPending_;
  std::optional<Stop> stopped_;
};

}  // namespace framework
