// UpdateLog: the update log (--log), written so that it can be sent to
// support as it stands. Every line has one form,
//
//   <time> TAB <kind> TAB <text>
//
// time "2026-02-14 09:30:00.123" (local), kind one of
//
//   header   what runs: program, component, command, dry run or real update,
//            connection (masked), installation settings, implementations
//   note     a decision of the host: the versions the update runs from and
//            to, an override, the server it reached
//   status   a build starts ("Aktualisierung auf Build '26.02.23'")
//   entry    a log entry of the update ("origin: message --> OK")
//   warning  a log entry marked "--> WARNUNG"
//   problem  a problem report a task showed before it went on (counts as a warning)
//   message  a message box the plug-in showed
//   server   an informational message of the database server
//   error    the error that ended the run: number, each source line, the description
//   failure  the same in plain words: what failed, where the database stands, what to do
//   end      the closing line: succeeded, failed, refused or interrupted; builds completed,
//            statements executed by the update, warnings, seconds since the start
//
// A text with line breaks goes on as continuation lines of the same time and
// kind whose text starts with two blanks; a first line never does (leading
// blanks are dropped). Tabs and other control characters become blanks. Each
// line is flushed as it is written, so a log that ends without an `end` line
// belongs to a run that was killed.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "automation/ComError.h"

namespace framework {

class UpdateLog {
 public:
  // Writes to `out` (which must outlive the log); null writes nothing.
  explicit UpdateLog(std::ostream* out);
  UpdateLog(const UpdateLog&) = delete;
  UpdateLog& operator=(const UpdateLog&) = delete;

  void write(std::string_view kind, std::string_view text);
  void header(const std::vector<std::string>& lines);
  // A log entry: kind warning for the marker "--> WARNUNG", else entry.
  void entry(const std::string& origin, const std::string& message, const std::string& marker);
  // The error: "Fehler <number>", "source: <line>" per source line (innermost
  // first), "description: <text>" with its lines as continuation.
  void error(const automation::ComError& error);
  // "<result>: 2 builds completed, 160 statements, 0 warnings, 3.2 s"
  void close(std::string_view result, int builds, std::uint64_t statements, int warnings);

  // The line written for a text (continuation lines included), for tests.
  static std::string format(std::string_view time, std::string_view kind, std::string_view text);
  static std::string now();

 private:
  std::ostream* out_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// A local time: "2026-02-14 09:30:00.123" (separator ' ', 3 digits) or
// "2026-02-14T09:30:00.123456+01:00" (separator 'T', 6 digits, with zone).
std::string localTimeText(std::chrono::system_clock::time_point time, char separator, int digits, bool zone);

// The lines of an error's source (CR LF separated) and description (CR LF
// or LF), without empty trailing lines.
std::vector<std::string> sourceLines(std::string_view source);
std::vector<std::string> textLines(std::string_view text);

}  // namespace framework
