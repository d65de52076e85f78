// TaskSupport: the small pieces the hand-written tasks of every area share:
// numbers as statement text, walking the rows of a GetRows answer, and the
// suite's global helper (installation type, guarded creation of objects).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/Variant.h"

namespace host {
class GlobalHelper;
}

namespace dbu {

// A number as it enters a statement or a message.
inline std::string text(std::int32_t number) { return std::to_string(number); }

// Calls fn(array, j) for each row j of a GetRows answer (column first, row
// second); an Empty answer has no rows.
template <class Fn>
void forEachRow(const automation::Variant& rows, Fn&& fn) {
  if (rows.isEmpty()) return;
  const auto& array = rows.array();
  for (std::int64_t j = 0; j <= array.upperBound(2); ++j) fn(array, j);
}

// A new global helper of the suite, created by its program id.
std::shared_ptr<host::GlobalHelper> globalHelper();

// The installation's type as the global helper reports it.
std::int32_t installationType();

}  // namespace dbu
