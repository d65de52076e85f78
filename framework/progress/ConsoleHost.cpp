#include "framework/progress/ConsoleHost.h"

#include "automation/ComError.h"
#include "automation/Text.h"
#include "host/DBUStatusEvent.h"

namespace framework {

using automation::Variant;

namespace {
constexpr const char* kBuildStatus = "Aktualisierung auf Build";
}  // namespace

ConsoleHost::ConsoleHost(std::ostream& out, ProgressDisplay::Settings display, std::shared_ptr<suite::CallLog> log,
                         UpdateLog* updateLog)
    : display_(out, std::move(display)), updateLog_(updateLog), recorder_("Host", std::move(log)) {}

void ConsoleHost::SetStatusbar(std::int32_t eEvent, const Variant& vParam) {
  recorder_.call("SetStatusbar", {Variant(eEvent), vParam}, [&] {
    const bool beginsStep = eEvent == host::dbuStatusInformation || eEvent == host::dbuStatusDetailInformation;
    if (const int signal = beginsStep && stopPending_ ? stopPending_() : 0) {
      const std::string next = printable(vParam.isString() ? vParam.asString() : vParam.toString());
      const bool nextBuild = eEvent == host::dbuStatusInformation && automation::istartsWith(next, kBuildStatus);
      stopped_ = Stop{signal, currentBuild_, !currentBuild_.empty() && !nextBuild, next};
      throw automation::ComError(kInterruptedError, "dbupdate",
                                 "stopped before its next step by signal " + std::to_string(signal));
    }
    show(eEvent, vParam);
    return Variant();
  });
}

// Texts from a database may carry line breaks and controls; a status line must stay one line.
std::string ConsoleHost::printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    out += c == '\n' || c == '\t' ? ' ' : c;
  }
  return automation::escapeControls(out);
}

void ConsoleHost::show(std::int32_t eEvent, const Variant& vParam) {
  switch (eEvent) {
    case host::dbuStatusInitialize:
      display_.barStarted(vParam.isNumeric() ? vParam.toLong() : 0);
      break;
    case host::dbuStatusUpdate: display_.step(); break;
    case host::dbuStatusInformation:
      status_ = printable(vParam.isString() ? vParam.asString() : vParam.toString());
      display_.barEnded();
      if (automation::istartsWith(status_, kBuildStatus)) {
        ++builds_;
        // "Aktualisierung auf Build '26.02.23'"
        const std::size_t open = status_.find('\'');
        const std::size_t close = status_.rfind('\'');
        currentBuild_ = open < close ? status_.substr(open + 1, close - open - 1) : std::string();
        display_.buildStarted(currentBuild_);
      }
      display_.line(status_);
      if (updateLog_) updateLog_->write("status", status_);
      break;
    case host::dbuStatusDetailInformation:
      display_.detail(printable(vParam.isString() ? vParam.asString() : vParam.toString()));
      break;
    case host::dbuWriteLogFile: logEntry(vParam); break;
    default: break;  // codes this host does not know are ignored
  }
}

void ConsoleHost::logEntry(const Variant& vParam) {
  std::string origin, message, marker;
  if (vParam.isArray() && vParam.array().dimensions() == 1 && vParam.array().count() == 3) {
    origin = printable(vParam.array().at(0).toString());
    message = printable(vParam.array().at(1).toString());
    marker = printable(vParam.array().at(2).toString());
  } else {
    message = printable(vParam.isArray() ? std::string("<array>") : vParam.toString());
  }
  if (marker == host::kMarkerWarning) ++warnings_;
  std::string line = origin.empty() ? message : origin + ": " + message;
  if (!marker.empty()) line += " " + marker;
  showEntry(line);
  if (updateLog_) updateLog_->entry(origin, message, marker);
}

void ConsoleHost::serverMessage(const std::string& text) {
  const std::string line = "SQL Server: " + printable(text) + " --> INFORMATION";
  showEntry(line);
  if (updateLog_) updateLog_->write("server", text);
}

void ConsoleHost::suiteMessage(std::string_view text, suite::SuiteConfig::MessageKind kind) {
  const bool report = kind == suite::SuiteConfig::MessageKind::ProblemReport;
  if (report) ++warnings_;
  if (updateLog_) updateLog_->write(report ? "problem" : "message", text);
}

void ConsoleHost::showEntry(const std::string& line) { display_.line("  " + line); }

void ConsoleHost::finish() { display_.finish(); }

}  // namespace framework
