/*
 * Parses and edits the registry's text: each section starts with a bracketed program id and holds
 * "key = value" lines, and lines starting with '#' or ';' are comments. entries reads the whole
 * file through readRegistryFile and makes one ServerEntry per header, and find searches those
 * entries. put and remove pass a lambda that edits the lines to update, which reads the lines
 * under the writer's lock and writes them back only when the lambda returns true. createThrough
 * turns a loaded library's class-object export into a Dispatch, raising 429 at the first step that
 * fails.
 */
#include "automation/ServerRegistry.h"

#include <sstream>
#include <utility>

#include "automation/ComError.h"
#include "automation/Dispatch.h"
#include "automation/ServerRegistryFile.h"
#include "automation/Text.h"

// The registry's text and its edits; reading and writing its file under a
// lock and loading a server's library are the operating system's part
// (ServerRegistryFile.h).
namespace automation {

namespace fs = std::filesystem;

namespace {

// Splits at the first '=' and trims both sides, so "library = /a=b.so" gives key "library" and
// value "/a=b.so"; a line without '=' returns an empty value and leaves key as it was.
std::string_view fieldValue(std::string_view line, std::string_view& key) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  key = trimSpaces(line.substr(0, eq));
  return trimSpaces(line.substr(eq + 1));
}

// Strips a '\r' that is still at the end after trimming, so "  [X] \r" becomes "[X]" and files
// with CRLF endings parse like LF ones.
std::string_view content(std::string_view line) {
  line = trimSpaces(line);
  if (!line.empty() && line.back() == '\r') line = trimSpaces(line.substr(0, line.size() - 1));
  return line;
}

bool isComment(std::string_view line) {
  line = content(line);
  return !line.empty() && (line[0] == '#' || line[0] == ';');
}

// The program id of a section header line, or nothing.
std::optional<std::string_view> sectionOf(std::string_view line) {
  line = content(line);
  // The shortest header is "[]", and it gives an empty program id.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return trimSpaces(line.substr(1, line.size() - 2));
}

// [begin, end) of the section of progId: its header and the lines up to the
// next header, without the comment and blank lines that lead into the next one.
std::optional<std::pair<std::size_t, std::size_t>> sectionLines(const std::vector<std::string>& lines,
                                                                 std::string_view progId) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto id = sectionOf(lines[i]);
    if (!id || !iequals(*id, progId)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !sectionOf(lines[end])) ++end;
    // Trailing comments and blank lines are handed to the next section only when one follows. For
    // "[A]", "k = v", "", "# B", "[B]" the range of A is [0, 2). put then inserts before them, and
    // remove leaves B's leading comment.
    if (end < lines.size())
      while (end > i + 1 && (isComment(lines[end - 1]) || content(lines[end - 1]).empty())) --end;
    return std::pair{i, end};
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> fieldsOf(const ServerEntry& e) {
  // put writes fields in this order, both for fields missing from a section and for a new section.
  return {{"clsid", e.clsid}, {"library", e.library}, {"typelib", e.typeLibrary}, {"helpstring", e.helpString}};
}

}  // namespace

ServerRegistry::ServerRegistry(fs::path file) : file_(std::move(file)) {}

std::vector<ServerEntry> ServerRegistry::entries() const {
  std::vector<ServerEntry> result;
  const std::optional<std::string> text = readRegistryFile(file_);
  // A missing file gives an empty list.
  if (!text) return result;
  std::istringstream in(*text);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string_view line = trimSpaces(raw);
    if (!line.empty() && line.back() == '\r') line = trimSpaces(line.substr(0, line.size() - 1));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // Every header starts an entry with empty fields; a repeated program id gives two entries,
      // and find returns the first.
      result.push_back(ServerEntry{std::string(trimSpaces(line.substr(1, line.size() - 2))),
                                   {}, {}, {}, {}});
      continue;
    }
    // Key lines before the first header are skipped. Unknown keys, and lines without '=' (empty
    // key), match no field, and a key repeated within a section keeps its last value.
    if (result.empty()) continue;
    std::string_view key;
    std::string value(fieldValue(line, key));
    ServerEntry& e = result.back();
    if (iequals(key, "clsid")) e.clsid = value;
    else if (iequals(key, "library")) e.library = value;
    else if (iequals(key, "typelib")) e.typeLibrary = value;
    else if (iequals(key, "helpstring")) e.helpString = value;
  }
  return result;
}

