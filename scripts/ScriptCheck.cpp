#include "scripts/ScriptCheck.h"

#include <cstdint>
#include <deque>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scripts/ScriptSplitter.h"

namespace dbu::script {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

constexpr KindInfo kKinds[] = {
    {FindingKind::DboStop, "dbo-stop", Severity::Error,
     "a CREATE PROCEDURE|FUNCTION|VIEW|TRIGGER line without dbo stops the splitter: nothing after it runs"},
    {FindingKind::CommentInString, "comment-in-string", Severity::Error,
     "'/*' inside a string or quoted name starts the splitter's comment lines"},
    {FindingKind::CodeBeforeComment, "code-before-comment", Severity::Error,
     "code before '/*' is dropped with the comment lines"},
    {FindingKind::TextAfterComment, "text-after-comment", Severity::Error,
     "text after '*/' is dropped with the comment lines"},
    {FindingKind::DashedClose, "dashed-close", Severity::Error,
     "a line starting with '--' holds a '*/': the splitter drops it, the comment does not end there"},
    {FindingKind::OpenComment, "open-comment", Severity::Error,
     "the comment lines end while the comment as written stays open: what follows runs as code"},
    {FindingKind::DashedLineInString, "dashed-line-in-string", Severity::Error,
     "a line starting with '--' inside a string is dropped from it"},
    {FindingKind::GoInString, "go-in-string", Severity::Error, "a GO line inside a string splits the batch"},
    {FindingKind::GoInComment, "go-in-comment", Severity::Error,
     "a GO line inside a comment the splitter keeps ends the batch"},
    {FindingKind::GoCount, "go-count", Severity::Error, "GO n runs the batch once, not n times"},
    {FindingKind::MarkerInComment, "marker-in-comment", Severity::Error,
     "'>>VBCRLF<<' inside a '--' comment ends the comment: the rest of the line runs as code"},
    {FindingKind::MarkerGo, "marker-go", Severity::Error,
     "'>>VBCRLF<<' puts GO on a line of its own: the batch ends there"},
    {FindingKind::TabInString, "tab-in-string", Severity::Warning, "a tab inside a string becomes a space"},
    {FindingKind::NbspInString, "nbsp-in-string", Severity::Warning,
     "a no-break space inside a string becomes a space"},
    {FindingKind::EmptyLineInString, "empty-line-in-string", Severity::Warning,
     "an empty line inside a string is dropped: the string loses a line break"},
    {FindingKind::LfInString, "lf-in-string", Severity::Warning,
     "a line feed without carriage return inside a string becomes CR LF"},
    {FindingKind::MarkerInString, "marker-in-string", Severity::Warning,
     "'>>VBCRLF<<' inside a string becomes a line break"},
    {FindingKind::Marker, "marker", Severity::Note, "'>>VBCRLF<<' becomes a line break"},
    {FindingKind::GoZero, "go-zero", Severity::Note, "GO 0 runs the batch once; 0 is no count"},
    {FindingKind::Encoding, "encoding", Severity::Warning,
     "a UTF-8 file read as Windows-1252: every character beyond ASCII changes"},
    {FindingKind::Utf16, "utf-16", Severity::Error,
     "a UTF-16 file without a byte-order mark: read as bytes, no GO line and no comment is found"},
};

// Where a character stands for SQL Server.
enum class Lex : std::uint8_t { Code, LineComment, BlockComment, String, QuotedName, QuotedIdentifier };

bool inText(Lex s) { return s == Lex::String || s == Lex::QuotedName || s == Lex::QuotedIdentifier; }

std::string_view textName(Lex s) {
  return s == Lex::String ? "a string" : s == Lex::QuotedName ? "a [quoted name]" : "a \"quoted identifier\"";
}
std::string_view thisScope(Lex s) {
  return s == Lex::String       ? "this string"
         : s == Lex::QuotedName ? "this quoted name"
         : s == Lex::QuotedIdentifier ? "this quoted identifier"
                                      : "this comment";
}
std::string_view closerName(Lex s) {
  return s == Lex::String ? "closing quote" : s == Lex::QuotedName ? "closing ']'" : "closing '\"'";
}

char closer(Lex s) { return s == Lex::String ? '\'' : s == Lex::QuotedName ? ']' : '"'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool startsWithLower(std::string_view text, std::size_t at, std::string_view lowerWord) {
  if (text.size() - at < lowerWord.size() || at > text.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); ++i)
    if (lower(text[at + i]) != lowerWord[i]) return false;
  return true;
}

// The first byte of `line` at or after `i` that is one of `set`, or its end:
// 16 bytes a step.
template <std::size_t N>
std::size_t findAny(std::string_view line, std::size_t i, const char (&set)[N]) {
  const char* const p = line.data();
  const std::size_t n = line.size();
#if defined(__SSE2__)
  __m128i needles[N];
  for (std::size_t k = 0; k < N; ++k) needles[k] = _mm_set1_epi8(set[k]);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_cmpeq_epi8(v, needles[0]);
    for (std::size_t k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, needles[k]));
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i)
    for (char c : set)
      if (p[i] == c) return i;
  return n;
}

