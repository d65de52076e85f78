// LocalTime: the local calendar time of a moment, safe from any thread
// (localtime_r; localtime_s on Windows).
#pragma once

#include <ctime>

namespace platform {

std::tm localTime(std::time_t moment);
// How far local time is ahead of UTC at that moment, in seconds ("+01:00": 3600).
long utcOffsetSeconds(std::time_t moment);

}  // namespace platform
