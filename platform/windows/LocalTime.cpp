#include "platform/LocalTime.h"

namespace platform {

std::tm localTime(std::time_t moment) {
  std::tm local{};
  ::localtime_s(&local, &moment);
  return local;
}

// The C runtime's %z gives the zone's name, not its offset: the local time read as UTC, less the moment.
long utcOffsetSeconds(std::time_t moment) {
  std::tm local = localTime(moment);
  return static_cast<long>(::_mkgmtime(&local) - moment);
}

}  // namespace platform
