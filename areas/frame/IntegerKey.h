// IntegerKey: a key the database answered, made fit to enter a statement.
// Keys reach the areas as whatever the session read (a number, or text from
// a text column or a scripted answer); pasted in as text, "502 OR 1=1" would
// change what a statement does. Every key an area writes into SQL goes
// through integerKey first and enters the statement as the decimal number.
#pragma once

#include <cstdint>

#include "automation/Variant.h"

namespace dbu {

// The value as a 32-bit whole number. Raises ComError 13 for anything that
// is no whole number: text that does not read as one ("502 OR 1=1", "True"),
// a fraction, Empty (no row, so no key), a Boolean, a date; 94 for Null; 6
// for a whole number beyond 32 bits.
std::int32_t integerKey(const automation::Variant& value);

}  // namespace dbu
