#include "areas/system/Build22MessageTypeList.h"

#include "automation/Variant.h"

namespace dbu::system_area {

bool listHolds(std::string_view list, char separator, std::int32_t number) {
  if (list.empty()) return false;  // an empty text has no elements
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = list.find(separator, begin);
    const std::string_view element =
        list.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (automation::leadingDigitsValue(element, true) == number) return true;
    if (end == std::string_view::npos) return false;
    begin = end + 1;
  }
}

}  // namespace dbu::system_area
