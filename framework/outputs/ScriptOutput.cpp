#include "framework/outputs/ScriptOutput.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "automation/Codepage.h"
#include "framework/inputs/FileIO.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace framework {

namespace {

// Each byte of Windows-1252 in UTF-8, from the code page's own conversion;
// four bytes each, so one copy of four moves any of them.
struct Cp1252Table {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> length{};
  Cp1252Table() {
    for (int b = 0; b < 256; ++b) {
      const std::string utf8 = automation::cp1252ToUtf8(std::string(1, static_cast<char>(b)));
      length[b] = static_cast<std::uint8_t>(utf8.size());
      std::memcpy(bytes[b].data(), utf8.data(), utf8.size());
    }
  }
  // Writes the byte's UTF-8 at out (four bytes of room); returns its length.
  std::size_t put(char* out, char c) const {
    const auto b = static_cast<unsigned char>(c);
    std::memcpy(out, bytes[b].data(), 4);
    return length[b];
  }
  // The run of bytes above ASCII from p (at most eight, as the room after a
  // step allows), in UTF-8; returns where the run ends.
  const char* putRun(const char* p, const char* end, char*& out) const {
    const char* const stop = end - p > 8 ? p + 8 : end;
    do out += put(out, *p++);
    while (p < stop && static_cast<unsigned char>(*p) >= 0x80);
    return p;
  }
};

const Cp1252Table& cp1252() {
  static const Cp1252Table table;
  return table;
}

// What stops a plain copy: a CR for text lines; a quote, a backslash or a
// control character for JSON; and with `high` any byte above ASCII.
struct LineStops {
  bool high;
#if defined(__SSE2__)
  int operator()(__m128i v) const {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) | (high ? _mm_movemask_epi8(v) : 0);
  }
#endif
  bool operator()(unsigned char c) const { return c == '\r' || (high && c >= 0x80); }
};

struct JsonStops {
  bool high;
#if defined(__SSE2__)
  int operator()(__m128i v) const {
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
    return _mm_movemask_epi8(stop) | (high ? _mm_movemask_epi8(v) : 0);
  }
#endif
  bool operator()(unsigned char c) const { return c < 0x20 || c == '"' || c == '\\' || (high && c >= 0x80); }
};

struct HighStops {
#if defined(__SSE2__)
  int operator()(__m128i v) const { return _mm_movemask_epi8(v); }
#endif
  bool operator()(unsigned char c) const { return c >= 0x80; }
};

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

template <typename Stops, typename Write>
void ScriptOutput::convert(std::string_view bytes, Stops stops, Write write) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (kCapacity - used_ < kSlack) drain();
    char* out = buffer_.get() + used_;
    char* const limit = buffer_.get() + kCapacity - kSlack;
    while (p < end && out <= limit) {
#if defined(__SSE2__)
      if (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Stored whole; only the bytes before a stop count.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const int stop = stops(v);
        if (stop == 0) {
          p += 16;
          out += 16;
          continue;
        }
        const int k = __builtin_ctz(static_cast<unsigned>(stop));
        p += k;
        out += k;
      } else if (!stops(static_cast<unsigned char>(*p))) {
        *out++ = *p++;
        continue;
      }
#else
      if (!stops(static_cast<unsigned char>(*p))) {
        *out++ = *p++;
        continue;
      }
#endif
      p = write(p, end, out);
    }
    used_ = static_cast<std::size_t>(out - buffer_.get());
  }
}

void ScriptOutput::putText(std::string_view bytes, ScriptEncoding encoding) {
  if (encoding == ScriptEncoding::Utf8) return put(bytes);
  const Cp1252Table& table = cp1252();
  convert(bytes, HighStops{}, [&](const char* p, const char* end, char*& out) {
    return table.putRun(p, end, out);
  });
}

void ScriptOutput::putLines(std::string_view bytes, ScriptEncoding encoding) {
  const Cp1252Table& table = cp1252();
  convert(bytes, LineStops{encoding == ScriptEncoding::Windows1252}, [&](const char* p, const char* end, char*& out) {
    if (*p != '\r') return table.putRun(p, end, out);
    if (p + 1 < end && p[1] == '\n') {
      *out++ = '\n';
      return p + 2;
    }
    *out++ = '\r';
    return p + 1;
  });
}

void ScriptOutput::putJsonString(std::string_view bytes, ScriptEncoding encoding) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Cp1252Table& table = cp1252();
  putByte('"');
  convert(bytes, JsonStops{encoding == ScriptEncoding::Windows1252}, [&](const char* p, const char* end, char*& out) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) return table.putRun(p, end, out);
    const auto two = [&](char second) {
      out[0] = '\\';
      out[1] = second;
      out += 2;
    };
    switch (c) {
      case '"': two('"'); break;
      case '\\': two('\\'); break;
      case '\b': two('b'); break;
      case '\t': two('t'); break;
      case '\n': two('n'); break;
      case '\f': two('f'); break;
      case '\r': two('r'); break;
      default:
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(out, escaped, sizeof escaped);
        out += sizeof escaped;
    }
    return p + 1;
  });
  putByte('"');
}

}  // namespace framework
