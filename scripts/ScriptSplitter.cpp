#include "scripts/ScriptSplitter.h"

#include <algorithm>
#include <cstring>

#include "automation/Text.h"

namespace dbu::script {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Written by script authors where a line break must survive a one-line editor.
constexpr std::string_view kBreakMarker = ">>VBCRLF<<";

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

const char* findByte(std::string_view text, std::size_t from, char c) {
  if (from >= text.size()) return nullptr;
  return static_cast<const char*>(std::memchr(text.data() + from, c, text.size() - from));
}

}  // namespace

// None of the break forms can overlap or combine with another, so breaks are
// found in the original text and no normalised copy is made.
bool LineCursor::next(ScriptLine& line) {
  if (done_) return false;
  const char* lfAt = findByte(text_, pos_, '\n');
  const std::size_t lf = lfAt ? static_cast<std::size_t>(lfAt - text_.data()) : std::string_view::npos;
  if (!markerKnown_) {
    marker_ = findMarker(pos_);
    markerKnown_ = true;
  }
  line.number = number_;
  line.endsWithMarker = false;
  if (lf == std::string_view::npos && marker_ == std::string_view::npos) {
    line.text = text_.substr(pos_);
    line.last = true;
    done_ = true;
    return true;
  }
  line.last = false;
  if (lf < marker_) {
    const bool crlf = lf > pos_ && text_[lf - 1] == '\r';
    line.text = text_.substr(pos_, lf - pos_ - (crlf ? 1 : 0));
    pos_ = lf + 1;
    ++number_;
  } else {
    line.text = text_.substr(pos_, marker_ - pos_);
    line.endsWithMarker = true;
    pos_ = marker_ + kBreakMarker.size();
    markerKnown_ = false;
  }
  return true;
}

// Searched once per marker, not once per line, so a text without markers is
// scanned for them only once.
std::size_t LineCursor::findMarker(std::size_t from) const {
  for (std::size_t p = text_.find(">>", from); p != std::string_view::npos;
       p = text_.find(">>", p + 1)) {
    if (automation::iequals(text_.substr(p, kBreakMarker.size()), kBreakMarker)) return p;
  }
  return std::string_view::npos;
}

std::string_view spacesForTabs(std::string_view line, std::string& buffer) {
  const char* tab = findByte(line, 0, '\t');
  const char* nbsp = findByte(line, 0, '\xC2');
  if (!tab && !nbsp) return line;
  const char* first = !tab ? nbsp : !nbsp ? tab : std::min(tab, nbsp);
  buffer.assign(line);
  std::size_t out = static_cast<std::size_t>(first - line.data());
  for (std::size_t in = out; in < line.size(); ++in) {
    char c = line[in];
    if (c == '\t') {
      c = ' ';
    } else if (c == '\xC2' && in + 1 < line.size() && line[in + 1] == '\xA0') {
      c = ' ';
      ++in;
    }
    buffer[out++] = c;
  }
  buffer.resize(out);
  return buffer;
}

bool mbIsGOLine(std::string_view line) {
  const std::string_view u = automation::trimSpaces(line);
  if (!automation::istartsWith(u, "GO")) return false;
  if (u.size() == 2) return true;
  // GO followed by a letter or underscore is a word such as GOTO, not a separator.
  return !isAsciiLetter(u[2]) && u[2] != '_';
}

bool mbBlockCommentBegins(std::string_view line) {
  const std::size_t open = line.find("/*");
  if (open == std::string_view::npos) return false;
  const std::size_t lineComment = line.find("--");
  if (lineComment != std::string_view::npos && lineComment < open) return false;
  return line.find("*/", open) == std::string_view::npos;
}

bool mbBlockCommentEnds(std::string_view line) { return line.find("*/") != std::string_view::npos; }

bool mbCheckDBO(std::string_view line, std::string& message) {
  message.clear();
  if (!automation::istartsWith(automation::trimSpaces(line), "CREATE ")) return true;
  // The word after the first space: an indented CREATE or one followed by two
  // spaces yields another word and is deliberately not checked.
  const std::string_view rest = line.substr(line.find(' ') + 1);
  const std::string_view word = rest.substr(0, rest.find(' '));
  if (!automation::iequals(word, "PROCEDURE") && !automation::iequals(word, "FUNCTION") &&
      !automation::iequals(word, "VIEW") && !automation::iequals(word, "TRIGGER")) {
    return true;
  }
  if (automation::icontains(line, "DBO")) return true;
  message.reserve(line.size() + 40);
  message.append("In der Zeile ").append(kCrLf).append(line).append(kCrLf);
  message.append("fehlt die DBO-Angabe!").append(kCrLf);
  return false;
}

std::string split(std::string_view text, const std::function<void(std::string_view)>& batch) {
  LineCursor lines(text);
  std::string statement;
  std::string lineBuffer;
  std::string message;
  bool inBlockComment = false;
  ScriptLine raw;
  while (lines.next(raw)) {
    std::string_view line = spacesForTabs(raw.text, lineBuffer);
    if (automation::trimSpaces(line).starts_with("--")) line = {};

    if (inBlockComment) {
      // Tested after a line comment was emptied: "-- */" does not close.
      if (mbBlockCommentEnds(line)) inBlockComment = false;
      line = {};
    } else {
      if (!mbCheckDBO(line, message)) return message;
      if (mbBlockCommentBegins(line)) {
        line = {};
        inBlockComment = true;
      }
    }

    const bool goLine = mbIsGOLine(line);
    if (!goLine && !raw.last) {
      if (!line.empty()) statement.append(line).append(kCrLf);
      continue;
    }
    if (!goLine) statement.append(line);
    if (!statement.empty()) {
      batch(statement);
      // Keeps its capacity for the next batch.
      statement.clear();
    }
  }
  return {};
}

}  // namespace dbu::script
