#include "areas/frame/IntegerKey.h"

#include <cmath>
#include <string>

#include "automation/ComError.h"
#include "automation/Text.h"

namespace dbu {

using automation::ComError;
using automation::Variant;
using automation::VarType;
namespace errnum = automation::errnum;

namespace {

[[noreturn]] void notAKey(const Variant& value) {
  if (!value.isString() && value.type() != VarType::Double)
    throw ComError::standard(errnum::kTypeMismatch);
  // Enough of the value to find its row; a text column may hold far more.
  constexpr std::size_t kShown = 64;
  const std::string text = value.toString();
  std::string shown = automation::quotedForMessage(std::string_view(text).substr(0, kShown));
  if (text.size() > kShown) shown += " ...";
  throw ComError(errnum::kTypeMismatch, {},
                 std::string(automation::basicErrorText(errnum::kTypeMismatch)) +
                     ": kein ganzzahliger Schlüssel " + shown);
}

}  // namespace

std::int32_t integerKey(const Variant& value) {
  switch (value.type()) {
    case VarType::Integer:
    case VarType::Long: return value.toLong();
    case VarType::Null: throw ComError::standard(errnum::kInvalidUseOfNull);
    case VarType::String:
    case VarType::Double: {
      if (value.isString() && !value.isNumeric()) notAKey(value);
      const double number = value.toDouble();
      // toLong would round 2.5 to 2: a key that is not whole names no row.
      if (!(number == std::trunc(number))) notAKey(value);
      return value.toLong();
    }
    default: notAKey(value);
  }
}

}  // namespace dbu
