#include "areas/frame/LocalTime.h"

namespace dbu {

std::tm localTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

}  // namespace dbu
