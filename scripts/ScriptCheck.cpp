#include "scripts/ScriptCheck.h"

#include <cstdint>
#include <optional>

#include "automation/Text.h"
#include "scripts/ScriptSplitter.h"

namespace dbu::script {

namespace {

// Where a character stands for SQL Server.
enum class Lex : std::uint8_t { Code, LineComment, BlockComment, String, QuotedName, QuotedIdentifier };

bool inText(Lex s) { return s == Lex::String || s == Lex::QuotedName || s == Lex::QuotedIdentifier; }
bool inComment(Lex s) { return s == Lex::LineComment || s == Lex::BlockComment; }

// SQL Server's reading of the script, carried from line to line.
class Lexer {
 public:
  Lex state() const { return state_; }
  int depth() const { return depth_; }

  // Reads one line; states[i] is the state in which character i stands
  // (the opening and closing characters of a string or comment belong to it).
  void line(std::string_view text, std::vector<Lex>& states) {
    states.assign(text.size(), Lex::Code);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      switch (state_) {
        case Lex::Code:
          if (c == '-' && next == '-') {
            state_ = Lex::LineComment;
          } else if (c == '/' && next == '*') {
            state_ = Lex::BlockComment;
            depth_ = 1;
            states[i] = states[i + 1] = Lex::BlockComment;
            ++i;
            continue;
          } else if (c == '\'') {
            state_ = Lex::String;
          } else if (c == '[') {
            state_ = Lex::QuotedName;
          } else if (c == '"') {
            state_ = Lex::QuotedIdentifier;
          }
          states[i] = state_;
          break;
        case Lex::LineComment: states[i] = state_; break;
        case Lex::BlockComment:
          states[i] = state_;
          if (c == '/' && next == '*') {
            ++depth_;
            states[++i] = state_;
          } else if (c == '*' && next == '/') {
            states[++i] = state_;
            if (--depth_ == 0) state_ = Lex::Code;
          }
          break;
        case Lex::String:
        case Lex::QuotedName:
        case Lex::QuotedIdentifier: {
          states[i] = state_;
          const char close = state_ == Lex::String ? '\'' : state_ == Lex::QuotedName ? ']' : '"';
          if (c != close) break;
          if (next == close) {
            states[++i] = state_;  // a doubled closing character stands for itself
          } else {
            state_ = Lex::Code;
          }
          break;
        }
      }
    }
    if (state_ == Lex::LineComment) state_ = Lex::Code;
  }

 private:
  Lex state_ = Lex::Code;
  int depth_ = 0;
};

std::string textName(Lex s) {
  return s == Lex::String ? "a string" : s == Lex::QuotedName ? "a [quoted name]" : "a \"quoted identifier\"";
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Text that is neither blank nor a comment in [from, to).
bool hasContent(std::string_view line, const std::vector<Lex>& states, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < line.size(); ++i)
    if (!blank(line[i]) && !inComment(states[i])) return true;
  return false;
}

bool isNbspAt(std::string_view line, std::size_t i, TextEncoding encoding) {
  if (encoding == TextEncoding::Windows1252) return line[i] == '\xA0';
  return line[i] == '\xC2' && i + 1 < line.size() && line[i + 1] == '\xA0';
}

// The count after GO, when the line has one ("GO 3", "go 10").
std::optional<std::string> goCount(std::string_view line) {
  std::string_view rest = automation::trimSpaces(line).substr(2);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  return std::string(rest.substr(0, digits));
}

}  // namespace

std::vector<Finding> checkScript(std::string_view text, TextEncoding encoding) {
  std::vector<Finding> findings;
  auto report = [&](std::size_t line, std::string what) { findings.push_back({line, std::move(what)}); };

  Lexer lexer;
  std::vector<Lex> states;
  std::string buffer;
  // The splitter's comment region: where it opened, and whether its closing
  // line has been passed over because it starts with "--".
  bool inRegion = false;
  std::size_t regionStart = 0;
  // Findings that name the line where the region ends, once it is known.
  std::vector<std::size_t> awaitingEnd;

  LineCursor cursor(text);
  ScriptLine raw;
  while (cursor.next(raw)) {
    const std::string_view line = raw.text;
    const Lex atStart = lexer.state();
    lexer.line(line, states);

    if (raw.endsWithMarker)
      report(raw.number, "'>>VBCRLF<<' (in any letter case) becomes a line break");

    // Tabs and no-break spaces change the text of strings and quoted names.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (!inText(states[i])) continue;
      if (line[i] == '\t') {
        report(raw.number, "a tab inside " + textName(states[i]) + " becomes a space");
        break;
      }
      if (isNbspAt(line, i, encoding)) {
        report(raw.number, "a no-break space inside " + textName(states[i]) + " becomes a space");
        break;
      }
    }

    const std::string_view seen = spacesForTabs(line, buffer, encoding);
    const bool dashLine = automation::trimSpaces(seen).starts_with("--");

    if (inRegion) {
      const bool ends = !dashLine && mbBlockCommentEnds(seen);
      if (dashLine && mbBlockCommentEnds(seen)) {
        report(raw.number, "'*/' on a line starting with '--' does not close the comment opened at line " +
                               std::to_string(regionStart) + ": dropping goes on to ");
        awaitingEnd.push_back(findings.size() - 1);
      }
      if (!ends) continue;
      inRegion = false;
      for (std::size_t f : awaitingEnd) findings[f].what += "line " + std::to_string(raw.number);
      awaitingEnd.clear();
      // Tabs and no-break spaces never form or break "/*" or "*/": positions
      // in the line as written serve.
      const std::size_t close = line.find("*/") + 2;
      if (hasContent(line, states, close, line.size()))
        report(raw.number, "text after '*/' is dropped with the comment lines");
      if (lexer.state() == Lex::BlockComment)
        report(raw.number, "a nested comment is still open: this '*/' ends the comment opened at line " +
                               std::to_string(regionStart) + ", the lines after it are kept as code");
      continue;
    }

    if (inText(atStart)) {
      if (line.empty()) {
        report(raw.number, "an empty line inside " + textName(atStart) + " is dropped from it");
        continue;
      }
      if (dashLine) {
        report(raw.number, "a line starting with '--' inside " + textName(atStart) + " is dropped from it");
        continue;
      }
    }
    if (dashLine) continue;

    if (mbBlockCommentBegins(seen)) {
      const std::size_t open = line.find("/*");
      inRegion = true;
      regionStart = raw.number;
      if (open < states.size() && inText(states[open])) {
        report(raw.number, "'/*' inside " + textName(states[open]) +
                               " starts a comment: this line and every line up to the next '*/' are "
                               "dropped, to ");
        awaitingEnd.push_back(findings.size() - 1);
      } else if (hasContent(line, states, 0, open)) {
        report(raw.number, "code before '/*' is dropped with the comment lines");
      }
      continue;
    }

    if (mbIsGOLine(seen)) {
      if (inText(atStart)) {
        report(raw.number, "a GO line inside " + textName(atStart) + " splits it into two batches");
      } else if (atStart == Lex::BlockComment) {
        report(raw.number, "a GO line inside a comment ends the batch there");
      } else if (auto count = goCount(seen)) {
        report(raw.number, "'GO " + *count + "' runs the batch once: the count is ignored");
      }
    }
  }
  for (std::size_t f : awaitingEnd) findings[f].what += "the end of the script";
  return findings;
}

}  // namespace dbu::script
