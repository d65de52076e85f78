// ScriptCheck: the authoring check of a script. The splitter's line rules are
// what the embedded scripts are written for, but they can lose or change text
// in ways an author does not expect. The check reads the script as SQL Server
// would (strings, quoted names, nested comments) beside the splitter's rules
// and reports every place where the two part: text dropped or changed, a
// batch split or run differently than written, the stop at a CREATE line
// without dbo.
//
// It reads the rules itself, line by line (sharing only LineCursor and the
// two comment tests), and never runs the splitter: a fault in one shows as a
// difference to the other (the splitter's fuzzer holds them together). One pass, time linear in the text, memory
// independent of its size: findings are handed on as they are complete.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scripts/ScriptSplitter.h"

namespace dbu::script {

// How much a finding matters. Errors change what runs (text lost, a batch
// split or merged, the stop, a batch run once instead of n times); warnings
// change text that runs (inside strings and quoted names); notes are
// harmless.
enum class Severity { Error, Warning, Note };

std::string_view severityName(Severity severity);  // "error", "warning", "note"

enum class FindingKind {
  DboStop,             // CREATE PROCEDURE|FUNCTION|VIEW|TRIGGER without dbo: the splitter stops
  CommentInString,     // '/*' inside a string or quoted name starts the splitter's comment lines
  CodeBeforeComment,   // code before '/*' is dropped with the comment lines
  TextAfterComment,    // text after '*/' is dropped with the comment lines
  DashedClose,         // '*/' on a line starting with '--': the splitter drops it
  OpenComment,         // the comment lines end while SQL Server's comment stays open
  DashedLineInString,  // a '--' line inside a string is dropped from it
  GoInString,          // a GO line inside a string splits it
  GoInComment,         // a GO line inside a comment the splitter keeps ends the batch
  GoCount,             // GO n (n > 1) runs the batch once
  MarkerInComment,     // '>>VBCRLF<<' inside a '--' comment: the rest of the comment runs
  MarkerGo,            // '>>VBCRLF<<' puts GO on a line of its own: the batch ends there
  TabInString,         // a tab inside a string becomes a space
  NbspInString,        // a no-break space inside a string becomes a space
  EmptyLineInString,   // an empty line inside a string is dropped (a line break lost)
  LfInString,          // a line feed without CR inside a string becomes CR LF
  MarkerInString,      // '>>VBCRLF<<' inside a string becomes a line break
  Marker,              // '>>VBCRLF<<' elsewhere becomes a line break
  GoZero,              // GO 0: no valid count, the batch runs once
  Encoding,            // (reported by the reader of a file) UTF-8 read as Windows-1252
  Utf16,               // (reported by the reader of a file) UTF-16 without a byte-order mark
};

struct KindInfo {
  FindingKind kind;
  std::string_view name;  // what --ignore takes, e.g. "tab-in-string"
  Severity severity;
  std::string_view summary;
};

// Every kind, in the order above.
std::span<const KindInfo> findingKinds();
const KindInfo& kindInfo(FindingKind kind);
std::optional<FindingKind> findingKindNamed(std::string_view name);

struct Finding {
  std::size_t line = 0;    // 1-based line of the text (a break marker does not count)
  std::size_t column = 0;  // 1-based, in characters of the text's encoding
  FindingKind kind = FindingKind::DboStop;
  std::string what;        // what happens there, in ASCII
  // Repeats of the same finding in one string or comment are one finding:
  // how many places it stands for, and the line of the last.
  std::size_t occurrences = 1;
  std::size_t lastLine = 0;
  Severity severity() const { return kindInfo(kind).severity; }
  friend bool operator==(const Finding&, const Finding&) = default;
};

// Hands each finding to `sink` in the order of the lines where they start, as
// soon as it is complete (a finding that names where its string or comment
// ends waits for that end). After a stop at a CREATE line nothing more is
// reported: the stop is the last finding.
void checkScript(std::string_view text, TextEncoding encoding,
                 const std::function<void(const Finding&)>& sink);

// Every finding, collected.
std::vector<Finding> checkScript(std::string_view text, TextEncoding encoding = TextEncoding::Utf8);

}  // namespace dbu::script
