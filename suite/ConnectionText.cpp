#include "suite/ConnectionText.h"

#include <array>

#include "automation/Text.h"

namespace suite {

namespace {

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

// Reads a value enclosed by open/close starting at pos (on the opening
// character); a doubled closing character stands for itself. Returns the
// position after the closing character, or npos when it never closes.
std::size_t enclosed(std::string_view text, std::size_t pos, char close, std::string& value) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] != close) {
      value += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == close) {
      value += close;
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::vector<ConnectionAttribute>> parseConnectionText(std::string_view text) {
  std::vector<ConnectionAttribute> attributes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos = skipSpaces(text, pos);
    if (pos >= text.size()) break;
    if (text[pos] == ';') {  // an empty attribute
      ++pos;
      continue;
    }
    // The key runs to the first '=' that is not doubled.
    std::string key;
    std::size_t eq = pos;
    for (;; ++eq) {
      if (eq >= text.size() || text[eq] == ';') return std::nullopt;
      if (text[eq] != '=') {
        key += text[eq];
        continue;
      }
      if (eq + 1 < text.size() && text[eq + 1] == '=') {
        key += '=';
        ++eq;
        continue;
      }
      break;
    }
    ConnectionAttribute a;
    a.key = std::string(trimmed(key));
    std::size_t v = skipSpaces(text, eq + 1);
    a.valueBegin = v;
    if (v < text.size() && (text[v] == '{' || text[v] == '"' || text[v] == '\'')) {
      const char close = text[v] == '{' ? '}' : text[v];
      const std::size_t after = enclosed(text, v, close, a.value);
      if (after == std::string_view::npos) return std::nullopt;
      a.valueEnd = after;
      pos = skipSpaces(text, after);
      if (pos < text.size() && text[pos] != ';') return std::nullopt;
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

bool isSecretConnectionKey(std::string_view key) {
  static constexpr std::array<std::string_view, 5> kMarks = {"password", "pwd", "secret", "token",
                                                             "key"};
  for (auto mark : kMarks)
    if (automation::icontains(key, mark)) return true;
  return false;
}

std::string redactConnectionText(std::string_view text) {
  const auto attributes = parseConnectionText(text);
  if (!attributes) return "***";
  std::string out;
  std::size_t copied = 0;
  for (const auto& a : *attributes) {
    if (!isSecretConnectionKey(a.key)) continue;
    out.append(text.substr(copied, a.valueBegin - copied)).append("***");
    copied = a.valueEnd;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace suite
