// Lets GoogleTest show a Variant as its transcript text and its type, so that
// a failure tells Empty from "" and a Long from an Integer.
#pragma once

#include <ostream>

#include "automation/Variant.h"
#include "suite/CallLog.h"

namespace automation {

inline void PrintTo(const Variant& value, std::ostream* os) {
  *os << suite::describeValue(value) << " As " << varTypeName(value.type());
}

}  // namespace automation
