#include "areas/frame/CurrentTime.h"

#include <chrono>
#include <ctime>

#include "platform/LocalTime.h"

namespace dbu {

namespace {
std::optional<automation::DateParts> gFixed;
}  // namespace

automation::Variant currentDateTime() {
  if (gFixed) return automation::Variant::date(automation::makeOleDate(*gFixed));
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm local = platform::localTime(now);
  return automation::Variant::date(automation::makeOleDate({local.tm_year + 1900, local.tm_mon + 1,
                                                            local.tm_mday, local.tm_hour,
                                                            local.tm_min, local.tm_sec}));
}

void setCurrentDateTimeForTesting(std::optional<automation::DateParts> fixed) { gFixed = fixed; }

}  // namespace dbu
