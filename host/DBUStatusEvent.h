// Codes of the status protocol between the component and its host: the first
// argument of SetStatusbar and of every evSetStatusbar event.
#pragma once

#include <cstdint>

namespace host {

enum DBUStatusEvent : std::int32_t {
  dbuStatusInitialize = 0,         // payload: number of steps of a new progress bar
  dbuStatusUpdate = 1,             // one step done; payload ignored
  dbuStatusInformation = 2,        // status line text
  dbuStatusDetailInformation = 3,  // detail line text; empty clears it
  dbuWriteLogFile = 5,             // log entry (origin, message, marker) or a plain text
};

// Result markers of log entries.
inline constexpr const char* kMarkerOk = "--> OK";
inline constexpr const char* kMarkerWarning = "--> WARNUNG";
inline constexpr const char* kMarkerInformation = "--> INFORMATION";

}  // namespace host
