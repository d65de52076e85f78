// The splitter's rules applied line by line, as plainly as they read: each
// line made with its tabs and no-break spaces as spaces, every batch built
// by appending. The fast splitter must hand on exactly what this does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/Text.h"
#include "scripts/ScriptSplitter.h"

namespace reference {

struct Split {
  std::vector<std::string> statements;
  std::string message;
  friend bool operator==(const Split&, const Split&) = default;
};

// UTF-8 text.
inline Split split(std::string_view text) {
  using namespace dbu::script;
  Split out;
  LineCursor lines(text);
  std::string statement, buffer;
  bool inBlockComment = false;
  ScriptLine raw;
  while (lines.next(raw)) {
    std::string_view line = spacesForTabs(raw.text, buffer);
    if (automation::trimSpaces(line).starts_with("--")) line = {};
    if (inBlockComment) {
      if (mbBlockCommentEnds(line)) inBlockComment = false;
      line = {};
    } else {
      if (!mbCheckDBO(line, out.message)) return out;
      if (mbBlockCommentBegins(line)) {
        line = {};
        inBlockComment = true;
      }
    }
    const bool goLine = mbIsGOLine(line);
    if (!goLine && !raw.last) {
      if (!line.empty()) statement.append(line).append("\r\n");
      continue;
    }
    if (!goLine) statement.append(line);
    if (!statement.empty()) out.statements.push_back(std::move(statement));
    statement.clear();
  }
  return out;
}

}  // namespace reference
