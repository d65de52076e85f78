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

// UTF-8 to UTF-16 and back, for peers that speak UTF-16 (ODBC's wide calls,
// SQL Server's wire protocol). Bytes that are no UTF-8 become U+FFFD, as does
// a lone surrogate going the other way.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// Number of characters (code points) of UTF-8 text.
std::size_t utf8CharCount(std::string_view text);

// Length of the well-formed UTF-8 sequence at pos (1 to 4), 0 when the bytes
// there are none: no stray continuation byte, no overlong form, no surrogate,
// nothing above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);
// Byte offset of the first byte that is not well-formed UTF-8, npos when none.
std::size_t firstInvalidUtf8(std::string_view text);

// A text for an error message: in double quotes, with '"', '\\' and control
// characters escaped (\n, \u0000) and bytes that are no UTF-8 as \xFF, so a
// message never carries raw input that could cut or garble it.
std::string quotedForMessage(std::string_view text);

// Text from outside (a server's message, a scenario, a summary file) as it
// may reach a terminal or a log: every control character but the tab, C0,
// DEL and C1 (U+0080 to U+009F), shown escaped as \u001B, and bytes that are
// no UTF-8 as \xFF, so that no escape sequence in it acts on the terminal.
// With keepLineBreaks, "\n" and "\r\n" stay as line breaks ("\n").
std::string escapeControls(std::string_view text, bool keepLineBreaks = false);

// Case-insensitive ordering and hashing for maps keyed by names.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

}  // namespace automation