// Findings that may still grow (repeats in one string or comment) or that
// name where their comment lines end wait here; the rest pass straight on,
// always in the order they were found.
class FindingQueue {
 public:
  explicit FindingQueue(const std::function<void(const Finding&)>& sink) : sink_(sink) {}

  void add(Finding f) { push(std::move(f), 0, 0, {}, false); }

  // A finding that stands for every repeat of itself (same kind and
  // variant) within the scope `group`, "this string" etc.; one that
  // `awaitsEnd` gets the end of its comment lines appended.
  void addGrouped(Finding f, std::uint64_t group, int variant, std::string_view scope, bool awaitsEnd) {
    for (Item& item : items_) {
      if (item.open && item.group == group && item.variant == variant && item.finding.kind == f.kind) {
        ++item.finding.occurrences;
        item.finding.lastLine = f.line;
        return;
      }
    }
    push(std::move(f), group, variant, scope, awaitsEnd);
  }

  // The scope ended: its findings are complete. `end` completes those that
  // await it ("line 7", "the end of the script").
  void close(std::uint64_t group, std::string_view end) {
    for (Item& item : items_)
      if (item.open && item.group == group) finish(item, end);
    drain();
  }
  // Every scope but these two (0: none) ended.
  void closeAllBut(std::uint64_t live, std::uint64_t liveRegion) {
    if (items_.empty()) return;
    for (Item& item : items_)
      if (item.open && item.group != live && item.group != liveRegion) finish(item, "");
    drain();
  }
  void closeAll(std::string_view end) {
    for (Item& item : items_)
      if (item.open) finish(item, end);
    drain();
  }
  // Findings of this kind within the scope `group` turned out harmless.
  void discard(std::uint64_t group, FindingKind kind) {
    std::erase_if(items_, [&](const Item& item) {
      return item.open && item.group == group && item.finding.kind == kind;
    });
    drain();
  }

 private:
  // A text's findings wait for long strings and comments only; beyond this
  // many the oldest goes out with what is known of it, so memory stays level.
  static constexpr std::size_t kMostHeld = 256;

  struct Item {
    Finding finding;
    std::uint64_t group;
    int variant;
    std::string_view scope;
    bool awaitsEnd;
    bool open;
  };

  void push(Finding f, std::uint64_t group, int variant, std::string_view scope, bool awaitsEnd) {
    f.lastLine = f.line;
    const bool open = group != 0 || awaitsEnd;
    items_.push_back({std::move(f), group, variant, scope, awaitsEnd, open});
    if (items_.size() > kMostHeld) finish(items_.front(), "the next '*/'");
    drain();
  }

  static void finish(Item& item, std::string_view end) {
    Finding& f = item.finding;
    if (item.awaitsEnd) f.what.append(end);
    if (f.occurrences > 1) {
      f.what.append("; ").append(std::to_string(f.occurrences - 1)).append(" more in ").append(item.scope);
      f.what.append(", the last at line ").append(std::to_string(f.lastLine));
    }
    item.open = false;
  }

  void drain() {
    while (!items_.empty() && !items_.front().open) {
      sink_(items_.front().finding);
      items_.pop_front();
    }
  }

  const std::function<void(const Finding&)>& sink_;
  std::deque<Item> items_;
};

// The splitter's fate for one line.
enum class Fate { Kept, Dropped, Go, OpensComment, ClosesComment, Stop };

