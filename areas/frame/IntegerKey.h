// IntegerKey: a key the database answered, made fit to enter a statement.
// Keys reach the areas as whatever the session read (a number, or text from
// a text column or a scripted answer); pasted in as text, "502 OR 1=1" would
// change what a statement does. Every key an area writes into SQL goes
// through integerKey first and enters the statement as the decimal number.
#pragma once

#include <cstdint>
#include <string>

#include "automation/Variant.h"

namespace dbu {

// The value as a 32-bit whole number. Raises ComError 13 for anything that
// is no whole number: text that does not read as one ("502 OR 1=1", "True"),
// a fraction, Empty (no row, so no key), a Boolean, a date; 94 for Null; 6
// for a whole number beyond 32 bits.
std::int32_t integerKey(const automation::Variant& value);

// A value of a 64-bit column that is no key (the bit flags of fiIA) as the
// decimal text of a whole number of that width. Raises as integerKey does,
// 6 beyond 64 bits.
std::string wholeNumber64Text(const automation::Variant& value);

// The id after `highest` (GetMaxId + 1, or the next of a run of new rows).
// Raises 6 past 2^31 - 1, as Basic's Long arithmetic does, instead of
// wrapping round to a negative id.
std::int32_t nextId(std::int32_t highest);

// The value as the database gave it, for the statement an error shows when
// the value is no key (that statement is never sent): Null as NULL, Empty as
// nothing, a long text cut after 64 characters with " ...".
std::string valueAsRead(const automation::Variant& value);

// Builds the statement of one row around a value read from the database:
// `sql` holds it first with the value as read, so that a value that is no
// key leaves the failing row's statement for the error, then with the value
// converted (integerKey by default).
template <class Build>
void statementWithKey(std::string& sql, const automation::Variant& value, Build&& build,
                      std::string (*convert)(const automation::Variant&) = nullptr) {
  sql = build(valueAsRead(value));
  sql = build(convert ? convert(value) : std::to_string(integerKey(value)));
}

}  // namespace dbu
