#include "framework/ScriptOutput.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "automation/Codepage.h"
#include "framework/FileIO.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace framework {

namespace {

// Each byte of Windows-1252 in UTF-8, from the code page's own conversion.
struct Cp1252Table {
  std::array<std::array<char, 3>, 256> bytes{};
  std::array<std::uint8_t, 256> length{};
  Cp1252Table() {
    for (int b = 0; b < 256; ++b) {
      const std::string utf8 = automation::cp1252ToUtf8(std::string(1, static_cast<char>(b)));
      length[b] = static_cast<std::uint8_t>(utf8.size());
      std::memcpy(bytes[b].data(), utf8.data(), utf8.size());
    }
  }
};

const Cp1252Table& cp1252() {
  static const Cp1252Table table;
  return table;
}

// The first byte of [p, end) that is a CR, or above ASCII when `high`.
const char* findLineStop(const char* p, const char* end, bool high) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const int highMask = high ? 0xFFFF : 0;
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int stops = _mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) | (_mm_movemask_epi8(v) & highMask);
    if (stops) return p + __builtin_ctz(static_cast<unsigned>(stops));
  }
#endif
  for (; p < end; ++p)
    if (*p == '\r' || (high && static_cast<unsigned char>(*p) >= 0x80)) return p;
  return end;
}

// The first byte of [p, end) a JSON string cannot hold as it is: a quote, a
// backslash, a control character; above ASCII too when `high`.
const char* findJsonStop(const char* p, const char* end, bool high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
  const int highMask = high ? 0xFFFF : 0;
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    const int stops = _mm_movemask_epi8(stop) | (_mm_movemask_epi8(v) & highMask);
    if (stops) return p + __builtin_ctz(static_cast<unsigned>(stops));
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\' || (high && c >= 0x80)) return p;
  }
  return end;
}

}  // namespace

ScriptOutput::ScriptOutput(int fd) : fd_(fd), buffer_(new char[kCapacity]) {}

ScriptOutput::~ScriptOutput() { flush(); }

void ScriptOutput::drain() {
  const std::size_t size = used_;
  used_ = 0;
  if (errno_ == 0) errno_ = writeFully(fd_, buffer_.get(), size);
}

std::string ScriptOutput::flush() {
  drain();
  return errno_ == 0 ? std::string() : std::strerror(errno_);
}

void ScriptOutput::putLong(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kCapacity) drain();
    const std::size_t n = std::min(text.size(), kCapacity - used_);
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void ScriptOutput::putHigh(const char* p, const char* end) {
  const Cp1252Table& table = cp1252();
  for (; p < end; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    for (std::size_t i = 0; i < table.length[b]; ++i) putByte(table.bytes[b][i]);
  }
}

void ScriptOutput::putText(std::string_view bytes, ScriptEncoding encoding) {
  if (encoding == ScriptEncoding::Utf8) return put(bytes);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* q = p;
    while (q < end && static_cast<unsigned char>(*q) < 0x80) ++q;
    put({p, static_cast<std::size_t>(q - p)});
    p = q;
    while (q < end && static_cast<unsigned char>(*q) >= 0x80) ++q;
    putHigh(p, q);
    p = q;
  }
}

void ScriptOutput::putLines(std::string_view bytes, ScriptEncoding encoding) {
  const bool high = encoding == ScriptEncoding::Windows1252;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* q = findLineStop(p, end, high);
    put({p, static_cast<std::size_t>(q - p)});
    if (q == end) break;
    if (*q != '\r') {
      putHigh(q, q + 1);
      p = q + 1;
    } else if (q + 1 < end && q[1] == '\n') {
      putByte('\n');
      p = q + 2;
    } else {
      putByte('\r');
      p = q + 1;
    }
  }
}

void ScriptOutput::putJsonString(std::string_view bytes, ScriptEncoding encoding) {
  const bool high = encoding == ScriptEncoding::Windows1252;
  static constexpr char kHex[] = "0123456789abcdef";
  putByte('"');
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char* q = findJsonStop(p, end, high);
    put({p, static_cast<std::size_t>(q - p)});
    if (q == end) break;
    const auto c = static_cast<unsigned char>(*q);
    switch (c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\b': put("\\b"); break;
      case '\t': put("\\t"); break;
      case '\n': put("\\n"); break;
      case '\f': put("\\f"); break;
      case '\r': put("\\r"); break;
      default:
        if (c < 0x20) {
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          put({escaped, sizeof escaped});
        } else {
          putHigh(q, q + 1);
        }
    }
    p = q + 1;
  }
  putByte('"');
}

}  // namespace framework
