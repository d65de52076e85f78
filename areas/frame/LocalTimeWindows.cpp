#include "areas/frame/LocalTime.h"

namespace dbu {

std::tm localTime(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

}  // namespace dbu
