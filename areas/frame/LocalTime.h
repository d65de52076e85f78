// The local calendar time of a moment, thread-safe: localtime_r on POSIX
// (LocalTimePosix.cpp), localtime_s on Windows (LocalTimeWindows.cpp).
#pragma once

#include <ctime>

namespace dbu {

std::tm localTime(std::time_t moment);

}  // namespace dbu
