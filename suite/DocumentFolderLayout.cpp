#include "suite/DocumentFolderLayout.h"

#include <cstdio>

#include "platform/PathText.h"

namespace suite {

namespace {

// Windows takes both separators and writes its own; POSIX has only '/'.
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
constexpr std::string_view kSeparators = kSeparator == '/' ? std::string_view("/") : std::string_view("/\\");

bool isSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// A path as this platform writes it: POSIX "/a/b", Windows "C:\a\b".
std::string nativeText(const std::filesystem::path& path) {
  return platform::utf8Text(kSeparator == '/' ? path : std::filesystem::path(path).make_preferred());
}

// Trailing separators go; a root ("/", "C:\", "\\server\share\") keeps its own.
void trimSeparators(std::string& text) {
  while (text.size() > 1 && isSeparator(text.back()) &&
         !(kSeparator != '/' && text.size() == 3 && text[1] == ':'))
    text.pop_back();
}

[[noreturn]] void fault(std::string_view layout, const std::string& what) {
  throw DocumentLayoutError("the documents folder \"" + std::string(layout) + "\" " + what);
}

std::string number(std::int32_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

DocumentFolderLayout::DocumentFolderLayout(std::string_view text) : text_(text) {
  if (text.empty()) fault(text, "is empty");
  std::size_t firstPlaceholder = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '}') fault(text, "has a '}' without '{' at position " + std::to_string(i + 1));
    if (text[i] != '{') {
      const std::size_t next = text.find_first_of("{}", i);
      const std::size_t end = next == std::string_view::npos ? text.size() : next;
      if (parts_.empty() || parts_.back().kind != Part::Kind::Text) parts_.push_back({});
      parts_.back().text.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    const std::size_t close = text.find('}', i);
    if (close == std::string_view::npos)
      fault(text, "has a '{' without '}' at position " + std::to_string(i + 1));
    const std::string_view inside = text.substr(i + 1, close - i - 1);
    const std::string_view name = inside.substr(0, inside.find(':'));
    Part part;
    if (name == "office")
      part.kind = Part::Kind::Office;
    else if (name == "year")
      part.kind = Part::Kind::Year;
    else
      fault(text, "has the unknown placeholder {" + std::string(inside) +
                      "} (known: {office}, {year}, {office:N}, {year:N})");
    if (name.size() < inside.size()) {
      const std::string_view width = inside.substr(name.size() + 1);
      if (width.size() != 1 || width[0] < '1' || width[0] > '9')
        fault(text, "has the placeholder {" + std::string(inside) + "}: the width is one digit from 1 to 9");
      part.width = width[0] - '0';
    }
    if (firstPlaceholder == std::string_view::npos) firstPlaceholder = i;
    parts_.push_back(part);
    i = close + 1;
  }
  // Folders named ".." would lead out of the root.
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = text.find_first_of(kSeparators, begin);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(begin, end - begin) == "..") fault(text, "names the folder \"..\"");
    begin = end + 1;
  }
  if (firstPlaceholder == std::string_view::npos) {
    root_ = text_;
  } else {
    const std::size_t slash = text.find_last_of(kSeparators, firstPlaceholder);
    // A root folder keeps its separator: "/", "C:\\".
    const bool atRoot = slash == 0 || (kSeparator != '/' && slash == 2 && text[1] == ':');
    root_ = slash == std::string_view::npos ? std::string(".") : std::string(text.substr(0, atRoot ? slash + 1 : slash));
  }
  trimSeparators(root_);
}

DocumentFolderLayout DocumentFolderLayout::below(std::string_view root) {
  if (root.empty()) return {};
  std::string text(root);
  trimSeparators(text);
  if (!isSeparator(text.back())) text += kSeparator;
  // Built part by part: braces in the root are folder names here, not placeholders.
  DocumentFolderLayout layout;
  const std::string separator(1, kSeparator);
  layout.text_ = text + "{office}" + separator + "{year}" + separator;
  layout.root_ = text;
  trimSeparators(layout.root_);
  layout.parts_ = {{Part::Kind::Text, text, 0}, {Part::Kind::Office, {}, 0}, {Part::Kind::Text, separator, 0},
                   {Part::Kind::Year, {}, 0}, {Part::Kind::Text, separator, 0}};
  return layout;
}

DocumentFolderLayout DocumentFolderLayout::resolvedFrom(const std::filesystem::path& folder) const {
  if (empty() || isSeparator(text_.front()) || std::filesystem::path(text_).is_absolute()) return *this;
  std::string base = nativeText(folder.lexically_normal());
  trimSeparators(base);
  if (!isSeparator(base.back())) base += kSeparator;
  DocumentFolderLayout layout = *this;
  // "./{office}" and "{office}" are the same folders.
  if (!layout.parts_.empty() && layout.parts_.front().kind == Part::Kind::Text) {
    std::string& first = layout.parts_.front().text;
    while (first.size() >= 2 && first[0] == '.' && isSeparator(first[1])) first.erase(0, 2);
    if (first == ".") first.clear();
    first.insert(0, base);
  } else {
    layout.parts_.insert(layout.parts_.begin(), Part{Part::Kind::Text, base, 0});
  }
  std::string rest = text_;
  while (rest.size() >= 2 && rest[0] == '.' && isSeparator(rest[1])) rest.erase(0, 2);
  if (rest == ".") rest.clear();
  layout.text_ = base + rest;
  std::string root = nativeText((platform::pathFromUtf8(base) / platform::pathFromUtf8(root_)).lexically_normal());
  trimSeparators(root);
  layout.root_ = root;
  return layout;
}

std::string DocumentFolderLayout::folder(std::int32_t office, std::int32_t year) const {
  std::string out;
  for (const Part& part : parts_) {
    switch (part.kind) {
      case Part::Kind::Text: out += part.text; break;
      case Part::Kind::Office: out += number(office, part.width); break;
      case Part::Kind::Year: out += number(year, part.width); break;
    }
  }
  // The separator the layout is written with ("D:/dok/{office}" stays with '/').
  const std::size_t last = text_.find_last_of(kSeparators);
  if (out.empty() || !isSeparator(out.back())) out += last == std::string::npos ? kSeparator : text_[last];
  return out;
}

}  // namespace suite
