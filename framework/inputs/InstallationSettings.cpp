#include "framework/inputs/InstallationSettings.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "automation/Text.h"
#include "platform/PathText.h"
#include "framework/inputs/FileIO.h"
#include "framework/inputs/SettingLines.h"

namespace framework {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxSettingsFile = 64 * 1024;

struct Key {
  const char* name;  // in the settings file
  const char* option;
  const char* variable;
};
constexpr Key kInstallationType{"installation-type", "--installation-type", kInstallationTypeVariable};
constexpr Key kDocuments{"documents", "--documents", kDocumentsVariable};
constexpr Key kDataPath{"data-path", "--data-path", kDataPathVariable};
constexpr Key kBackupMaxAge{"backup-max-age", "--backup-max-age", kBackupMaxAgeVariable};
constexpr Key kBackupCheck{"backup-check", "--no-backup-check", kBackupCheckVariable};

struct FileValue {
  std::string value;
  std::string origin;  // file:line
};

std::map<std::string, FileValue> readSettingsFile(const std::string& file) {
  std::error_code ec;
  const auto size = fs::file_size(platform::pathFromUtf8(file), ec);
  if (!ec && size > kMaxSettingsFile)
    throw SettingsError(file + ": a settings file holds at most " + std::to_string(kMaxSettingsFile / 1024) +
                        " KiB");
  std::string text;
  try {
    text = readWholeFile(platform::pathFromUtf8(file), kMaxSettingsFile);
  } catch (const FileError& e) {
    throw SettingsError(std::string("settings file ") + e.what());
  }
  std::map<std::string, FileValue> values;
  SettingLines lines(text);
  std::string_view line;
  for (std::size_t lineNumber = 0; lines.next(line, lineNumber);) {
    const std::string where = file + ":" + std::to_string(lineNumber);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) throw SettingsError(where + ": a setting reads \"key = value\"");
    const std::string key(automation::trimSpaces(line.substr(0, eq)));
    const std::string value(automation::trimSpaces(line.substr(eq + 1)));
    bool known = false;
    for (const Key* k : {&kInstallationType, &kDocuments, &kDataPath, &kBackupMaxAge, &kBackupCheck})
      known = known || key == k->name;
    if (!known)
      throw SettingsError(where + ": unknown setting " + automation::quotedForMessage(key) +
                          " (known: installation-type, documents, data-path, backup-max-age, backup-check)");
    if (auto it = values.find(key); it != values.end())
      throw SettingsError(where + ": " + key + " is set already at " + it->second.origin);
    values[key] = {value, where};
  }
  return values;
}

struct Found {
  std::string first;   // the value
  std::string second;  // where it came from
  bool inFile = false;
};

// The option, else the environment, else the file.
std::optional<Found> lookUp(const Key& key, const std::optional<std::string>& option,
                            const std::map<std::string, FileValue>& file) {
  if (option) return Found{*option, std::string(key.option)};
  if (const char* value = std::getenv(key.variable)) return Found{std::string(value), "$" + std::string(key.variable)};
  if (auto it = file.find(key.name); it != file.end()) return Found{it->second.value, it->second.origin, true};
  return std::nullopt;
}

// Where a relative path counts from: the settings file's folder for a value
// written there, as whoever wrote the file meant; else the current folder.
fs::path baseFolder(const Found& found, const std::string& settingsFile) {
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!found.inFile) return current;
  return (current / platform::pathFromUtf8(settingsFile)).lexically_normal().parent_path();
}

std::string describeLayout(const suite::DocumentFolderLayout& layout) {
  const std::string example = layout.folder(1, 2025);
  return layout.text() + " (office 1, year 2025: " + example + ")";
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(platform::pathFromUtf8(path), ec);
}

}  // namespace

std::string InstallationSettings::meaning(std::int32_t type) {
  switch (type) {
    case 0:
      return "standard: build 1 registers the automatic server task kind 7 (Mandantenimport) and "
             "schedules it, and files the gift-tax and inheritance-tax templates under register 113; "
             "every recorded build is also written to the version log";
    case 1:
      return "without automatic server tasks: build 1 registers and schedules none, files the gift-tax "
             "and inheritance-tax templates under register 113; recorded builds are not written to the "
             "version log";
    case 2:
      return "as 0, but build 1 files the gift-tax template under register 2006 and the inheritance-tax "
             "template under register 2005";
    default: return "unknown";
  }
}

std::string InstallationSettings::choices() {
  std::string out;
  for (std::int32_t type = 0; type <= 2; ++type) out += "  " + std::to_string(type) + "  " + meaning(type) + "\n";
  return out;
}

std::vector<std::string> InstallationSettings::describe() const {
  std::vector<std::string> lines;
  auto line = [&](const char* name, const std::string& origin, const std::string& value) {
    lines.push_back(std::string(name) + (origin.empty() ? "" : " (" + origin + ")") + ": " + value);
  };
  if (installationType)
    line("installation type", installationType.origin,
         std::to_string(*installationType.value) + ", " + meaning(*installationType.value));
  else
    line("installation type", {}, "not set");
  if (documents)
    line("documents folder", documents.origin, describeLayout(*documents.value));
  else
    line("documents folder", {}, "not set");
  line("data folder", dataPath.origin, dataPath ? *dataPath.value : std::string("not set"));
  if (!settingsFile.empty()) line("settings file", {}, settingsFile);
  return lines;
}

