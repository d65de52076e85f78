// Text helpers with the semantics of the Basic string functions the component
// relies on (Trim removes spaces only, UCase of ASCII letters, InStr positions
// counted in characters of UTF-8 text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace automation {

inline constexpr std::string_view kCrLf = "\r\n";

std::string_view trimSpaces(std::string_view text);
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istartsWith(std::string_view text, std::string_view prefix);
// Byte offset of the first case-insensitive (ASCII) occurrence, npos when absent.
std::size_t ifind(std::string_view text, std::string_view needle, std::size_t from = 0);
bool icontains(std::string_view text, std::string_view needle);

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
std::string replaceAllNoCase(std::string_view text, std::string_view from, std::string_view to);

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// Number of characters (code points) of UTF-8 text.
std::size_t utf8CharCount(std::string_view text);

// Case-insensitive ordering and hashing for maps keyed by names.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

}  // namespace automation
