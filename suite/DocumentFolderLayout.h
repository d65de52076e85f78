// DocumentFolderLayout: where an installation keeps the documents of an office
// and a year, written as a path with placeholders:
//
//   /srv/kanzlei/dokumente/{office}/{year}
//   /data/dok/Kanzlei-{office:4}/Jahr {year}/
//
// {office} is the office's number in decimal, {office:N} the same with
// leading zeros to at least N digits (N from 1 to 9); {year} and {year:N}
// likewise for the year. Every other brace is an error, so a mistyped
// placeholder cannot turn into a folder name. A layout without placeholders
// is one folder for every office and year.
//
// The root is the folder the layout fixes before its first placeholder: the
// part up to the last '/' before it ("/srv/kanzlei/dokumente" above), or the
// whole layout when it has none. Nothing the layout can name lies outside it.
// A relative layout ("{office}/{year}") names folders below a folder that the
// reader of the setting decides: resolvedFrom makes it absolute.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

class DocumentLayoutError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class DocumentFolderLayout {
 public:
  DocumentFolderLayout() = default;
  // Raises DocumentLayoutError naming the fault: an empty layout, an unknown
  // or unclosed placeholder, a width out of range, a ".." folder (placeholders
  // give digits only, so the layout alone decides where folders lie).
  explicit DocumentFolderLayout(std::string_view text);

  // The classic layout <root>/{office}/{year}/.
  static DocumentFolderLayout below(std::string_view root);

  // The same layout counted from `folder` (an absolute path) when it is
  // relative; an absolute one as it is. Braces in `folder` are folder names.
  DocumentFolderLayout resolvedFrom(const std::filesystem::path& folder) const;

  bool empty() const noexcept { return text_.empty(); }
  const std::string& text() const noexcept { return text_; }
  const std::string& root() const noexcept { return root_; }

  // The folder of an office and a year, always ending in '/', so that a
  // caller may append names directly. Negative numbers are written with their
  // sign, which names no folder an office has.
  std::string folder(std::int32_t office, std::int32_t year) const;

 private:
  struct Part {
    enum class Kind { Text, Office, Year } kind = Kind::Text;
    std::string text;
    int width = 0;
  };

  std::string text_;
  std::string root_;
  std::vector<Part> parts_;
};

}  // namespace suite
