// The JSON form of a Variant used by traces and scenario files. Every value is
// an object with one member naming its type, so nothing is ambiguous:
//   {"Empty":null}  {"Null":null}  {"Boolean":true}  {"Integer":5}  {"Long":260223}
//   {"Double":4.9}  {"Date":"2026-07-01T00:00:00"}  {"String":"text"}
//   {"Array":{"bounds":[3,2],"items":[...]}}   items in storage order, the first
//                                              index (the column) running fastest
//   {"Object":"TypeName"}
// Scenario files may also write plain JSON for the common cases: a string is a
// String, a whole number a Long, another number a Double, true/false a Boolean,
// null a Null.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/Variant.h"
#include "framework/JsonValue.h"

namespace framework {

nlohmann::ordered_json variantToJson(const automation::Variant& value);

// Raises JsonError at the value's position for anything that is no Variant.
automation::Variant variantFromJson(const JsonValue& value);

}  // namespace framework
