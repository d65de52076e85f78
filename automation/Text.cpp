/*
 * Provides ASCII-only case folding, case-insensitive search and replace, UTF-8 validation,
 * UTF-8/UTF-16 conversion and escaping of text for messages and terminals. Validation rests on
 * utf8SequenceLength. toUtf16, firstInvalidUtf8, quotedForMessage and escapeControls call it at
 * each non-ASCII byte and treat a 0 as one bad byte, then resume at the next byte. The conversions
 * and firstInvalidUtf8 first skip runs of ASCII in 16- or 8-byte blocks and fall back to
 * byte-by-byte work at the first byte of 0x80 or above. Search and replace work on bytes, so every
 * offset they return counts bytes, not characters.
 */
#include "automation/Text.h"
#include "automation/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace automation {

namespace {
// Only A–Z and a–z move, by 32. Bytes of 0x80 and above pass unchanged, so the bytes of UTF-8
// sequences survive case folding.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

// Only ' ' is removed; tabs stay. The result views the caller's text, so it lives only as long as
// that text does. An all-space input gives an empty view.
std::string_view trimSpaces(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

std::string toUpperAscii(std::string_view text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(), upperAscii);
  return s;
}

std::string toLowerAscii(std::string_view text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(), lowerAscii);
  return s;
}

// The size test must come first: three-iterator std::equal reads as many bytes of b as a has.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// The size test keeps substr from returning a shorter prefix that could still compare equal.
bool istartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::size_t ifind(std::string_view text, std::string_view needle, std::size_t from) {
  // An empty needle matches at from, as std::string_view::find does.
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  // Written as a subtraction so that from plus needle.size() cannot overflow.
  if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
  // Candidates are found by their first character in either case with memchr,
  // then compared whole: texts are statements, needles short words. Each
  // case's next occurrence is kept until passed, so the text is scanned once
  // per case however many candidates there are.
  const char lower = lowerAscii(needle[0]), upper = upperAscii(needle[0]);
  const std::size_t last = text.size() - needle.size();  // the last possible start
  const std::string_view rest = needle.substr(1);
  const char* base = text.data();
  // end lies one past the last start where the needle still fits. For a text of 10 bytes and a
  // needle of 3, last is 7 and memchr searches only up to base+8.
  const char* end = base + last + 1;
  const auto next = [&](char c, const char* start) {
    return static_cast<const char*>(std::memchr(start, c, static_cast<std::size_t>(end - start)));
  };
  const char* l = next(lower, base + from);
  // A first character with no case, such as a digit, needs only the one scan.
  const char* u = lower == upper ? nullptr : next(upper, base + from);
  while (l || u) {
    // The earlier pending candidate is tried first, so the first match found is the leftmost one.
    const char* hit = !l ? u : !u ? l : std::min(l, u);
    const auto at = static_cast<std::size_t>(hit - base);
    // Because at is at most last, the substr always spans the full length of rest.
    if (iequals(text.substr(at + 1, rest.size()), rest)) return at;
    // Only the scan that produced this candidate advances. The other keeps its pending position.
    if (hit == l) l = hit + 1 < end ? next(lower, hit + 1) : nullptr;
    if (hit == u) u = hit + 1 < end ? next(upper, hit + 1) : nullptr;
  }
  return std::string_view::npos;
}

bool icontains(std::string_view text, std::string_view needle) {
  return ifind(text, needle) != std::string_view::npos;
}

// Matches are replaced left to right without overlap, and the inserted text is not searched again:
// "aaa" with "aa"→"b" gives "ba". An empty from returns a copy, since find would report an empty
// match at every position.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos)).append(to);
  }
  out.append(text.substr(pos));
  return out;
}

// Works like replaceAll but locates matches with ifind. Each match is replaced whatever its case.
std::string replaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = ifind(text, from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos)).append(to);
  }
  out.append(text.substr(pos));
  return out;
}

// The encoded length follows from the code point's range. U+00E9 gives 0xC0|(0xE9>>6) = C3, then
// 0x80|(0xE9&0x3F) = A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Both conversions write into a buffer sized for the worst case and go eight
// ASCII bytes (four UTF-16 units) a step: statements are mostly ASCII.
void toUtf16(std::string_view text, std::u16string& out) {
  // Every byte gives at most one unit (a four-byte sequence gives two).
  out.resize(text.size());
  char16_t* to = out.data();
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
#ifdef __SSE2__
    // movemask is nonzero when any of the 16 bytes has its top bit set. Otherwise unpacking
    // against zero widens the bytes into 16 UTF-16 units.
    while (i + 16 <= size) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
      to += 16;
      i += 16;
    }
