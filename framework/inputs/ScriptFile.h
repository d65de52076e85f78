// ScriptFile: the text of a script file as the splitter reads it (UTF-8).
// A byte-order mark decides the encoding (UTF-8, UTF-16 little or big endian)
// and is dropped; without one the file is in the encoding the user names,
// Windows-1252 (what the embedded scripts use) or UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framework {

enum class ScriptEncoding { Windows1252, Utf8 };

// "windows-1252"/"cp1252" or "utf-8"/"utf8", letter case ignored.
std::optional<ScriptEncoding> scriptEncodingNamed(std::string_view name);

// A script file's text as the splitter takes it: after a byte-order mark, the
// bytes as they stand when UTF-8 (checked) or Windows-1252, so that only what
// is printed needs converting; UTF-16 is converted to UTF-8 whole.
struct ScriptBytes {
  ScriptEncoding encoding = ScriptEncoding::Utf8;
  std::string_view bytes;  // a part of the file's bytes, unless converted
  std::string converted;
  bool isConverted = false;

  std::string_view text() const { return isConverted ? std::string_view(converted) : bytes; }
};

// Raise FileError "<name>: ..." naming the byte offset of the first byte that
// is not valid in the file's encoding.
ScriptBytes scriptBytes(std::string_view bytes, ScriptEncoding encoding, const std::string& name);
// The text in UTF-8.
std::string scriptText(std::string_view bytes, ScriptEncoding encoding, const std::string& name);

// Byte offset of the first byte that is not well-formed UTF-8, npos when
// none; the rule of automation::firstInvalidUtf8 at the speed a large script
// needs (runs of ASCII 16 bytes a step).
std::size_t firstInvalidUtf8(std::string_view bytes);

// For bytes about to be read as Windows-1252 only because no encoding was
// named: the offset of the first byte beyond ASCII when they are well-formed
// UTF-8 and not plain ASCII (so most likely UTF-8), else npos.
std::size_t likelyUtf8(std::string_view bytes);

// For bytes without a byte-order mark: whether they look like UTF-16, as a
// text of mostly Latin letters does, with a NUL byte in half or more of its
// two-byte units (at the odd offsets little endian, at the even ones big
// endian). A script in a one-byte encoding holds none. Looks at the first
// 64 KiB only.
enum class Utf16Look { No, LittleEndian, BigEndian };
Utf16Look likelyUtf16(std::string_view bytes);

}  // namespace framework