class Checker {
 public:
  Checker(std::string_view text, TextEncoding encoding, const std::function<void(const Finding&)>& sink)
      : text_(text), encoding_(encoding), queue_(sink), sink_(sink) {}

  void run();

 private:
  // What a walk over a line records beside SQL Server's state.
  struct Walk {
    std::size_t openAt = kNone;     // the splitter's '/*' on a line opening comment lines
    std::size_t closeFrom = kNone;  // just after the '*/' ending comment lines
    bool detailed = false;          // every character looked at (content is tracked)
    bool kept = false;              // the line runs: changes inside strings are reported
    Lex stateAtOpen = Lex::Code;
    std::size_t firstContent = kNone;
    std::size_t contentFromClose = kNone;
    std::size_t commentClosedAt = kNone;  // just after the '*/' ending the comment open at the start
    std::size_t contentAfterCommentClose = kNone;
    std::size_t textClosedAt = kNone;  // the character closing the text open at the start
  };

  void line(const ScriptLine& raw);
  void walk(std::string_view line, Walk& w);
  void openScope(Lex state, std::size_t at);
  void afterStop(const ScriptLine& raw, Fate fate);
  void resolveMarker(std::string_view line, std::size_t firstNonBlank, Fate fate);
  void endBatch(bool content);

  // The splitter's reading of the raw line; tabs and no-break spaces count
  // as the spaces they become.
  std::size_t nbspAt(std::string_view line, std::size_t p) const {
    if (encoding_ == TextEncoding::Windows1252) return line[p] == '\xA0' ? 1 : 0;
    return line[p] == '\xC2' && p + 1 < line.size() && line[p + 1] == '\xA0' ? 2 : 0;
  }
  std::size_t blankAt(std::string_view line, std::size_t p) const {
    return line[p] == ' ' || line[p] == '\t' ? 1 : nbspAt(line, p);
  }
  std::size_t firstNonBlank(std::string_view line) const {
    std::size_t p = 0;
    while (p < line.size())
      if (const std::size_t n = blankAt(line, p)) p += n;
      else break;
    return p;
  }
  bool isGoLine(std::string_view line, std::size_t f) const;
  bool isUncheckedCreate(std::string_view line, std::size_t f, std::string& quoted) const;

  // 1-based column of byte p of the current line piece, in characters.
  std::size_t column(std::string_view line, std::size_t p);
  Finding at(FindingKind kind, std::size_t lineNumber, std::string_view line, std::size_t p, std::string what) {
    Finding f;
    f.line = lineNumber;
    f.column = column(line, p);
    f.kind = kind;
    f.what = std::move(what);
    return f;
  }

  std::string_view text_;
  TextEncoding encoding_;
  FindingQueue queue_;
  const std::function<void(const Finding&)>& sink_;
  std::uint64_t scopes_ = 0;  // serial of strings, comments and comment lines

  // SQL Server's reading, carried from line to line.
  Lex lex_ = Lex::Code;
  int depth_ = 0;
  std::uint64_t scope_ = 0;         // the open string or comment
  std::size_t scopeLine_ = 0;       // where it began
  std::size_t scopeFrom_ = kNone;   // its position when it began in the current piece
  std::size_t tabScope_ = 0, nbspScope_ = 0;  // reported on the current piece

  // The splitter's reading.
  bool inComment_ = false;  // within comment lines
  std::uint64_t region_ = 0;
  std::size_t regionLine_ = 0;
  // SQL Server's reading where the comment lines began, which the kept text
  // goes on from after them.
  Lex regionLex_ = Lex::Code;
  int regionDepth_ = 0;
  std::size_t regionScopeLine_ = 0;
  bool regionLost_ = false;  // text that is no comment as written was dropped in them
  bool batchContent_ = false;
  std::size_t batchLine_ = 0;  // first kept line of the batch

  // Columns: the current piece of a line begins after `pieceColumn_`
  // characters of its line; `colPos_`/`colChars_` cache the last answer.
  std::size_t lineNumber_ = 0;
  std::size_t pieceColumn_ = 0;
  std::size_t colPos_ = 0, colChars_ = 0;

