#include "framework/ConsoleHost.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "automation/Text.h"
#include "host/DBUStatusEvent.h"

namespace framework {

using automation::Variant;

ConsoleHost::ConsoleHost(std::ostream& out, bool terminal, std::shared_ptr<suite::CallLog> log,
                         std::ostream* logFile)
    : out_(out), terminal_(terminal), logFile_(logFile), recorder_("Host", std::move(log)) {}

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
      if (automation::istartsWith(status_, "Aktualisierung auf Build")) ++builds_;
      finish();
      barActive_ = false;
      println(status_);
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
  writeEntry(origin, message, marker);
}

void ConsoleHost::note(const std::string& origin, const std::string& message,
                       const std::string& marker) {
  writeEntry(printable(origin), printable(message), printable(marker));
}

void ConsoleHost::writeEntry(const std::string& origin, const std::string& message,
                             const std::string& marker) {
  std::string line = origin.empty() ? message : origin + ": " + message;
  if (!marker.empty()) line += " " + marker;
  // The entry goes above the progress line, which stays the last line.
  const bool bar = barShown_;
  if (bar) out_ << "\r\x1b[K";
  barShown_ = false;
  println("  " + line);
  if (bar) drawBar();
  if (logFile_) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    *logFile_ << stamp << '\t' << origin << '\t' << message << '\t' << marker << '\n';
    logFile_->flush();
  }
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
