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

// Raises FileError "<name>: ..." naming the byte offset of the first byte
// that is not valid in the file's encoding.
std::string scriptText(std::string_view bytes, ScriptEncoding encoding, const std::string& name);

}  // namespace framework
