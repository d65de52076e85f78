// SuiteConfig: what the suite's outside objects are told about their world:
// the installation type, the documents root, the plug-in's work, extra texts
// and where messages for the user go. A host fills it once and hands it to
// registerSuiteClasses; every object created by program id shares one copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/DocumentFolderLayout.h"

namespace suite {

// One event the plug-in raises while it runs.
struct PluginEvent {
  enum class Channel { Log, MsgBox };
  Channel channel = Channel::Log;
  std::int32_t kind = 0;
  std::string text;
};

// What the plug-in does for one database version.
struct PluginWork {
  std::int32_t taskCount = 0;        // answer of DBUpdateGetTaskCount
  std::vector<PluginEvent> events;   // raised by DBUpdateRun, in order
  std::optional<std::int32_t> failNumber;  // DBUpdateRun raises this after its events
  std::string failDescription;
};

struct SuiteConfig {
  // InstallationType of the global helper.
  std::int32_t installationType = 0;

  // GetDocumentFolder answers documentsLayout's folder of the office and year,
  // or <documentsRoot>/<office>/<year>/ without a layout; neither means not
  // set up. The file system looks below documentsRoot only, so a host that
  // sets a layout sets its root there too. Folders are created only when
  // createDocumentFolders is set.
  std::filesystem::path documentsRoot;
  DocumentFolderLayout documentsLayout;
  bool createDocumentFolders = false;
  // Files a dry run pretends are present below documentsRoot (relative paths),
  // as the file system (FileSystemService) shows them.
  std::vector<std::string> documentFiles;

  // Plug-in work per database version (e.g. 260223); no entry, no work.
  std::map<std::int32_t, PluginWork> plugin;

  // INI files the base services read instead of files on disk (a dry run's
  // daten.ini), keyed by the name as the caller passes it; letter case and the
  // two folder separators do not matter.
  std::map<std::string, std::string> iniFiles;

  // Texts of the global text object added to or replacing the built-in ones.
  std::map<std::int32_t, std::string> texts;

  // Caption of message boxes that bring no title of their own.
  std::string defaultCaption = "dbupdate";

  // Messages for the user (message boxes, problem reports): written to the
  // console stream when set (standard error by default) and handed to the sink
  // with their kind, so that a host can count problem reports as warnings.
  enum class MessageKind { MessageBox, ProblemReport };
  std::ostream* console = nullptr;  // null: standard error
  bool quiet = false;               // true: no console output at all
  std::function<void(std::string_view message, MessageKind kind)> messageSink;

  // Writes one message as configured above.
  void tell(std::string_view message, MessageKind kind = MessageKind::MessageBox) const;
};

}  // namespace suite