  // A break marker in code or in a '--' comment: what it does depends on the
  // piece after it.
  std::optional<Finding> marker_;
  Lex markerIn_ = Lex::Code;
  bool markerAfterGo_ = false;  // it ends a GO piece not yet reported
  bool goMarked_ = false;       // the current GO piece was reported by the marker before it

  // After a stop: the stop, and what the splitter would have read after it.
  bool stopped_ = false;
  Finding stop_;
  std::string stopContext_;  // where SQL Server reads the line, when not as code
  std::size_t lostBatches_ = 0;
  std::size_t lostFrom_ = 0, lastLine_ = 0;
};

bool Checker::isGoLine(std::string_view line, std::size_t f) const {
  if (line.size() - f < 2 || lower(line[f]) != 'g' || lower(line[f + 1]) != 'o') return false;
  if (f + 2 == line.size()) return true;
  // GO followed by a letter or underscore is a word such as GOTO.
  return !isAsciiLetter(line[f + 2]) && line[f + 2] != '_';
}

// A line starting "CREATE" and one blank, then PROCEDURE, FUNCTION, VIEW or
// TRIGGER and a blank or the end, without the letters dbo anywhere. An
// indented CREATE, or one followed by two blanks, is not looked at.
bool Checker::isUncheckedCreate(std::string_view line, std::size_t f, std::string& quoted) const {
  if (f != 0 || !startsWithLower(line, 0, "create") || line.size() < 7) return false;
  const std::size_t gap = blankAt(line, 6);
  if (gap == 0) return false;
  std::size_t end = 6 + gap;
  while (end < line.size() && blankAt(line, end) == 0) ++end;
  const std::string_view word = line.substr(6 + gap, end - 6 - gap);
  bool module = false;
  for (std::string_view w : {"procedure", "function", "view", "trigger"})
    module = module || (word.size() == w.size() && startsWithLower(word, 0, w));
  if (!module) return false;
  for (std::size_t i = 0; i + 3 <= line.size(); ++i)
    if (lower(line[i]) == 'd' && lower(line[i + 1]) == 'b' && lower(line[i + 2]) == 'o') return false;
  quoted.assign(line.substr(0, 6)).append(" ").append(word);
  return true;
}

std::size_t Checker::column(std::string_view line, std::size_t p) {
  if (p < colPos_) colPos_ = colChars_ = 0;
  if (encoding_ == TextEncoding::Windows1252) {
    colChars_ = p;
  } else {
    for (std::size_t i = colPos_; i < p && i < line.size(); ++i)
      colChars_ += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  }
  colPos_ = p;
  return pieceColumn_ + colChars_ + 1;
}

void Checker::openScope(Lex state, std::size_t at) {
  lex_ = state;
  scope_ = ++scopes_;
  scopeLine_ = lineNumber_;
  scopeFrom_ = at;
}

