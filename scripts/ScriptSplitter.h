// ScriptSplitter: turns the text of an SQL Server script into its batches,
// without touching a database. The script runner executes what it yields;
// `dbupdate scripts` and the authoring check read it directly.
//
// The text format (UTF-8):
// - Lines end with CR LF or a lone LF; the marker ">>VBCRLF<<" (any letter
//   case) also ends a line. A lone CR is no line break.
// - Tabs and no-break spaces (U+00A0) become spaces.
// - A line whose first non-blank characters are "--" is dropped.
// - A line that opens a block comment ("/*") without closing it starts a
//   comment region: that line, the lines after it and the line holding the
//   next "*/" are dropped whole, code on them included.
// - A GO line (GO alone, or followed by anything but a letter or '_') ends the
//   batch and belongs to none; the end of the text ends the last batch.
// - Every line of a batch carries CR LF, except the text's last line when it
//   is no GO line; empty lines are dropped, lines of spaces stay.
// - A line starting "CREATE PROCEDURE|FUNCTION|VIEW|TRIGGER " must name dbo;
//   otherwise splitting stops there with a message.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace dbu::script {

// One line as the splitter sees it.
struct ScriptLine {
  std::string_view text;   // without its break
  std::size_t number = 0;  // 1-based line of the text (a break marker does not count)
  bool last = false;       // the text's last line
  bool endsWithMarker = false;  // ended by ">>VBCRLF<<" rather than a line break
  bool endsWithBareLf = false;  // ended by a line feed without a carriage return before it
};

// Walks the lines of a text; each line is a view into it. Each byte is
// searched once, however many markers a line holds.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text), done_(text.empty()) {}
  // The next line; false when none is left. An empty text has no line; a
  // text ending in a break has an empty last line.
  bool next(ScriptLine& line);

 private:
  std::size_t findMarker(std::size_t from) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 1;
  bool done_;
  bool markerKnown_ = false;
  std::size_t marker_ = std::string_view::npos;
  bool lfKnown_ = false;
  std::size_t lf_ = std::string_view::npos;
};

// The tests the splitter applies to a line (after tabs became spaces).
bool mbIsGOLine(std::string_view line);
bool mbBlockCommentBegins(std::string_view line);
bool mbBlockCommentEnds(std::string_view line);
// False, with the message, for a CREATE line of a module without dbo.
bool mbCheckDBO(std::string_view line, std::string& message);


// The bytes the splitter reads. Its rules are ASCII apart from the no-break
// space (C2 A0 in UTF-8, A0 in Windows-1252), so a Windows-1252 text is split
// as it is and only its batches need converting, each on its own.
enum class TextEncoding { Utf8, Windows1252 };

// The line with each tab and each no-break space as one space; copies into
// buffer only when the line holds one of them.
std::string_view spacesForTabs(std::string_view line, std::string& buffer,
                               TextEncoding encoding = TextEncoding::Utf8);

// Hands each batch to `batch` as soon as it is complete (the view is valid
// during the call only; it may point into `text`). Returns the dbo message
// when splitting stopped at a CREATE line, else an empty text. Batches and
// message are in the text's encoding. Exceptions of `batch` pass through.
std::string split(std::string_view text, const std::function<void(std::string_view)>& batch,
                  TextEncoding encoding = TextEncoding::Utf8);

// The number of batches `split` hands on, without putting any together (the
// check-only mode); `message` as `split` returns it.
std::size_t countBatches(std::string_view text, std::string& message,
                         TextEncoding encoding = TextEncoding::Utf8);

}  // namespace dbu::script
