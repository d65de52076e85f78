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

inline constexpr const char* kPluginGetTaskCount = "DBUpdateGetTaskCount";
inline constexpr const char* kPluginRun = "DBUpdateRun";

}  // namespace host