#endif
    std::uint64_t word;
    // memcpy reads the eight bytes without an aligned load. The mask tests the top bit of each
    // byte.
    while (i + 8 <= size && (std::memcpy(&word, from + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      for (int k = 0; k < 8; ++k) to[k] = from[i + k];
      to += 8;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char lead = from[i];
    if (lead < 0x80) {
      *to++ = lead;
      ++i;
      continue;
    }
    // A malformed sequence yields one U+FFFD for its first byte only. Decoding resumes at the byte
    // after it.
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      *to++ = 0xFFFD;
      ++i;
      continue;
    }
    // 0x7F >> length keeps the lead's payload bits (0x1F, 0x0F or 0x07). C3 A9 gives 0xC3&0x1F =
    // 3, then (3<<6)|0x29 = 0xE9.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (from[i + k] & 0x3F);
    // U+1F600 less 0x10000 is 0xF600. The high unit is 0xD800+0x3D = D83D and the low unit is
    // 0xDC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *to++ = static_cast<char16_t>(cp);
    }
    i += length;
  }
  // The buffer was sized for the worst case and is cut to the units actually written.
  out.resize(static_cast<std::size_t>(to - out.data()));
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  toUtf16(text, out);
  return out;
}

void fromUtf16(std::u16string_view text, std::string& out) {
  // A unit gives at most three bytes (a surrogate pair four for two units).
  out.resize(text.size() * 3);
  char* to = out.data();
  const char16_t* from = text.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
#ifdef __SSE2__
    while (i + 16 <= size) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
      // Any unit of 0x80 or more sets a bit outside 0x007F.
      const __m128i above = _mm_or_si128(low, high);
      // Shifting each unit left by 8 moves its bit 7 into a sign bit that movemask sees. The
      // second test requires every unit's high byte to be zero, so together they pass only when
      // all 16 units are below 0x80.
      if (_mm_movemask_epi8(_mm_slli_epi16(above, 8)) != 0 ||
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(above, 8), _mm_setzero_si128())) != 0xFFFF)
        break;
      // packus saturates, but every unit here is below 0x80, so each packs to its own byte.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(low, high));
      to += 16;
      i += 16;
    }
#endif
    std::uint64_t word;
    // Eight bytes hold four units. The mask FF80 per unit passes only when all four are below
    // 0x80.
    while (i + 4 <= size && (std::memcpy(&word, from + i, 8), (word & 0xFF80FF80FF80FF80ULL) == 0)) {
      for (int k = 0; k < 4; ++k) to[k] = static_cast<char>(from[i + k]);
      to += 4;
      i += 4;
    }
    if (i >= size) break;
    char32_t cp = from[i];
    if (cp < 0x80) {
      *to++ = static_cast<char>(cp);
      ++i;
      continue;
    }
    // D83D followed by DE00 gives 0x10000+(0x3D<<10)+0x200 = 0x1F600, and both units are consumed.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < size && from[i + 1] >= 0xDC00 && from[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (from[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    ++i;
    // cp is at least 0x80 here, so a one-byte form cannot occur.
    if (cp < 0x800) {
      *to++ = static_cast<char>(0xC0 | (cp >> 6));
      *to++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *to++ = static_cast<char>(0xE0 | (cp >> 12));
      *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *to++ = static_cast<char>(0xF0 | (cp >> 18));
      *to++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *to++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  fromUtf16(text, out);
  return out;
}

// Counts each byte not of the form 10xxxxxx. Nothing is validated, so each stray lead byte counts
// as one character.
std::size_t utf8CharCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// pos must be below text.size(), since the lead byte is read unchecked.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 would start overlong two-byte forms and are rejected, as are continuation bytes and
  // F5 to FF used as leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  // E0 80 80 fails here, because 0x80 is below the 0xA0 required after E0.
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  return length;
}

std::size_t firstInvalidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Runs of ASCII are the common case: eight bytes a step.
    for (std::uint64_t word; pos + 8 <= text.size(); pos += 8) {
      std::memcpy(&word, text.data() + pos, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    if (pos >= text.size()) break;
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length == 0) return pos;
    pos += length;
  }
  return std::string_view::npos;
}

// Valid multi-byte characters are copied raw. Each bad byte shows as \x and two hex digits; 0xFF
// gives \xFF.
std::string quotedForMessage(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length == 0) {
      out.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
      ++pos;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(pos, length));
    } else if (c == '"' || c == '\\') {
      out.append(1, '\\').append(1, static_cast<char>(c));
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      out.append("\\u00").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
    } else {
      out.append(1, static_cast<char>(c));
    }
    pos += length;
  }
  out += '"';
  return out;
}

// Bytes are lowered and then compared as char. Where char is signed, bytes of 0x80 and above
// therefore sort before ASCII. is_transparent lets maps look up with a string_view without
// building a std::string.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

std::string escapeControls(std::string_view text, bool keepLineBreaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    const std::size_t length = utf8SequenceLength(text, pos);
    if (length == 0) {
      out.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
      ++pos;
      continue;
    }
    // The CR of a CRLF pair is dropped so that the following LF is kept as the line break. A lone
    // CR is escaped.
    if (keepLineBreaks && c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
      ++pos;  // the '\n' follows
      continue;
    }
    // U+0080 to U+009F, the C1 controls (CSI is U+009B), are C2 80 to C2 9F.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0;
    const unsigned code = c1 ? static_cast<unsigned char>(text[pos + 1]) : c;
    if (c1 || (length == 1 && (c < 0x20 || c == 0x7F) && c != '\t' && !(keepLineBreaks && c == '\n')))
      out.append("\\u00").append(1, kHex[code >> 4]).append(1, kHex[code & 0xF]);
    else
      out.append(text.substr(pos, length));
    pos += length;
  }
  return out;
}

}  // namespace automation
