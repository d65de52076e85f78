/*
 * Converts a time to local broken-down time with the thread-safe localtime_r, and gives the UTC
 * offset in seconds.
 */
#include "platform/LocalTime.h"

namespace platform {

std::tm localTime(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  return local;
}

long utcOffsetSeconds(std::time_t moment) { return localTime(moment).tm_gmtoff; }

}  // namespace platform