// SQL Server's reading of one line piece, from the state the last one left.
void Checker::walk(std::string_view line, Walk& w) {
  const Lex atStart = lex_;
  const std::size_t n = line.size();
  const char nbspLead = encoding_ == TextEncoding::Utf8 ? '\xC2' : '\xA0';
  // Only the bytes that can change the state, or that are reported.
  auto skip = [&](std::size_t i) -> std::size_t {
    switch (lex_) {
      case Lex::Code: return findAny(line, i, {'-', '/', '\'', '[', '"'});
      case Lex::BlockComment: return findAny(line, i, {'*', '/'});
      case Lex::LineComment: return n;
      case Lex::String:
      case Lex::QuotedName:
      case Lex::QuotedIdentifier: {
        const char close = closer(lex_);
        if (!w.kept) return findAny(line, i, {close});
        const char set[] = {close, '\t', nbspLead};
        return findAny(line, i, set);
      }
    }
    return i;
  };
  auto content = [&](std::size_t p) {
    if (w.firstContent == kNone) w.firstContent = p;
    if (p >= w.closeFrom && w.contentFromClose == kNone) w.contentFromClose = p;
    if (w.commentClosedAt != kNone && w.contentAfterCommentClose == kNone) w.contentAfterCommentClose = p;
  };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  for (std::size_t i = 0; i < n;) {
    if (!w.detailed) {
      i = skip(i);
      if (i == n) break;
    }
    if (i == w.openAt) w.stateAtOpen = lex_;
    const char c = line[i];
    const char next = i + 1 < n ? line[i + 1] : '\0';
    switch (lex_) {
      case Lex::Code:
        if (c == '-' && next == '-') {
          lex_ = Lex::LineComment;
          i = n;
          continue;
        }
        if (c == '/' && next == '*') {
          openScope(Lex::BlockComment, i);
          depth_ = 1;
          i += 2;
          continue;
        }
        if (c == '\'') openScope(Lex::String, i);
        else if (c == '[') openScope(Lex::QuotedName, i);
        else if (c == '"') openScope(Lex::QuotedIdentifier, i);
        if (!blank(c)) content(i);
        ++i;
        break;
      case Lex::LineComment: i = n; break;
      case Lex::BlockComment:
        if (c == '/' && next == '*') {
          ++depth_;
          i += 2;
        } else if (c == '*' && next == '/') {
          i += 2;
          if (--depth_ == 0) {
            lex_ = Lex::Code;
            if (atStart == Lex::BlockComment && w.commentClosedAt == kNone) w.commentClosedAt = i;
          }
        } else {
          ++i;
        }
        break;
      case Lex::String:
      case Lex::QuotedName:
      case Lex::QuotedIdentifier: {
        const char close = closer(lex_);
        if (c == close) {
          content(i);
          if (next == close) {  // a doubled closing character stands for itself
            i += 2;
            break;
          }
          if (inText(atStart) && w.textClosedAt == kNone) w.textClosedAt = i;
          lex_ = Lex::Code;
          ++i;
          break;
        }
        if (w.kept) {
          if (c == '\t' && tabScope_ != scope_) {
            tabScope_ = scope_;
            queue_.addGrouped(at(FindingKind::TabInString, lineNumber_, line, i,
                                 std::string("a tab inside ") + std::string(textName(lex_)) + " becomes a space"),
                              scope_, 0, thisScope(lex_), false);
          } else if (const std::size_t nb = nbspAt(line, i); nb && nbspScope_ != scope_) {
            nbspScope_ = scope_;
            queue_.addGrouped(at(FindingKind::NbspInString, lineNumber_, line, i,
                                 std::string("a no-break space inside ") + std::string(textName(lex_)) +
                                     " becomes a space"),
                              scope_, 0, thisScope(lex_), false);
          }
        }
        if (!blank(c)) content(i);
        ++i;
        break;
      }
    }
  }
}

void Checker::endBatch(bool content) {
  if (content) ++lostBatches_;
  batchContent_ = false;
  batchLine_ = 0;
}

// After the stop only the splitter's reading goes on, to count what is lost.
void Checker::afterStop(const ScriptLine& raw, Fate fate) {
  if (fate == Fate::Kept || fate == Fate::Stop) batchContent_ = true;
  if (fate == Fate::Go || raw.last) endBatch(batchContent_);
}

