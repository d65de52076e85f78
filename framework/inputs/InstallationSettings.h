// InstallationSettings: what an update must know of the installation it runs
// in, shared by `plan`, `run` and `status`:
//
//   installation type   0, 1 or 2; decides which tasks write what (see meaning())
//   documents folder    where each office keeps its documents per year, as a
//                       layout with placeholders (suite::DocumentFolderLayout)
//   data folder         the folder of daten.ini (the session's DataPath)
//
// Each value comes from the first of: its option (--installation-type,
// --documents, --data-path), its environment variable
// (DBUPDATE_INSTALLATION_TYPE, DBUPDATE_DOCUMENTS, DBUPDATE_DATA_PATH), the
// settings file (--settings FILE, else $DBUPDATE_SETTINGS), and keeps the
// name of where it came from, so that a log can say it. A settings file holds
// lines "key = value" with the keys installation-type, documents and
// data-path; lines starting with '#' or ';' and empty lines are skipped; an
// unknown key, a repeated key or a line without '=' is an error naming the
// file and line; a UTF-8 byte-order mark is skipped. A relative data folder or
// documents layout in the settings file counts from the file's folder; a
// relative documents layout from an option or the environment counts from the
// current folder; either is made absolute when read. Whether a missing value
// may take a default is the command's decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/ExitCodes.h"
#include "suite/DocumentFolderLayout.h"
#include "suite/SuiteConfig.h"

namespace CLI {
class App;
}

namespace framework {

// Bad settings; dbupdate exits 2 with the text.
class SettingsError : public UsageError {
 public:
  using UsageError::UsageError;
};

struct SettingsOptions {
  std::optional<std::string> installationType;  // as typed, so that a bad value can be named
  std::optional<std::string> documents;
  std::optional<std::string> dataPath;
  std::string settingsFile;
  std::optional<std::string> backupMaxAge{};  // hours, as typed
  bool noBackupCheck = false;
};

template <class T>
struct Setting {
  std::optional<T> value;
  std::string origin;  // "--documents", "$DBUPDATE_DOCUMENTS", "/etc/dbupdate.conf:3", ...
  explicit operator bool() const { return value.has_value(); }
};

struct InstallationSettings {
  Setting<std::int32_t> installationType;
  Setting<suite::DocumentFolderLayout> documents;
  Setting<std::string> dataPath;
  // The backup check of `run`: the oldest full backup that still counts, in
  // hours (default 24), and whether to check at all (default yes).
  Setting<std::int32_t> backupMaxAge;
  Setting<bool> backupCheck;
  std::string settingsFile;  // the file that was read; empty when none

  // What an installation type means for this update, one line.
  static std::string meaning(std::int32_t installationType);
  // Every type and its meaning, one per line, for a refusal.
  static std::string choices();

  // Header lines: "installation type: 2 (--installation-type): ...".
  std::vector<std::string> describe() const;

  // The suite's configuration with these settings; what is not set keeps the default.
  suite::SuiteConfig suiteConfig() const;
  // Puts what is set into `config`.
  void applyTo(suite::SuiteConfig& config) const;
};

inline constexpr const char* kSettingsVariable = "DBUPDATE_SETTINGS";
inline constexpr const char* kInstallationTypeVariable = "DBUPDATE_INSTALLATION_TYPE";
inline constexpr const char* kDocumentsVariable = "DBUPDATE_DOCUMENTS";
inline constexpr const char* kDataPathVariable = "DBUPDATE_DATA_PATH";
inline constexpr const char* kBackupMaxAgeVariable = "DBUPDATE_BACKUP_MAX_AGE";
inline constexpr const char* kBackupCheckVariable = "DBUPDATE_BACKUP_CHECK";
inline constexpr std::int32_t kDefaultBackupMaxAge = 24;
inline constexpr std::int32_t kLongestBackupMaxAge = 24 * 366;

// Adds --settings, --installation-type, --documents, --data-path,
// --backup-max-age and --no-backup-check.
void addSettingsOptions(CLI::App& command, SettingsOptions& options);

// Reads options, environment and settings file (backup-max-age: whole hours
// from 1 to kLongestBackupMaxAge; backup-check: yes or no). Raises
// SettingsError for an installation type other than 0, 1 or 2, a bad backup
// setting, a documents layout that cannot be
// read, an empty data folder or documents folder, and a settings file that
// cannot be read.
InstallationSettings readInstallationSettings(const SettingsOptions& options);

// For `run`: an installation type is given, the data folder and the root of
// the documents folder (when given) are existing folders. Raises SettingsError.
void requireRealInstallation(const InstallationSettings& settings);

}  // namespace framework
