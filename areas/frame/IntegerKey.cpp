#include "areas/frame/IntegerKey.h"

#include <charconv>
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

// Enough of a value to find its row; a text column may hold far more.
constexpr std::size_t kShown = 64;

std::string shortened(const std::string& text) {
  if (text.size() <= kShown) return text;
  return text.substr(0, kShown) + " ...";
}

[[noreturn]] void notAWholeNumber(const Variant& value, std::string_view what) {
  if (!value.isString() && value.type() != VarType::Double)
    throw ComError::standard(errnum::kTypeMismatch);
  const std::string text = value.toString();
  std::string shown = automation::quotedForMessage(std::string_view(text).substr(0, kShown));
  if (text.size() > kShown) shown += " ...";
  throw ComError(errnum::kTypeMismatch, {},
                 std::string(automation::basicErrorText(errnum::kTypeMismatch)) + ": " +
                     std::string(what) + " " + shown);
}

constexpr std::string_view kNoKey = "kein ganzzahliger Schlüssel";
constexpr std::string_view kNoWholeNumber = "keine ganze Zahl";

}  // namespace

std::int32_t integerKey(const Variant& value) {
  switch (value.type()) {
    case VarType::Integer:
    case VarType::Long: return value.toLong();
    case VarType::Null: throw ComError::standard(errnum::kInvalidUseOfNull);
    case VarType::String:
    case VarType::Double: {
      if (value.isString() && !value.isNumeric()) notAWholeNumber(value, kNoKey);
      const double number = value.toDouble();
      // toLong would round 2.5 to 2: a key that is not whole names no row.
      if (!(number == std::trunc(number))) notAWholeNumber(value, kNoKey);
      return value.toLong();
    }
    default: notAWholeNumber(value, kNoKey);
  }
}

std::string wholeNumber64Text(const Variant& value) {
  switch (value.type()) {
    case VarType::Integer:
    case VarType::Long: return std::to_string(value.toLong());
    case VarType::Null: throw ComError::standard(errnum::kInvalidUseOfNull);
    case VarType::String:
    case VarType::Double: {
      if (value.isString()) {
        if (!value.isNumeric()) notAWholeNumber(value, kNoWholeNumber);
        // Plain digits are read exactly: a double holds only 53 bits.
        std::string_view t = automation::trimSpaces(value.asString());
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        std::int64_t exact = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), exact);
        if (end == t.data() + t.size()) {
          if (ec == std::errc::result_out_of_range) throw ComError::standard(errnum::kOverflow);
          if (ec == std::errc()) return std::to_string(exact);
        }
      }
      const double number = value.toDouble();
      if (!(number == std::trunc(number))) notAWholeNumber(value, kNoWholeNumber);
      // -2^63 <= number < 2^63, both bounds exact as doubles.
      if (!(number >= -0x1p63 && number < 0x1p63)) throw ComError::standard(errnum::kOverflow);
      return std::to_string(static_cast<std::int64_t>(number));
    }
    default: notAWholeNumber(value, kNoWholeNumber);
  }
}

std::int32_t nextId(std::int32_t highest) {
  std::int32_t next = 0;
  if (__builtin_add_overflow(highest, 1, &next)) throw ComError::standard(errnum::kOverflow);
  return next;
}

std::string valueAsRead(const Variant& value) {
  switch (value.type()) {
    case VarType::Null: return "NULL";
    case VarType::Array:
    case VarType::Object: return "?";
    default: return shortened(value.toString());
  }
}

}  // namespace dbu
