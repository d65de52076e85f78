// The suite's .NET plug-in KelvoATDotNet.ATPlugin. The component calls it only
// by name (DBUpdateGetTaskCount, DBUpdateRun); its two events reach the holder
// through this interface.
#pragma once

#include <cstdint>
#include <string>

#include "automation/Dispatch.h"
#include "automation/Event.h"

namespace host {

class PluginEventArgs {
 public:
  virtual ~PluginEventArgs();
  virtual std::int32_t Kind() const = 0;
  virtual std::string Text() const = 0;
};

class ATPluginEvents {
 public:
  virtual ~ATPluginEvents();
  automation::Event<const automation::Variant&, const PluginEventArgs&> LogEvent;
  automation::Event<const automation::Variant&, const PluginEventArgs&> MsgBoxEvent;
};

// Kinds of the plug-in's LogEvent and what the holder makes of each; any
// other kind reaches the host's log as a plain text.
enum PluginLogKind : std::int32_t {
  kPluginLogEntry = 2,        // log entry without marker
  kPluginLogInformation = 3,  // log entry marked "--> INFORMATION"
  kPluginStatusText = 4,      // status line
  kPluginDetailText = 5,      // detail line
  kPluginStep = 6,            // one progress step
  kPluginLogNote = 7,         // log entry marked "--> INFORMATION" as well
};

// Kinds of the plug-in's MsgBoxEvent; any other kind is an information box.
enum PluginMessageKind : std::int32_t {
  kPluginMessageWarning = 2,
  kPluginMessageError = 3,
};

inline constexpr const char* kPluginGetTaskCount = "DBUpdateGetTaskCount";
inline constexpr const char* kPluginRun = "DBUpdateRun";

}  // namespace host
