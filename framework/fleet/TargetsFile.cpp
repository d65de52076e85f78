#include "framework/fleet/TargetsFile.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "automation/Text.h"
#include "framework/component/DatabaseConnection.h"
#include "framework/inputs/FileIO.h"
#include "framework/inputs/InstallationSettings.h"
#include "framework/inputs/SettingLines.h"
#include "suite/ConnectionText.h"
#include "suite/DocumentFolderLayout.h"
#include "suite/OdbcSession.h"
#include "platform/PathText.h"

namespace framework {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameLength = 64;

// Keys that share a slot replace each other: a target's dsn replaces a
// connection of the defaults; both in one section is an error.
enum class Slot { Database, Password, None };

struct KeyInfo {
  const char* name;
  Slot slot;
};

constexpr KeyInfo kKeys[] = {
    {"connection", Slot::Database},     {"dsn", Slot::Database},
    {"password-env", Slot::Password},   {"password-file", Slot::Password},
    {"installation-type", Slot::None},  {"documents", Slot::None},
    {"data-path", Slot::None},          {"settings", Slot::None},
    {"from", Slot::None},               {"login-timeout", Slot::None},
    {"query-timeout", Slot::None},      {"backup-max-age", Slot::None},
    {"time-limit", Slot::None},         {"jobs-per-server", Slot::None},
};

std::string knownKeys() {
  std::string out;
  for (const auto& k : kKeys) out += (out.empty() ? "" : ", ") + std::string(k.name);
  return out;
}

const KeyInfo* findKey(std::string_view key) {
  for (const auto& k : kKeys)
    if (key == k.name) return &k;
  return nullptr;
}

// A key someone wrote to hold a password.
bool namesSecret(std::string_view key) {
  const std::string lower = automation::toLowerAscii(key);
  for (const char* word : {"password", "passwd", "passwort", "kennwort", "pwd", "secret", "token"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

const std::string kNoPasswordHere =
    "a password is never written into the targets file (the file is read by more people and programs than "
    "should know it): name the environment variable that holds it (password-env) or a file only its owner "
    "can read (password-file)";

bool validName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (!std::isalnum(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  const std::string lower = automation::toLowerAscii(name);
  return !(lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".json") == 0);
}

bool validVariableName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::optional<long long> wholeNumber(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

struct Entry {
  const KeyInfo* key;
  std::string value;
  std::string where;
};

struct Section {
  std::string name;  // empty: the defaults before the first section
  std::string where;
  std::vector<Entry> entries;
};

class Reader {
 public:
  Reader(std::string path, fs::path folder) : path_(std::move(path)), folder_(std::move(folder)) {}

  // Checks one value and returns it as the target will hold it (paths made absolute).
  std::string check(const KeyInfo& key, std::string value, const std::string& where) const {
    const std::string_view name = key.name;
    auto fail = [&](const std::string& why) { throw TargetsFileError(where + ": " + std::string(name) + ": " + why); };
    if (value.empty()) fail("no value");
    // The child's connection text and options would end at it.
    if (value.find('\0') != std::string::npos) fail("the value holds a NUL byte: refused");
    if (name == "connection") {
      // Never quote the text: it may hold a password.
      if (!suite::parseConnectionText(value))
        fail("the connection string cannot be read (a value holding ';' goes in braces, {...}, with '}}' for '}')");
      if (suite::OdbcSession::carriesPassword(value)) fail("the connection string carries a password; " + kNoPasswordHere);
      suite::forEachReading(value, [&](const std::vector<suite::ConnectionAttribute>& attributes) {
        for (const auto& a : attributes)
          if (suite::isFileWritingConnectionKey(a.key))
            fail("the connection string sets " + automation::quotedForMessage(a.key) +
                 ", which makes the driver write, trace or load files: refused");
      });
    } else if (name == "dsn") {
      if (suite::OdbcSession::carriesPassword("DSN=" + value)) fail("the data source name carries a password; " + kNoPasswordHere);
      if (auto why = dsnRefusal(value)) fail(*why);
    } else if (name == "installation-type") {
      if (value != "0" && value != "1" && value != "2")
        fail(automation::quotedForMessage(value) + " is no installation type (0, 1 or 2)");
    } else if (name == "documents") {
      if (value.front() != '/') value = platform::utf8Text(folder_ / platform::pathFromUtf8(value));
      try {
        suite::DocumentFolderLayout layout(value);
      } catch (const suite::DocumentLayoutError& e) {
        fail(e.what());
      }
    } else if (name == "data-path" || name == "settings" || name == "password-file") {
      value = platform::utf8Text((folder_ / platform::pathFromUtf8(value)).lexically_normal());
    } else if (name == "from") {
      const auto v = wholeNumber(value);
      if (!v || *v < 0 || *v > INT32_MAX) fail(automation::quotedForMessage(value) + " is no version (e.g. 260200)");
    } else if (name == "login-timeout") {
      const auto v = wholeNumber(value);
      if (!v || *v < 1 || *v > 3600) fail(automation::quotedForMessage(value) + " is no number of seconds from 1 to 3600");
    } else if (name == "query-timeout") {
      const auto v = wholeNumber(value);
      if (!v || *v < 0 || *v > 86400) fail(automation::quotedForMessage(value) + " is no number of seconds from 0 to 86400");
    } else if (name == "backup-max-age") {
      const auto v = wholeNumber(value);
      if (!v || *v < 1 || *v > kLongestBackupMaxAge)
        fail(automation::quotedForMessage(value) + " is no number of hours from 1 to " +
             std::to_string(kLongestBackupMaxAge));
    } else if (name == "time-limit") {
      const auto v = wholeNumber(value);
      if (!v || *v < 0 || *v > kMaxTimeLimit)
        fail(automation::quotedForMessage(value) + " is no number of seconds from 0 (no limit) to " +
             std::to_string(kMaxTimeLimit));
    } else if (name == "jobs-per-server") {
      const auto v = wholeNumber(value);
      if (!v || *v < 0 || *v > 1024)
        fail(automation::quotedForMessage(value) + " is no number of jobs from 0 (no limit) to 1024");
    } else if (name == "password-env") {
      // Not quoted: what stands here instead of a name is most likely the password itself.
      if (!validVariableName(value))
        fail("the value is no name of an environment variable (letters, digits and '_', not starting with a digit); "
             "it is not shown, as it may be a password: name the variable that holds the password");
    }
    return value;
  }

  std::vector<Section> sections(const std::string& text) const {
    std::vector<Section> sections(1);
    SettingLines lines(text);
    std::string_view line;
    for (std::size_t lineNumber = 0; lines.next(line, lineNumber);) {
      const std::string where = path_ + ":" + std::to_string(lineNumber);
      if (line.front() == '[') {
        if (line.back() != ']') throw TargetsFileError(where + ": a target's section reads [name]");
        const std::string name(automation::trimSpaces(line.substr(1, line.size() - 2)));
        if (!validName(name))
          throw TargetsFileError(where + ": " + automation::quotedForMessage(name) +
                                 " is no target name: it names the target's output folder, so it is made of "
                                 "letters, digits, '.', '_' and '-', starts with a letter or digit, has at most " +
                                 std::to_string(kMaxNameLength) + " characters and does not end in .json");
        sections.push_back({name, where, {}});
        if (sections.size() - 1 > kMaxTargets)
          throw TargetsFileError(where + ": a targets file holds at most " + std::to_string(kMaxTargets) + " targets");
        continue;
      }
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) {
        // A line without '=' might be a password pasted on its own: never quote it.
        throw TargetsFileError(where + ": a line reads \"key = value\" or \"[name]\"");
      }
      const std::string key(automation::trimSpaces(line.substr(0, eq)));
      const std::string value(automation::trimSpaces(line.substr(eq + 1)));
      const KeyInfo* info = findKey(key);
      if (!info) {
        if (namesSecret(key)) throw TargetsFileError(where + ": " + kNoPasswordHere);
        throw TargetsFileError(where + ": unknown key " + automation::quotedForMessage(key) + " (known: " +
                               knownKeys() + ")");
      }
      Section& section = sections.back();
      for (const auto& e : section.entries) {
        if (e.key == info)
          throw TargetsFileError(where + ": " + key + " is set already at " + e.where);
        if (info->slot != Slot::None && e.key->slot == info->slot)
          throw TargetsFileError(where + ": " + key + " and " + e.key->name + " (" + e.where +
                                 ") exclude each other");
      }
      section.entries.push_back({info, check(*info, value, where), where});
    }
    return sections;
  }

 private:
  std::string path_;
  fs::path folder_;
};

void apply(Target& t, const Entry& e) {
  const std::string_view name = e.key->name;
  if (e.key->slot == Slot::Database) t.connection.clear(), t.dsn.clear();
  if (e.key->slot == Slot::Password) t.passwordVariable.clear(), t.passwordFile.clear();
  if (name == "connection") t.connection = e.value;
  else if (name == "dsn") t.dsn = e.value;
  else if (name == "password-env") t.passwordVariable = e.value;
  else if (name == "password-file") t.passwordFile = e.value;
  else if (name == "installation-type") t.installationType = e.value;
  else if (name == "documents") t.documents = e.value;
  else if (name == "data-path") t.dataPath = e.value;
  else if (name == "settings") t.settingsFile = e.value;
  else if (name == "from") t.from = static_cast<std::int32_t>(*wholeNumber(e.value));
  else if (name == "login-timeout") t.loginTimeout = static_cast<int>(*wholeNumber(e.value));
  else if (name == "query-timeout") t.queryTimeout = static_cast<int>(*wholeNumber(e.value));
  else if (name == "backup-max-age") t.backupMaxAge = static_cast<int>(*wholeNumber(e.value));
  else if (name == "time-limit") t.timeLimit = static_cast<int>(*wholeNumber(e.value));
  else if (name == "jobs-per-server") t.jobsPerServer = static_cast<int>(*wholeNumber(e.value));
}

}  // namespace

TargetsFile readTargetsFile(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(platform::pathFromUtf8(path), ec);
  if (!ec && size > kMaxTargetsFileBytes)
    throw TargetsFileError(path + ": a targets file holds at most " + std::to_string(kMaxTargetsFileBytes >> 20) +
                           " MiB");
  std::string text;
  try {
    text = readWholeFile(platform::pathFromUtf8(path), kMaxTargetsFileBytes + 1);
  } catch (const FileError& e) {
    throw TargetsFileError(std::string("targets file ") + e.what());
  }
  if (text.size() > kMaxTargetsFileBytes)
    throw TargetsFileError(path + ": a targets file holds at most " + std::to_string(kMaxTargetsFileBytes >> 20) +
                           " MiB");
  const fs::path folder = fs::absolute(platform::pathFromUtf8(path), ec).parent_path();
  const std::vector<Section> sections = Reader(path, folder).sections(text);

  TargetsFile file;
  file.path = path;
  std::unordered_map<std::string, std::string> seen;  // folded name -> where
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const Section& s = sections[i];
    const std::string folded = automation::toLowerAscii(s.name);
    if (auto [it, fresh] = seen.emplace(folded, s.where); !fresh)
      throw TargetsFileError(s.where + ": the target " + s.name + " is named already at " + it->second +
                             " (names are compared without letter case: they name folders)");
    Target t;
    t.name = s.name;
    t.origin = s.where;
    for (const auto& e : sections[0].entries) apply(t, e);
    for (const auto& e : s.entries) apply(t, e);
    if (t.connection.empty() && t.dsn.empty())
      throw TargetsFileError(s.where + ": the target " + s.name + " names no database: give connection or dsn");
    file.targets.push_back(std::move(t));
  }
  if (file.targets.empty()) throw TargetsFileError(path + ": no target; each is a section [name]");
  return file;
}

std::string serverOf(const Target& t) {
  if (t.connection.empty()) return "dsn:" + automation::toLowerAscii(t.dsn);
  std::string server, port, dsn;
  if (const auto attributes = suite::parseConnectionText(t.connection)) {
    for (const auto& a : *attributes) {
      const std::string key = automation::toLowerAscii(a.key);
      if (key == "server" || key == "servername" || key == "address" || key == "addr") server = a.value;
      else if (key == "port") port = a.value;
      else if (key == "dsn") dsn = a.value;
    }
  }
  if (server.empty()) return dsn.empty() ? t.connection : "dsn:" + automation::toLowerAscii(dsn);
  server = automation::toLowerAscii(automation::trimSpaces(server));
  if (server.starts_with("tcp:")) server.erase(0, 4);
  return port.empty() ? server : server + "," + std::string(automation::trimSpaces(port));
}

Shard parseShard(const std::string& text) {
  const auto slash = text.find('/');
  const auto index = slash == std::string::npos ? std::nullopt : wholeNumber(std::string_view(text).substr(0, slash));
  const auto count = slash == std::string::npos ? std::nullopt : wholeNumber(std::string_view(text).substr(slash + 1));
  if (!index || !count || *count < 1 || *count > 10000 || *index < 1 || *index > *count)
    throw UsageError("--shard " + automation::quotedForMessage(text) +
                     ": give I/N, the I-th of N parts, 1 <= I <= N <= 10000 (e.g. --shard 2/4)");
  return {static_cast<int>(*index), static_cast<int>(*count)};
}

std::vector<Target> targetsOfShard(const std::vector<Target>& targets, const Shard& shard) {
  std::vector<std::string> names;
  names.reserve(targets.size());
  for (const auto& t : targets) names.push_back(automation::toLowerAscii(t.name));
  std::sort(names.begin(), names.end());
  std::vector<Target> part;
  for (const auto& t : targets) {
    const auto rank = std::lower_bound(names.begin(), names.end(), automation::toLowerAscii(t.name)) - names.begin();
    if (rank % shard.count == shard.index - 1) part.push_back(t);
  }
  return part;
}

}  // namespace framework
