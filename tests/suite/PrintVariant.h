// Lets GoogleTest show a Variant as its transcript text instead of raw bytes.
#pragma once

#include <ostream>

#include "automation/Variant.h"
#include "suite/CallLog.h"

namespace automation {

inline void PrintTo(const Variant& value, std::ostream* os) {
  *os << suite::describeValue(value);
}

}  // namespace automation
