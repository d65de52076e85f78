#include "framework/outputs/UpdateLog.h"

#include <cstdio>
#include <ctime>

#include "automation/Text.h"
#include "framework/fleet/ChildReport.h"
#include "framework/outputs/RunOutputs.h"
#include "platform/LocalTime.h"

namespace framework {

namespace {

// One line of a text: tabs become blanks, other controls are shown escaped.
std::string cleaned(std::string_view line) {
  std::string out(line);
  for (char& c : out)
    if (c == '\t') c = ' ';
  return automation::escapeControls(out);
}

}  // namespace

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos <= text.size();) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    if (end == text.size()) break;
    pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> sourceLines(std::string_view source) { return textLines(source); }

UpdateLog::UpdateLog(std::ostream* out) : out_(out) {}

std::string localTimeText(std::chrono::system_clock::time_point time, char separator, int digits, bool zone) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  const std::tm local = platform::localTime(seconds);
  char format[] = "%Y-%m-%d %H:%M:%S";
  format[8] = separator;
  char stamp[64];
  std::size_t n = std::strftime(stamp, sizeof stamp, format, &local);
  if (digits > 0) {
    long long fraction = micros % 1000000;
    for (int d = digits; d < 6; ++d) fraction /= 10;
    n += static_cast<std::size_t>(std::snprintf(stamp + n, sizeof stamp - n, ".%0*lld", digits, fraction));
  }
  if (zone) {
    const long offset = platform::utcOffsetSeconds(seconds);
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    n += static_cast<std::size_t>(
        std::snprintf(stamp + n, sizeof stamp - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60));
  }
  return std::string(stamp, n);
}

std::string UpdateLog::now() { return localTimeText(std::chrono::system_clock::now(), ' ', 3, false); }

std::string UpdateLog::format(std::string_view time, std::string_view kind, std::string_view text) {
  std::string out;
  bool first = true;
  std::vector<std::string> lines = textLines(text);
  if (lines.empty()) lines.emplace_back();
  for (const auto& raw : lines) {
    std::string line = cleaned(raw);
    if (first) {
      const std::size_t start = line.find_first_not_of(' ');
      line.erase(0, start == std::string::npos ? line.size() : start);
    } else {
      line.insert(0, "  ");
    }
    out.append(time).append("\t").append(kind).append("\t").append(line).append("\n");
    first = false;
  }
  return out;
}

void UpdateLog::write(std::string_view kind, std::string_view text) {
  const std::string line = format(now(), kind, text);
  // The parent of a fleet's child learns what the update did even when the log cannot be written.
  reportToParent(kind, line);
  if (!out_) return;
  *out_ << line;
  out_->flush();
}

void UpdateLog::header(const std::vector<std::string>& lines) {
  for (const auto& line : lines) write("header", line);
}

void UpdateLog::entry(const std::string& origin, const std::string& message, const std::string& marker) {
  std::string text = origin.empty() ? message : origin + ": " + message;
  if (!marker.empty()) text += " " + marker;
  write(marker == "--> WARNUNG" ? "warning" : "entry", text);
}

void UpdateLog::error(const automation::ComError& error) {
  write("error", "Fehler " + std::to_string(error.number()));
  for (const auto& line : sourceLines(error.source())) write("error", "source: " + line);
  write("error", "description: " + std::string(error.description()));
}

void UpdateLog::close(std::string_view result, int builds, std::uint64_t statements, int warnings) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", seconds);
  write("end", std::string(result) + ": " + counted(static_cast<std::uint64_t>(builds), "build", "builds") +
                   " completed, " + counted(statements, "statement", "statements") + ", " +
                   counted(static_cast<std::uint64_t>(warnings), "warning", "warnings") + ", " + duration);
}

}  // namespace framework
