// The splitter and the authoring check on any bytes. Aborts, with what went
// wrong, when the splitter crashes or parts from its rules:
// - it hands on what the plain line-by-line reading of the rules gives,
//   in UTF-8 and, converted batch by batch, in Windows-1252;
// - the check-only mode counts what the collecting mode hands on;
// - every statement is made of lines of the input, in their order, and none
//   of them is a GO line;
// and when the authoring check crashes, reports out of line order or
// differently for the same text in its two encodings, or does not stop
// exactly where the splitter stops (with nothing reported after it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Codepage.h"
#include "fuzz/ReferenceSplitter.h"
#include "scripts/ScriptCheck.h"
#include "scripts/ScriptSplitter.h"

namespace {

using dbu::script::TextEncoding;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "splitter fuzz: %s\n", what);
  std::abort();
}

reference::Split collect(std::string_view text, TextEncoding encoding) {
  reference::Split out;
  out.message = dbu::script::split(text, [&](std::string_view s) { out.statements.emplace_back(s); }, encoding);
  return out;
}

// Each statement line is one of the input's lines (tabs and no-break spaces
// as spaces), later than the one before it; none is empty or a GO line.
void checkLinesInOrder(std::string_view text, const std::vector<std::string>& statements) {
  std::vector<std::string> input;
  dbu::script::LineCursor cursor(text);
  dbu::script::ScriptLine line;
  std::string buffer;
  while (cursor.next(line)) input.emplace_back(dbu::script::spacesForTabs(line.text, buffer));
  std::size_t next = 0;
  for (std::size_t s = 0; s < statements.size(); ++s) {
    const std::string_view statement = statements[s];
    if (statement.empty()) fault("an empty statement was handed on");
    for (std::size_t from = 0; from < statement.size();) {
      std::size_t end = statement.find("\r\n", from);
      if (end == std::string_view::npos) {
        // Only the text's last line goes without a break.
        if (s + 1 != statements.size()) fault("a line without break inside the statements");
        end = statement.size();
      }
      const std::string_view part = statement.substr(from, end - from);
      if (part.empty()) fault("an empty line in a statement");
      if (dbu::script::mbIsGOLine(part)) fault("a GO line in a statement");
      while (next < input.size() && input[next] != part) ++next;
      if (next == input.size()) fault("a statement line that is no input line in order");
      ++next;
      from = end + 2;
    }
  }
}

// In line order; a stop, where the splitter stops, is the last and the only
// one of its kind.
void checkFindings(const std::vector<dbu::script::Finding>& findings, const std::string& splitterMessage) {
  for (std::size_t i = 1; i < findings.size(); ++i)
    if (findings[i].line < findings[i - 1].line) fault("findings out of line order");
  std::size_t stops = 0;
  for (const auto& f : findings) {
    stops += f.kind == dbu::script::FindingKind::DboStop;
    if (f.lastLine < f.line || f.occurrences == 0 || f.column == 0) fault("a finding with a bad place or count");
  }
  const bool stopped = !findings.empty() && findings.back().kind == dbu::script::FindingKind::DboStop;
  if (stops > (stopped ? 1u : 0u)) fault("a stop that is not the last finding");
  if (stopped != !splitterMessage.empty()) fault("the authoring check and the splitter part on the stop");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const reference::Split expected = reference::split(text);
  const reference::Split utf8 = collect(text, TextEncoding::Utf8);
  if (!(utf8 == expected)) fault("UTF-8: the statements or the message differ from the rules read line by line");
  std::string message;
  if (dbu::script::countBatches(text, message) != utf8.statements.size() || message != utf8.message)
    fault("UTF-8: counting and collecting disagree");
  checkLinesInOrder(text, utf8.statements);

  // The same bytes as Windows-1252: split as they are, converted afterwards.
  const std::string converted = automation::cp1252ToUtf8(text);
  reference::Split windows = collect(text, TextEncoding::Windows1252);
  if (dbu::script::countBatches(text, message, TextEncoding::Windows1252) != windows.statements.size() ||
      message != windows.message)
    fault("Windows-1252: counting and collecting disagree");
  for (auto& s : windows.statements) s = automation::cp1252ToUtf8(s);
  windows.message = automation::cp1252ToUtf8(windows.message);
  if (!(windows == reference::split(converted)))
    fault("Windows-1252: the converted statements differ from those of the converted text");

  const auto findings = dbu::script::checkScript(text);
  checkFindings(findings, utf8.message);
  if (dbu::script::checkScript(text, TextEncoding::Windows1252) != dbu::script::checkScript(converted))
    fault("the authoring check reports differently for Windows-1252 bytes and their UTF-8 text");
  return 0;
}
