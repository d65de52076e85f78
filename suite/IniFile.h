// IniFile: the contents of an INI file, as the base services read them.
//   - "[section]" lines open a section; "key = value" lines belong to the
//     section above them; lines before the first section belong to none.
//   - Lines whose first non-blank character is ';' or '#' are comments; lines
//     without '=' are ignored. Text after a value is part of it (no inline comments).
//   - Section names, keys and values are trimmed of blanks and tabs; one pair
//     of double quotes around a whole value is removed.
//   - Sections and keys compare ignoring ASCII letter case; when a key occurs
//     twice in a section (also across repeated sections) the first one counts.
//   - Bytes are decoded by decode(): a byte order mark decides (UTF-8,
//     UTF-16 LE or BE); otherwise valid UTF-8 is taken as it is and anything
//     else is read as Windows-1252. Values come back as UTF-8.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "automation/Text.h"

namespace suite {

class IniFile {
 public:
  IniFile() = default;

  static IniFile parse(std::string_view utf8Text);
  // A file that is missing or cannot be read is an empty IniFile.
  static IniFile load(const std::filesystem::path& file);

  static std::string decode(std::string_view bytes);
  static bool isValidUtf8(std::string_view bytes);

  std::optional<std::string> value(std::string_view section, std::string_view key) const;

 private:
  using Keys = std::map<std::string, std::string, automation::NoCaseLess>;
  std::map<std::string, Keys, automation::NoCaseLess> sections_;
};

}  // namespace suite
