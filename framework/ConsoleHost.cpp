#include "framework/ConsoleHost.h"

#include <algorithm>

#include "automation/Text.h"
#include "host/DBUStatusEvent.h"

namespace framework {

using automation::Variant;

namespace {
constexpr const char* kBuildStatus = "Aktualisierung auf Build";
}  // namespace

ConsoleHost::ConsoleHost(std::ostream& out, bool terminal, std::shared_ptr<suite::CallLog> log,
                         UpdateLog* updateLog)
    : out_(out), terminal_(terminal), updateLog_(updateLog), recorder_("Host", std::move(log)) {}

void ConsoleHost::SetStatusbar(std::int32_t eEvent, const Variant& vParam) {
  recorder_.call("SetStatusbar", {Variant(eEvent), vParam}, [&] {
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
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  }
  return out;
}

void ConsoleHost::show(std::int32_t eEvent, const Variant& vParam) {
  switch (eEvent) {
    case host::dbuStatusInitialize:
      total_ = vParam.isNumeric() ? vParam.toLong() : 0;
      done_ = 0;
      barActive_ = true;
      if (terminal_) drawBar();
      break;
    case host::dbuStatusUpdate:
      ++done_;
      if (terminal_ && barActive_) drawBar();
      break;
    case host::dbuStatusInformation:
      status_ = printable(vParam.isString() ? vParam.asString() : vParam.toString());
      if (automation::istartsWith(status_, kBuildStatus)) {
        ++builds_;
        // "Aktualisierung auf Build '26.02.23'"
        const std::size_t open = status_.find('\'');
        const std::size_t close = status_.rfind('\'');
        currentBuild_ = open < close ? status_.substr(open + 1, close - open - 1) : std::string();
      }
      finish();
      barActive_ = false;
      println(status_);
      if (updateLog_) updateLog_->write("status", status_);
      break;
    case host::dbuStatusDetailInformation:
      detail_ = printable(vParam.isString() ? vParam.asString() : vParam.toString());
      if (terminal_) {
        if (barActive_) drawBar();
      } else if (!detail_.empty()) {
        println("  " + detail_);
      }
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

void ConsoleHost::showEntry(const std::string& line) {
  // The entry goes above the progress line, which stays the last line.
  const bool bar = barShown_;
  if (bar) out_ << "\r\x1b[K";
  barShown_ = false;
  println("  " + line);
  if (bar) drawBar();
}

void ConsoleHost::println(const std::string& text) { out_ << text << '\n' << std::flush; }

void ConsoleHost::drawBar() {
  constexpr int kWidth = 30;
  const std::int32_t total = std::max(total_, 1);
  const int filled = static_cast<int>(std::min<std::int64_t>(done_, total) * kWidth / total);
  std::string detail = detail_;
  if (automation::utf8CharCount(detail) > 60) {
    std::size_t cut = 0;
    for (std::size_t chars = 0; cut < detail.size() && chars < 57; ++cut)
      if ((static_cast<unsigned char>(detail[cut]) & 0xC0) != 0x80) ++chars;
    while (cut < detail.size() && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80) ++cut;
    detail = detail.substr(0, cut) + "...";
  }
  out_ << "\r\x1b[K[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << done_ << "/"
       << total_ << "  " << detail << std::flush;
  barShown_ = true;
}

void ConsoleHost::finish() {
  if (barShown_) out_ << '\n' << std::flush;
  barShown_ = false;
}

}  // namespace framework
