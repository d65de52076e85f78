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
#include "framework/inputs/JsonValue.h"

namespace framework {

nlohmann::ordered_json variantToJson(const automation::Variant& value);

// The same JSON text as variantToJson(value).dump(), appended directly to out
// (no document is built: traces write one value per argument of every call).
void appendVariantJson(std::string& out, const automation::Variant& value);

// A JSON string literal; bytes that are no UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Raises JsonError at the value's position for anything that is no Variant.
automation::Variant variantFromJson(const JsonValue& value);

}  // namespace framework
