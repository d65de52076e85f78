#include "areas/frame/CaseFold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "automation/Text.h"

namespace dbu {

namespace {

struct FoldRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;  // every stride-th code point from first to last folds
  std::int32_t delta;   // to itself plus delta
};

constexpr FoldRun kRuns[] = {
#include "areas/frame/CaseFoldTable.inc"
};

// The code point starting at text[i] and its length in bytes; 0 bytes when
// no valid UTF-8 sequence starts there.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;  // below it the sequence is overlong
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return length;
}

}  // namespace

char32_t foldCase(char32_t cp) {
  // The last run starting at or before cp; runs do not overlap.
  const auto after = std::upper_bound(std::begin(kRuns), std::end(kRuns), cp,
                                      [](char32_t c, const FoldRun& run) { return c < run.first; });
  if (after == std::begin(kRuns)) return cp;
  const FoldRun& run = *std::prev(after);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.delta);
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = decode(text, i, cp);
    if (length == 0) {
      out += c;  // no UTF-8: the byte as it is
      ++i;
      continue;
    }
    automation::appendUtf8(out, foldCase(cp));
    i += length;
  }
  return out;
}

}  // namespace dbu