// Reads the file again on every call.
std::optional<ServerEntry> ServerRegistry::find(std::string_view progId) const {
  for (auto& e : entries())
    if (iequals(e.progId, progId)) return e;
  return std::nullopt;
}

void ServerRegistry::put(const ServerEntry& entry) {
  update([&](std::vector<std::string>& lines) {
    const auto fields = fieldsOf(entry);
    if (auto section = sectionLines(lines, entry.progId)) {
      auto [begin, end] = *section;
      // Each field rewrites at most one line, the first one carrying its key.
      std::vector<bool> written(fields.size(), false);
      for (std::size_t i = begin + 1; i < end; ++i) {
        std::string_view keyView;
        fieldValue(content(lines[i]), keyView);
        const std::string key(keyView);  // lines[i] is replaced below
        for (std::size_t f = 0; f < fields.size(); ++f) {
          if (written[f] || !iequals(key, fields[f].first)) continue;
          lines[i] = fields[f].first + " = " + fields[f].second;
          written[f] = true;
          break;
        }
      }
      std::vector<std::string> missing;
      for (std::size_t f = 0; f < fields.size(); ++f)
        if (!written[f]) missing.push_back(fields[f].first + " = " + fields[f].second);
      while (end > begin + 1 && content(lines[end - 1]).empty()) --end;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), missing.begin(), missing.end());
      return true;
    }
    // An empty file first gets a heading comment; every new section is set apart by a blank line.
    if (lines.empty()) lines.push_back("# In-process servers: one section per program id.");
    lines.push_back("");
    lines.push_back("[" + entry.progId + "]");
    for (const auto& [key, value] : fields) lines.push_back(key + " = " + value);
    return true;
  });
}

bool ServerRegistry::remove(std::string_view progId) {
  bool removed = false;
  update([&](std::vector<std::string>& lines) {
    auto section = sectionLines(lines, progId);
    // Returning false writes nothing, and remove then reports false.
    if (!section) return false;
    auto [begin, end] = *section;
    // The blank line that set the section apart goes with it.
    if (begin > 0 && content(lines[begin - 1]).empty()) --begin;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    removed = true;
    return true;
  });
  return removed;
}

// The message reads as the Basic text for 429 followed by "(detail)".
void cannotCreate(const std::string& detail) {
  throw ComError(errnum::kCannotCreateObject, {},
                 std::string(basicErrorText(errnum::kCannotCreateObject)) + " (" + detail + ")");
}

std::shared_ptr<Dispatch> createThrough(DbuGetClassObjectFn getClassObject, const ServerEntry& entry) {
  if (!getClassObject) cannotCreate(entry.library + ": no DllGetClassObject");
  const DbuClassFactory* factory = nullptr;
  // Both the class and the created object are asked for as IDispatch, and a null factory counts as
  // failure even with DBU_S_OK.
  if (getClassObject(entry.clsid.c_str(), DBU_IID_IDISPATCH, &factory) != DBU_S_OK || !factory)
    cannotCreate(entry.library + ": class " + entry.clsid + " not available");
  void* raw = nullptr;
  if (factory->CreateInstance(DBU_IID_IDISPATCH, &raw) != DBU_S_OK || !raw)
    cannotCreate(entry.library + ": CreateInstance failed");
  // The factory hands over a heap-allocated shared_ptr; its contents are moved out and the holder
  // is deleted here, so the returned pointer carries that reference.
  std::unique_ptr<std::shared_ptr<Dispatch>> holder(static_cast<std::shared_ptr<Dispatch>*>(raw));
  return std::move(*holder);
}

}  // namespace automation