void Checker::line(const ScriptLine& raw) {
  const std::string_view line = raw.text;
  if (raw.number != lineNumber_) {
    lineNumber_ = raw.number;
    pieceColumn_ = 0;
  }
  colPos_ = colChars_ = 0;
  scopeFrom_ = kNone;
  tabScope_ = nbspScope_ = 0;
  if (!raw.last || !line.empty()) lastLine_ = raw.number;

  // The splitter's fate for the line.
  const std::size_t f = firstNonBlank(line);
  const bool dashed = line.size() - f >= 2 && line[f] == '-' && line[f + 1] == '-';
  std::string quoted;
  Fate fate;
  if (inComment_) {
    fate = !dashed && mbBlockCommentEnds(line) ? Fate::ClosesComment : Fate::Dropped;
  } else if (dashed || line.empty()) {
    fate = Fate::Dropped;
  } else if (isUncheckedCreate(line, f, quoted)) {
    fate = Fate::Stop;
  } else if (mbBlockCommentBegins(line)) {
    fate = Fate::OpensComment;
  } else if (isGoLine(line, f)) {
    fate = Fate::Go;
  } else {
    fate = Fate::Kept;
  }
  goMarked_ = false;
  if (marker_) resolveMarker(line, f, fate);

  if (stopped_) {
    if (fate == Fate::OpensComment) inComment_ = true;
    if (fate == Fate::ClosesComment) inComment_ = false;
    afterStop(raw, fate);
    return;
  }

  const Lex atStart = lex_;
  const int depthAtStart = depth_;
  const std::uint64_t scopeAtStart = scope_;
  const std::size_t scopeLineAtStart = scopeLine_;
  Walk w;
  w.kept = fate == Fate::Kept;
  if (fate == Fate::OpensComment) {
    w.openAt = line.find("/*");
    w.detailed = true;
  } else if (fate == Fate::ClosesComment) {
    w.closeFrom = line.find("*/") + 2;
    w.detailed = true;
  } else if (fate == Fate::Dropped && dashed && atStart == Lex::BlockComment) {
    w.detailed = true;
  } else if (fate == Fate::Dropped && inComment_ && atStart != Lex::BlockComment) {
    w.detailed = true;  // whether code as written is dropped
  }
  if (fate != Fate::Stop) walk(line, w);

  switch (fate) {
    case Fate::Stop: {
      stopped_ = true;
      stop_.line = raw.number;
      stop_.column = 1;
      stop_.kind = FindingKind::DboStop;
      stop_.lastLine = raw.number;
      stop_.what = "'" + quoted + "' without dbo stops the splitter";
      if (inText(atStart) || atStart == Lex::BlockComment) {
        stopContext_ = "; as SQL Server reads the script, the line stands inside ";
        stopContext_ += inText(atStart) ? textName(atStart) : std::string_view("a comment");
        stopContext_ += " begun at line " + std::to_string(scopeLineAtStart) + " and is no CREATE statement";
      }
      lostFrom_ = batchLine_ ? batchLine_ : raw.number;
      queue_.closeAll("the next '*/'");
      afterStop(raw, fate);
      return;
    }
    case Fate::Kept:
      batchContent_ = true;
      if (batchLine_ == 0) batchLine_ = raw.number;
      if (raw.endsWithBareLf && inText(lex_))
        queue_.addGrouped(at(FindingKind::LfInString, raw.number, line, line.size(),
                             std::string("a line feed without carriage return inside ") +
                                 std::string(textName(lex_)) + " becomes CR LF"),
                          scope_, 0, thisScope(lex_), false);
      break;
    case Fate::Dropped:
      if (inComment_) {
        if (w.firstContent != kNone) regionLost_ = true;
        if (dashed && mbBlockCommentEnds(line)) {
          queue_.addGrouped(at(FindingKind::DashedClose, raw.number, line, line.find("*/"),
                               "'*/' on a line starting with '--' does not end the comment lines begun at line " +
                                   std::to_string(regionLine_) + ": dropping goes on to "),
                            region_, 0, "these comment lines", true);
        }
      } else if (line.empty()) {
        if (inText(atStart) && !raw.last)
          queue_.addGrouped(at(FindingKind::EmptyLineInString, raw.number, line, 0,
                               std::string("an empty line inside ") + std::string(textName(atStart)) +
                                   " is dropped from it: the line break is lost"),
                            scopeAtStart, 0, thisScope(atStart), false);
      } else if (inText(atStart)) {
        std::string what = std::string("a line starting with '--' inside ") + std::string(textName(atStart)) +
                           " is dropped from it";
        const bool closes = w.textClosedAt != kNone;
        if (closes)
          what += std::string(", and with it the string's ") + std::string(closerName(atStart)) +
                  ": the rest of the batch becomes string text";
        queue_.addGrouped(at(FindingKind::DashedLineInString, raw.number, line, f, std::move(what)), scopeAtStart,
                          closes ? 1 : 0, thisScope(atStart), false);
      } else if (atStart == Lex::BlockComment && w.commentClosedAt != kNone) {
        std::string what = "'*/' on a line starting with '--' ends the comment begun at line " +
                           std::to_string(scopeLineAtStart) +
                           ", but the splitter drops the line: the comment runs on over the lines after it";
        if (w.contentAfterCommentClose != kNone) what += ", and the code after '*/' is lost";
        queue_.add(at(FindingKind::DashedClose, raw.number, line, w.commentClosedAt - 2, std::move(what)));
      }
      break;
    case Fate::Go:
      if (inText(atStart)) {
        queue_.addGrouped(at(FindingKind::GoInString, raw.number, line, f,
                             std::string("a GO line inside ") + std::string(textName(atStart)) +
                                 " ends the batch there: the text is split in two"),
                          scopeAtStart, 0, thisScope(atStart), false);
      } else if (atStart == Lex::BlockComment) {
        queue_.addGrouped(at(FindingKind::GoInComment, raw.number, line, f,
                             "a GO line inside a comment the splitter keeps ends the batch there"),
                          scopeAtStart, 0, thisScope(atStart), false);
      } else if (atStart == Lex::Code) {
        std::size_t p = f + 2;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        std::size_t e = p;
        while (e < line.size() && line[e] >= '0' && line[e] <= '9') ++e;
        std::size_t z = p;
        while (z + 1 < e && line[z] == '0') ++z;
        const std::string_view count = line.substr(z, e - z);
        const std::string written(line.substr(f, e - f));
        if (e > p && count == "0") {
          queue_.add(at(FindingKind::GoZero, raw.number, line, f,
                        "'" + written + "' runs the batch once: 0 is no count for the SQL Server tools"));
        } else if (e > p && count != "1") {
          queue_.add(at(FindingKind::GoCount, raw.number, line, f,
                        "'" + written + "' runs the batch once, not " + std::string(count) + " times"));
        }
      }
      break;
    case Fate::OpensComment:
      inComment_ = true;
      region_ = ++scopes_;
      regionLine_ = raw.number;
      regionLex_ = atStart;
      regionDepth_ = depthAtStart;
      regionScopeLine_ = scopeLineAtStart;
      regionLost_ = false;
      if (inText(w.stateAtOpen)) {
        queue_.addGrouped(at(FindingKind::CommentInString, raw.number, line, w.openAt,
                             std::string("'/*' inside ") + std::string(textName(w.stateAtOpen)) +
                                 " starts a comment: this line and every line up to the next '*/' are "
                                 "dropped, to "),
                          region_, 0, "these comment lines", true);
      } else if (w.firstContent != kNone && w.firstContent < w.openAt) {
        queue_.add(at(FindingKind::CodeBeforeComment, raw.number, line, w.firstContent,
                      "code before '/*' is dropped with the comment lines"));
      }
      break;
    case Fate::ClosesComment:
      inComment_ = false;
      if (w.contentFromClose != kNone)
        queue_.add(at(FindingKind::TextAfterComment, raw.number, line, w.contentFromClose,
                      "text after '*/' is dropped with the comment lines"));
      if (w.firstContent != kNone && w.firstContent + 2 < w.closeFrom) regionLost_ = true;
      // A '*/' on a '--' line that the comment lines ran past lost nothing
      // when all they dropped after it is comment as written.
      if (!regionLost_) queue_.discard(region_, FindingKind::DashedClose);
      if (lex_ == Lex::BlockComment && regionLex_ == Lex::BlockComment && depth_ == regionDepth_) {
        // Comment as written and in the kept text alike.
      } else if (lex_ == Lex::Code && regionLex_ == Lex::BlockComment) {
        const std::size_t p = w.commentClosedAt != kNone ? w.commentClosedAt - 2 : w.closeFrom - 2;
        queue_.add(at(FindingKind::OpenComment, raw.number, line, p,
                      "the comment begun at line " + std::to_string(regionScopeLine_) +
                          " is closed as written, but the splitter keeps its '/*' and drops the '*/': the lines "
                          "after this one, code as written, are comment in the batch"));
      } else if (lex_ == Lex::BlockComment) {
        if (scopeFrom_ != kNone && scopeFrom_ >= w.closeFrom) {
          queue_.add(at(FindingKind::OpenComment, raw.number, line, scopeFrom_,
                        "a comment opened after '*/' is dropped with this line: the lines after it, comment "
                        "as written, are kept as code"));
        } else {
          queue_.add(at(FindingKind::OpenComment, raw.number, line, w.closeFrom - 2,
                        "this '*/' ends the comment lines but closes only a nested comment: as written, the "
                        "comment begun at line " + std::to_string(scopeLine_) +
                            " goes on, yet the lines after this one are kept as code"));
        }
      }
      queue_.close(region_, "line " + std::to_string(raw.number));
      break;
  }

  if (raw.endsWithMarker) {
    const Lex where = lex_;
    if (inText(where)) {
      queue_.addGrouped(at(FindingKind::MarkerInString, raw.number, line, line.size(),
                           std::string("'>>VBCRLF<<' (in any letter case) inside ") + std::string(textName(where)) +
                               " becomes a line break"),
                        scope_, 0, thisScope(where), false);
    } else if (where == Lex::BlockComment) {
      queue_.addGrouped(at(FindingKind::Marker, raw.number, line, line.size(),
                           "'>>VBCRLF<<' (in any letter case) becomes a line break"),
                        scope_, 0, thisScope(where), false);
    } else {
      // Its finding waits for the piece after it.
      marker_ = at(FindingKind::Marker, raw.number, line, line.size(),
                   "'>>VBCRLF<<' (in any letter case) becomes a line break");
      markerIn_ = where;
      markerAfterGo_ = fate == Fate::Go && where == Lex::Code && !goMarked_;
    }
  }
  // As written a '--' comment goes on past a marker, to the line's end.
  if (lex_ == Lex::LineComment && !raw.endsWithMarker) lex_ = Lex::Code;
  // Findings of strings and comments that ended on this piece are complete.
  queue_.closeAllBut(inText(lex_) || lex_ == Lex::BlockComment ? scope_ : 0, inComment_ ? region_ : 0);
  if (fate == Fate::Go || raw.last) {
    batchContent_ = false;
    batchLine_ = 0;
  }
  if (raw.endsWithMarker) {
    // The next piece of the same line begins after this one and the marker.
    std::size_t chars = line.size();
    if (encoding_ == TextEncoding::Utf8) {
      chars = 0;
      for (char c : line) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    pieceColumn_ += chars + 10;
  }
}

// A marker in a '--' comment that leaves code on the piece after it runs
// that code; one in code that leaves GO alone on a piece ends the batch.
void Checker::resolveMarker(std::string_view line, std::size_t firstNonBlank, Fate fate) {
  Finding m = std::move(*marker_);
  marker_.reset();
  if (markerIn_ == Lex::LineComment) {
    if (fate != Fate::Dropped && firstNonBlank < line.size()) {
      m.kind = FindingKind::MarkerInComment;
      m.what = "'>>VBCRLF<<' (in any letter case) inside a '--' comment ends the comment: the rest of the line "
               "runs as code";
    }
  } else if (markerAfterGo_ || fate == Fate::Go) {
    m.kind = FindingKind::MarkerGo;
    m.what = "'>>VBCRLF<<' (in any letter case) puts GO on a line of its own: the batch ends there";
    goMarked_ = fate == Fate::Go;
  }
  queue_.add(std::move(m));
}

void Checker::run() {
  LineCursor cursor(text_);
  ScriptLine raw;
  while (cursor.next(raw)) line(raw);
  if (!stopped_) {
    if (inComment_ && !regionLost_) queue_.discard(region_, FindingKind::DashedClose);
    queue_.closeAll("the end of the script");
    return;
  }
  const std::size_t after = lostBatches_ - 1;
  stop_.what += ": this batch";
  if (after == 1) stop_.what += " and the one after it never run";
  else if (after > 1) stop_.what += " and the " + std::to_string(after) + " after it never run";
  else stop_.what += " never runs";
  stop_.what += lostFrom_ == lastLine_ ? " (line " + std::to_string(lostFrom_) + ")"
                                       : " (lines " + std::to_string(lostFrom_) + " to " +
                                             std::to_string(lastLine_) + ")";
  stop_.what += stopContext_;
  sink_(stop_);
}

}  // namespace

std::string_view severityName(Severity severity) {
  return severity == Severity::Error ? "error" : severity == Severity::Warning ? "warning" : "note";
}

std::span<const KindInfo> findingKinds() { return kKinds; }

const KindInfo& kindInfo(FindingKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::optional<FindingKind> findingKindNamed(std::string_view name) {
  for (const KindInfo& k : kKinds)
    if (k.name == name) return k.kind;
  return std::nullopt;
}

void checkScript(std::string_view text, TextEncoding encoding, const std::function<void(const Finding&)>& sink) {
  Checker(text, encoding, sink).run();
}

std::vector<Finding> checkScript(std::string_view text, TextEncoding encoding) {
  std::vector<Finding> findings;
  checkScript(text, encoding, [&](const Finding& f) { findings.push_back(f); });
  return findings;
}

}  // namespace dbu::script
