#include "suite/ConnectionText.h"

#include <array>

#include "automation/Text.h"

namespace suite {

namespace {

// How a reader takes what ODBC's rules leave to it.
struct Reading {
  bool doubledBraces = true;  // "}}" inside braces stands for '}' (else the first '}' ends the value)
  bool quotes = false;        // "..", '..' enclose a value, the quote doubled inside
  bool lax = false;           // what it cannot read it passes over, up to the next ';'
};

constexpr Reading kOdbc{};
// The readings a driver or a later reader of the text might make instead.
constexpr std::array<Reading, 2> kOtherReadings = {Reading{false, false, true}, Reading{true, true, true}};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::size_t skipSpaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<ConnectionAttribute>> read(std::string_view text, Reading mode, std::string* why) {
  const auto refuse = [&](std::string reason) -> std::optional<std::vector<ConnectionAttribute>> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (text.size() > kMaxConnectionText)
    return refuse("longer than " + std::to_string(kMaxConnectionText) + " bytes");
  std::vector<ConnectionAttribute> attributes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos = skipSpaces(text, pos);
    if (pos >= text.size()) break;
    if (text[pos] == ';') {  // an empty attribute
      ++pos;
      continue;
    }
    const std::size_t eq = text.find_first_of("=;", pos);
    if (mode.lax && (eq == std::string_view::npos || text[eq] == ';' || eq == pos)) {
      pos = std::min(text.find(';', pos), text.size() - 1) + 1;  // past the part it cannot read
      continue;
    }
    // The reasons name places and keys, never values: the text may hold a secret.
    if (eq == std::string_view::npos || text[eq] == ';')
      return refuse("the part at byte " + std::to_string(pos) + " has no '='");
    ConnectionAttribute a;
    a.key = std::string(trimmed(text.substr(pos, eq - pos)));
    if (a.key.empty()) return refuse("a value without a key at byte " + std::to_string(eq));
    const std::size_t v = skipSpaces(text, eq + 1);
    a.valueBegin = v;
    const char open = v < text.size() ? text[v] : '\0';
    if (open == '{' || (mode.quotes && (open == '"' || open == '\''))) {
      const char close = open == '{' ? '}' : open;
      const bool doubled = open != '{' || mode.doubledBraces;
      std::size_t i = v + 1;
      for (;; ++i) {
        if (i >= text.size() && mode.lax) break;
        if (i >= text.size()) return refuse("the value of \"" + a.key + "\" is not closed");
        if (text[i] != close) {
          a.value += text[i];
        } else if (doubled && i + 1 < text.size() && text[i + 1] == close) {
          a.value += close;
          ++i;
        } else {
          break;
        }
      }
      pos = skipSpaces(text, i + 1);
      a.valueEnd = std::min(i + 1, text.size());
      if (pos < text.size() && text[pos] != ';') {
        if (!mode.lax) return refuse("text after the closing " + std::string(1, close) + " of \"" + a.key + "\"");
        // A reader that cannot read on goes on at the next ';'.
        pos = std::min(text.find(';', pos), text.size());
        a.valueEnd = pos;
      }
    } else {
      std::size_t end = text.find(';', v);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view raw = trimmed(text.substr(v, end - v));
      a.value = std::string(raw);
      a.valueEnd = v + raw.size();
      pos = end;
    }
    if (pos < text.size()) ++pos;  // the ';'
    attributes.push_back(std::move(a));
  }
  return attributes;
}

}  // namespace

std::optional<std::vector<ConnectionAttribute>> parseConnectionText(std::string_view text, std::string* why) {
  return read(text, kOdbc, why);
}

bool isSecretConnectionKey(std::string_view key) {
  static constexpr std::array<std::string_view, 5> kMarks = {"password", "pwd", "secret", "token", "key"};
  for (auto mark : kMarks)
    if (automation::icontains(key, mark)) return true;
  return false;
}

bool isFileWritingConnectionKey(std::string_view key) {
  std::string name;
  for (char c : key)
    if (!isSpace(c) && c != '_') name += c;
  name = automation::toLowerAscii(name);
  static constexpr std::array<std::string_view, 12> kKeys = {
      "debugflags", "savefile", "filedsn",   "dmenvattr",   "dmconnattr",   "dmstmtattr",
      "loadext",    "logfile",  "querylogon", "statslogon", "querylogfile", "statslogfile"};
  for (auto k : kKeys)
    if (name == k) return true;
  return name.find("trace") != std::string::npos || name.find("dump") != std::string::npos;
}

void forEachReading(std::string_view text,
                    const std::function<void(const std::vector<ConnectionAttribute>&)>& visit) {
  if (const auto list = read(text, kOdbc, nullptr)) visit(*list);
  for (const Reading& other : kOtherReadings)
    if (const auto list = read(text, other, nullptr)) visit(*list);
}

bool anyReadingHasKey(std::string_view text, const std::function<bool(std::string_view)>& matches) {
  const auto attributes = read(text, kOdbc, nullptr);
  if (!attributes) return true;
  const auto has = [&](const std::vector<ConnectionAttribute>& list) {
    for (const auto& a : list)
      if (matches(a.key)) return true;
    return false;
  };
  if (has(*attributes)) return true;
  for (const Reading& other : kOtherReadings)
    if (const auto list = read(text, other, nullptr); list && has(*list)) return true;
  return false;
}

std::string redactConnectionText(std::string_view text) {
  const auto attributes = read(text, kOdbc, nullptr);
  if (!attributes) return "***";
  std::vector<std::pair<std::size_t, std::size_t>> masked;
  for (const auto& a : *attributes)
    if (isSecretConnectionKey(a.key)) masked.emplace_back(a.valueBegin, a.valueEnd);
  // A secret another reader would find must lie inside what is masked anyway.
  for (const Reading& other : kOtherReadings) {
    const auto list = read(text, other, nullptr);
    if (!list) continue;
    std::size_t j = 0;  // both run from left to right
    for (const auto& a : *list) {
      if (!isSecretConnectionKey(a.key)) continue;
      while (j < masked.size() && masked[j].second < a.valueEnd) ++j;
      if (j == masked.size() || masked[j].first > a.valueBegin) return "***";
    }
  }
  std::string out;
  std::size_t copied = 0;
  for (const auto& [begin, end] : masked) {
    out.append(text.substr(copied, begin - copied)).append("***");
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace suite
