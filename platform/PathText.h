// PathText: paths to and from the UTF-8 text the program keeps everywhere.
// On POSIX a path's bytes are that text; on Windows a path is UTF-16, and
// std::filesystem would read a narrow string byte by byte (the C runtime's
// "C" locale), so "Büro" must go through char8_t to arrive as four letters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace platform
