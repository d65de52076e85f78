// The message-type lists of build 22 (property strings and reminder
// configurations): numbers between separators, read as Basic's Val reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace dbu::system_area {

// Whether an element of the list reads as `number`: leading digits, blanks
// ignored; an element without a leading number counts as 0.
bool listHolds(std::string_view list, char separator, std::int32_t number);

}  // namespace dbu::system_area
