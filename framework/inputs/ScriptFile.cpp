/*
 * Turns a script file's bytes into UTF-8 text and reports bad input as a FileError carrying a byte
 * offset. A UTF-16 byte-order mark leads to full conversion, and a UTF-8 mark forces UTF-8.
 * Without a mark, the caller's encoding applies. UTF-8 is validated with a fast ASCII skip, and
 * invalid UTF-8 that looks like UTF-16 gets a more telling message. Windows-1252 bytes are
 * converted to UTF-8 last, in scriptText.
 */
#include "framework/inputs/ScriptFile.h"

#include <algorithm>
#include <cstdint>

#include "automation/Codepage.h"
#include "automation/Text.h"
#include "framework/inputs/FileIO.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace framework {

namespace {

[[noreturn]] void unreadable(const std::string& name, const std::string& what, std::size_t offset) {
  throw FileError(name + ": " + what + " at byte offset " + std::to_string(offset));
}

std::string fromUtf16(std::string_view bytes, bool bigEndian, const std::string& name) {
  constexpr std::size_t kMark = 2;
  // After the two-byte mark, an even count is required. A 7-byte file leaves 5 bytes and fails at
  // offset 6, its last byte.
  if ((bytes.size() - kMark) % 2 != 0) unreadable(name, "UTF-16 text ends in half a character", bytes.size() - 1);
  auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = kMark; at < bytes.size(); at += 2) {
    char32_t cp = unit(at);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs both bytes of a following unit in the low range DC00–DFFF. A lone
      // low surrogate fails in the branch below.
      if (at + 3 >= bytes.size() || unit(at + 2) < 0xDC00 || unit(at + 2) > 0xDFFF)
        unreadable(name, "unpaired UTF-16 surrogate", at);
      // For example, D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      unreadable(name, "unpaired UTF-16 surrogate", at);
    }
    automation::appendUtf8(text, cp);
  }
  return text;
}

// The first byte of [from, end) above ASCII, or end.
std::size_t firstHigh(std::string_view bytes, std::size_t from) {
  std::size_t p = from;
#if defined(__SSE2__)
  // Each 16-byte block's top bits form a mask, and the lowest set bit locates the first high byte.
  // If only byte 5 is high, the mask is 0x20 and the result is p + 5. A short tail goes byte by
  // byte.
  for (; p + 16 <= bytes.size(); p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + p));
    if (const int high = _mm_movemask_epi8(v)) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (p < bytes.size() && static_cast<unsigned char>(bytes[p]) < 0x80) ++p;
  return p;
}

}  // namespace

std::size_t firstInvalidUtf8(std::string_view bytes) {
  for (std::size_t p = firstHigh(bytes, 0); p < bytes.size(); p = firstHigh(bytes, p)) {
    // Two-byte sequences (the umlauts, the no-break space) are the common
    // case; the rest goes by the one rule.
    const auto lead = static_cast<unsigned char>(bytes[p]);
    // The range C2–DF with one continuation byte excludes the overlong leads C0 and C1.
    if (lead >= 0xC2 && lead <= 0xDF && p + 1 < bytes.size() &&
        (static_cast<unsigned char>(bytes[p + 1]) & 0xC0) == 0x80) {
      p += 2;
      continue;
    }
    const std::size_t length = automation::utf8SequenceLength(bytes, p);
    // A length of 0 from utf8SequenceLength counts as invalid at p.
    if (length == 0) return p;
    p += length;
  }
  return std::string_view::npos;
}

std::size_t likelyUtf8(std::string_view bytes) {
  const std::size_t high = firstHigh(bytes, 0);
  // Pure ASCII and invalid UTF-8 both yield npos. The ASCII prefix needs no check, so validation
  // starts at the first high byte.
  if (high == bytes.size() || firstInvalidUtf8(bytes.substr(high)) != std::string_view::npos)
    return std::string_view::npos;
  return high;
}

Utf16Look likelyUtf16(std::string_view bytes) {
  // Only the first 64 KiB is sampled. "A\0B\0" gives 2 units, both with the NUL second, so it
  // reads as little endian. Half the units must agree.
  const std::size_t units = std::min<std::size_t>(bytes.size(), 64 * 1024) / 2;
  std::size_t nulOdd = 0, nulEven = 0;
  for (std::size_t i = 0; i < units; ++i) {
    const bool first = bytes[2 * i] == '\0', second = bytes[2 * i + 1] == '\0';
    nulOdd += second && !first;
    nulEven += first && !second;
  }
  if (units == 0) return Utf16Look::No;
  if (nulOdd * 2 >= units) return Utf16Look::LittleEndian;
  if (nulEven * 2 >= units) return Utf16Look::BigEndian;
  return Utf16Look::No;
}

std::optional<ScriptEncoding> scriptEncodingNamed(std::string_view name) {
  if (automation::iequals(name, "utf-8") || automation::iequals(name, "utf8")) return ScriptEncoding::Utf8;
  if (automation::iequals(name, "windows-1252") || automation::iequals(name, "cp1252"))
    return ScriptEncoding::Windows1252;
  return std::nullopt;
}

ScriptBytes scriptBytes(std::string_view bytes, ScriptEncoding encoding, const std::string& name) {
  ScriptBytes out;
  // Both UTF-16 marks are converted regardless of the requested encoding. A first byte of FE means
  // big endian.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    out.converted = fromUtf16(bytes, bytes[0] == '\xFE', name);
    out.isConverted = true;
    return out;
  }
  std::size_t skipped = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = ScriptEncoding::Utf8;
    skipped = 3;
  }
  out.encoding = encoding;
  out.bytes = bytes.substr(skipped);
  if (encoding == ScriptEncoding::Utf8) {
    if (const std::size_t bad = firstInvalidUtf8(out.bytes); bad != std::string_view::npos) {
      // When a UTF-8 mark was present, no UTF-16 guess is made. The reported offset adds the
      // skipped mark, so it counts from the file's start.
      const Utf16Look look = skipped ? Utf16Look::No : likelyUtf16(out.bytes);
      unreadable(name,
                 look == Utf16Look::No ? "invalid UTF-8"
                 : look == Utf16Look::LittleEndian
                     ? "the file looks like UTF-16 (little endian) without a byte-order mark: invalid UTF-8"
                     : "the file looks like UTF-16 (big endian) without a byte-order mark: invalid UTF-8",
                 bad + skipped);
    }
  }
  return out;
}

std::string scriptText(std::string_view bytes, ScriptEncoding encoding, const std::string& name) {
  const ScriptBytes script = scriptBytes(bytes, encoding, name);
  // Windows-1252 bytes are converted to UTF-8, and any other result is returned as its own text.
  if (script.encoding == ScriptEncoding::Windows1252) return automation::cp1252ToUtf8(script.text());
  return std::string(script.text());
}

}  // namespace framework