void InstallationSettings::applyTo(suite::SuiteConfig& config) const {
  if (installationType) config.installationType = *installationType.value;
  if (documents) {
    config.documentsLayout = *documents.value;
    config.documentsRoot = platform::pathFromUtf8(documents.value->root());
  }
}

suite::SuiteConfig InstallationSettings::suiteConfig() const {
  suite::SuiteConfig config;
  applyTo(config);
  return config;
}

void addSettingsOptions(CLI::App& command, SettingsOptions& o) {
  command.add_option("--settings", o.settingsFile,
                     "settings file of the installation (default: $" + std::string(kSettingsVariable) + ")");
  command.add_option("--installation-type", o.installationType,
                     "installation type: 0 standard, 1 without automatic server tasks, 2 tax templates under "
                     "registers 2006/2005");
  command.add_option("--documents", o.documents,
                     "documents folder of the offices, with placeholders: /srv/dok/{office}/{year}");
  command.add_option("--data-path", o.dataPath, "the installation's data folder (of daten.ini)");
  command.add_option("--backup-max-age", o.backupMaxAge,
                     "hours after which the newest full backup is too old to update without asking (default " +
                         std::to_string(kDefaultBackupMaxAge) + ")");
  command.add_flag("--no-backup-check", o.noBackupCheck,
                   "update without looking for a recent full backup (the log says so)");
}

InstallationSettings readInstallationSettings(const SettingsOptions& options) {
  InstallationSettings settings;
  settings.settingsFile = options.settingsFile;
  if (settings.settingsFile.empty())
    if (const char* file = std::getenv(kSettingsVariable)) settings.settingsFile = file;
  std::map<std::string, FileValue> file;
  if (!settings.settingsFile.empty()) file = readSettingsFile(settings.settingsFile);

  if (auto v = lookUp(kInstallationType, options.installationType, file)) {
    const std::string& text = v->first;
    if (text.size() != 1 || text[0] < '0' || text[0] > '2')
      throw SettingsError("the installation type " + automation::quotedForMessage(text) + " (" + v->second +
                          ") is none of these:\n" + InstallationSettings::choices());
    settings.installationType = {text[0] - '0', v->second};
  }
  if (auto v = lookUp(kDocuments, options.documents, file)) {
    try {
      // Made absolute now: the folders the update looks into are compared below the layout's root.
      settings.documents = {suite::DocumentFolderLayout(v->first).resolvedFrom(baseFolder(*v, settings.settingsFile)),
                            v->second};
    } catch (const suite::DocumentLayoutError& e) {
      throw SettingsError(std::string(e.what()) + " (" + v->second + ")");
    }
  }
  if (auto v = lookUp(kDataPath, options.dataPath, file)) {
    if (v->first.empty()) throw SettingsError("the data folder is empty (" + v->second + ")");
    std::string path = v->first;
    if (v->inFile && path.front() != '/') path = platform::utf8Text((baseFolder(*v, settings.settingsFile) / platform::pathFromUtf8(path)).lexically_normal());
    settings.dataPath = {path, v->second};
  }
  if (auto v = lookUp(kBackupMaxAge, options.backupMaxAge, file)) {
    std::int32_t hours = 0;
    const std::string& text = v->first;
    const bool digits = !text.empty() && text.size() <= 6 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) hours = std::stoi(text);
    if (!digits || hours < 1 || hours > kLongestBackupMaxAge)
      throw SettingsError("the backup's greatest age " + automation::quotedForMessage(text) + " (" + v->second +
                          ") is no whole number of hours from 1 to " + std::to_string(kLongestBackupMaxAge));
    settings.backupMaxAge = {hours, v->second};
  } else {
    settings.backupMaxAge = {kDefaultBackupMaxAge, "default"};
  }
  const std::optional<std::string> noCheck = options.noBackupCheck ? std::optional<std::string>("no") : std::nullopt;
  if (auto v = lookUp(kBackupCheck, noCheck, file)) {
    const std::string value = automation::toLowerAscii(v->first);
    if (value != "yes" && value != "no")
      throw SettingsError("backup-check " + automation::quotedForMessage(v->first) + " (" + v->second +
                          ") is neither yes nor no");
    settings.backupCheck = {value == "yes", v->second};
  } else {
    settings.backupCheck = {true, "default"};
  }
  return settings;
}

void requireRealInstallation(const InstallationSettings& settings) {
  if (!settings.installationType)
    throw SettingsError(
        "run needs the installation type (--installation-type, $" + std::string(kInstallationTypeVariable) +
        " or installation-type in the settings file); it decides what build 1 writes:\n" +
        InstallationSettings::choices());
  if (settings.dataPath && !isFolder(*settings.dataPath.value))
    throw SettingsError("the data folder " + *settings.dataPath.value + " (" + settings.dataPath.origin +
                        ") is no existing folder");
  if (settings.documents && !isFolder(settings.documents.value->root()))
    throw SettingsError("the documents folder " + settings.documents.value->root() + " (root of " +
                        settings.documents.value->text() + ", " + settings.documents.origin +
                        ") is no existing folder");
}

}  // namespace framework
