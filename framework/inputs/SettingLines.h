// SettingLines: the lines of a hand-written "key = value" file (settings,
// targets) that carry something: trimmed, without a carriage return, empty
// lines and comment lines ('#' or ';' first) skipped. A UTF-8 byte-order
// mark at the start, as editors on Windows save one, is no part of the text.
#pragma once

#include <cstddef>
#include <string_view>

#include "automation/Text.h"

namespace framework {

class SettingLines {
 public:
  explicit SettingLines(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  // The next such line and its number (counting from 1); false at the end.
  bool next(std::string_view& line, std::size_t& number) {
    while (pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      line = automation::trimSpaces(text_.substr(pos_, end - pos_));
      if (!line.empty() && line.back() == '\r') line = automation::trimSpaces(line.substr(0, line.size() - 1));
      pos_ = end + 1;
      number = ++number_;
      if (!line.empty() && line.front() != '#' && line.front() != ';') return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

}  // namespace framework
