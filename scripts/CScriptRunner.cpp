#include "scripts/CScriptRunner.h"

#include <algorithm>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "errors/KernErrorHandling.h"

namespace dbu {

using automation::ComError;
using automation::kCrLf;

namespace {

// Written by script authors where a line break must survive a one-line editor.
constexpr std::string_view kBreakMarker = ">>VBCRLF<<";
// DB_E_NOCOMMAND: the batch held no command text; the batch counts as done.
constexpr std::int32_t kNoCommandText = -2147217908;

// Walks the lines of a script as they would be after normalising every CR LF,
// lone LF and break marker to CR LF and splitting at CR LF. None of the break
// forms can overlap or combine with another, so the breaks are found in the
// original text and each line is a view into it: no normalised copy is made.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text), done_(text.empty()) {}

  // The next line; false when none is left. An empty text has no line; a text
  // ending in a break has an empty last line.
  bool next(std::string_view& line, bool& last) {
    if (done_) return false;
    const std::size_t lf = text_.find('\n', pos_);
    if (!markerKnown_) {
      marker_ = findMarker(pos_);
      markerKnown_ = true;
    }
    if (lf == std::string_view::npos && marker_ == std::string_view::npos) {
      line = text_.substr(pos_);
      last = true;
      done_ = true;
      return true;
    }
    last = false;
    if (lf < marker_) {
      const bool crlf = lf > pos_ && text_[lf - 1] == '\r';
      line = text_.substr(pos_, lf - pos_ - (crlf ? 1 : 0));
      pos_ = lf + 1;
    } else {
      line = text_.substr(pos_, marker_ - pos_);
      pos_ = marker_ + kBreakMarker.size();
      markerKnown_ = false;
    }
    return true;
  }

 private:
  // Searched once per marker, not once per line, so a text without markers is
  // scanned for them only once.
  std::size_t findMarker(std::size_t from) const {
    for (std::size_t p = text_.find(">>", from); p != std::string_view::npos;
         p = text_.find(">>", p + 1)) {
      if (automation::iequals(text_.substr(p, kBreakMarker.size()), kBreakMarker)) return p;
    }
    return std::string_view::npos;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_;
  bool markerKnown_ = false;
  std::size_t marker_ = std::string_view::npos;
};

bool isNbspAt(std::string_view text, std::size_t i) {
  return text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
}

// The line with each tab and each no-break space (U+00A0) as one space. Copies
// into buffer only when the line may hold one of them, then compacts in place.
std::string_view spacesForTabs(std::string_view line, std::string& buffer) {
  const auto first = std::find_if(line.begin(), line.end(),
                                  [](char c) { return c == '\t' || c == '\xC2'; });
  if (first == line.end()) return line;
  buffer.assign(line);
  std::size_t out = static_cast<std::size_t>(first - line.begin());
  for (std::size_t in = out; in < line.size(); ++in) {
    char c = line[in];
    if (c == '\t') {
      c = ' ';
    } else if (isNbspAt(line, in)) {
      c = ' ';
      ++in;
    }
    buffer[out++] = c;
  }
  buffer.resize(out);
  return buffer;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool CScriptRunner::gbStart(std::string_view sContent, bool bNurPruefen, std::string& sOutErrMsg) {
  try {
    if (pbSaveStatementsInCollection_ && !poStatementsCollection_) poStatementsCollection_.emplace();

    LineCursor lines(sContent);
    std::string statement;
    std::string lineBuffer;
    std::string message;
    bool inBlockComment = false;
    std::string_view rawLine;
    bool last = false;
    while (lines.next(rawLine, last)) {
      std::string_view line = spacesForTabs(rawLine, lineBuffer);
      if (automation::trimSpaces(line).starts_with("--")) line = {};

      if (inBlockComment) {
        // Tested after a line comment was emptied: "-- */" does not close.
        if (mbBlockCommentEnds(line)) inBlockComment = false;
        line = {};
      } else {
        if (!mbCheckDBO(line, message)) {
          sOutErrMsg = message;
          return false;
        }
        if (mbBlockCommentBegins(line)) {
          line = {};
          inBlockComment = true;
        }
      }

      const bool goLine = mbIsGOLine(line);
      if (!goLine && !last) {
        if (!line.empty()) statement.append(line).append(kCrLf);
        continue;
      }
      if (!goLine) statement.append(line);
      if (!statement.empty()) {
        if (!bNurPruefen) mExecute(statement);
        if (pbSaveStatementsInCollection_) poStatementsCollection_->push_back(statement);
        // Keeps its capacity for the next batch; the list holds exact-size copies.
        statement.clear();
      }
    }
    return true;
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "gbStart", "CScriptRunner", true, "");
    return false;  // not reached: Kern_gHandleError raises when asked to
  }
}

bool CScriptRunner::gbStartSingleScriptFromCollection(std::int32_t lStatementNumber,
                                                       std::string& sOutErrMsg) {
  sOutErrMsg.clear();
  bool statistics = false;
  const std::string* statement = nullptr;
  try {
    if (!poStatementsCollection_) return false;
    const std::vector<std::string>& list = *poStatementsCollection_;
    if (static_cast<std::int64_t>(list.size()) < lStatementNumber) return false;
    if (lStatementNumber < 1) throw ComError::standard(automation::errnum::kSubscriptOutOfRange);
    statement = &list[static_cast<std::size_t>(lStatementNumber) - 1];
    statistics = automation::icontains(*statement, "UPDATE STATISTICS");
    mExecute(*statement);
    return true;
  } catch (...) {
    const ComError error = ComError::fromCurrentException();
    if (error.number() == kNoCommandText) return true;
    sOutErrMsg = "Fehler: " + error.description() + "; Fehlernummer: " +
                 std::to_string(error.number());
    if (!statistics) return false;
    // Statistics may fail on a busy or odd table without harming the update.
    sOutErrMsg.append("; Statement: ").append(automation::trimSpaces(*statement));
    return true;
  }
}

bool CScriptRunner::mbIsGOLine(std::string_view line) {
  const std::string_view u = automation::trimSpaces(line);
  if (!automation::istartsWith(u, "GO")) return false;
  if (u.size() == 2) return true;
  // GO followed by a letter or underscore is a word such as GOTO, not a separator.
  return !isAsciiLetter(u[2]) && u[2] != '_';
}

bool CScriptRunner::mbBlockCommentBegins(std::string_view line) {
  const std::size_t open = line.find("/*");
  if (open == std::string_view::npos) return false;
  const std::size_t lineComment = line.find("--");
  if (lineComment != std::string_view::npos && lineComment < open) return false;
  return line.find("*/", open) == std::string_view::npos;
}

bool CScriptRunner::mbBlockCommentEnds(std::string_view line) {
  return line.find("*/") != std::string_view::npos;
}

bool CScriptRunner::mbCheckDBO(std::string_view line, std::string& message) {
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

void CScriptRunner::mExecute(const std::string& statement) {
  if (!poDBU_) throw ComError::standard(automation::errnum::kObjectNotSet);
  poDBU_->Execute(statement);
}

}  // namespace dbu
