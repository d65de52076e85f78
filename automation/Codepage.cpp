/*
 * Converts between code page 1252 and UTF-8. ASCII runs are copied unchanged. Bytes 0x80-0x9F go
 * through a 32-entry table and the other bytes to the equal code point. Encoding back reverses
 * this, searching the table for code points outside 0x00-0x7F and 0xA0-0xFF.
 */
#include "automation/Codepage.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "automation/ComError.h"
#include "automation/Text.h"

namespace automation {

namespace {

constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t decode(unsigned char byte) {
  return (byte >= 0x80 && byte <= 0x9F) ? kHighControls[byte - 0x80] : byte;
}


[[noreturn]] void badCharacter() { throw ComError::standard(errnum::kInvalidProcedureCall); }

// Offset of the first byte at or after `from` with the high bit set, eight
// bytes at a time: scripts are mostly ASCII.
std::size_t nextHighByte(std::string_view bytes, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    // Tests the high bit of eight bytes at once; memcpy reads them from any alignment, and the
    // byte loop below finds the exact offset and handles a tail shorter than eight.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::string cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  std::size_t high = nextHighByte(bytes, 0);
  if (high == bytes.size()) return std::string(bytes);  // ASCII: the text as it is
  out.reserve(bytes.size() + bytes.size() / 16);
  // run starts the next ASCII run and high ends it. For "a", 0xE9, "b": high is 1, "a" is copied,
  // 0xE9 becomes C3 A9, run becomes 2, high becomes 3, "b" is copied and the loop ends.
  for (std::size_t run = 0; run < bytes.size(); high = nextHighByte(bytes, run)) {
    out.append(bytes.substr(run, high - run));
    if (high == bytes.size()) break;
    appendUtf8(out, decode(static_cast<unsigned char>(bytes[high])));
    run = high + 1;
  }
  return out;
}



std::string utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t cp;
    std::size_t len;
    // The lead byte gives the sequence length and its payload bits; any other lead byte raises 5.
    if (b < 0x80) { cp = b; len = 1; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
    else badCharacter();
    if (i + len > text.size()) badCharacter();
    for (std::size_t k = 1; k < len; ++k) {
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) badCharacter();
      // For C3 A9: 0x03 shifted left by six, or-ed with 0x29, gives 0xE9, which is written below
      // as the single byte 0xE9.
      cp = (cp << 6) | (cont & 0x3F);
    }
    i += len;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    // Index k of the table stands for byte 0x80 + k; a code point absent from the table raises 5.
    bool found = false;
    for (std::size_t k = 0; k < kHighControls.size(); ++k)
      if (kHighControls[k] == cp) {
        out += static_cast<char>(0x80 + k);
        found = true;
        break;
      }
    if (!found) badCharacter();
  }
  return out;
}

}  // namespace automation
