// Conversion between Windows code page 1252 and UTF-8. Bytes 0x80-0x9F map to
// the typographic characters of the code page; the five bytes the code page
// leaves undefined map to the C1 control of the same value, as Windows does.
#pragma once

#include <string>
#include <string_view>

namespace automation {

std::string cp1252ToUtf8(std::string_view bytes);

// Raises 5 for a character the code page cannot hold or for invalid UTF-8.
std::string utf8ToCp1252(std::string_view text);

}  // namespace automation
