// Variant: the value type that crosses every by-name call and every host
// interface. It follows the OLE Automation VARIANT closely enough that the
// classic Basic conversions (CLng, CStr, CBool, CDbl) behave as callers expect:
// Empty converts to 0 or "", Null raises 94, text that is no number raises 13.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace automation {

class Dispatch;
class VariantArray;

enum class VarType : std::uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,
  Long = 3,
  Double = 5,
  Date = 7,
  String = 8,
  Object = 9,
  Boolean = 11,
  Array = 0x200C,  // array of variants
};

std::string_view varTypeName(VarType type);

// A point in time as an OLE date: days since 1899-12-30, fraction = time of day.
struct OleDate {
  double serial = 0.0;
  friend bool operator==(const OleDate&, const OleDate&) = default;
};

struct DateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  friend bool operator==(const DateParts&, const DateParts&) = default;
};

OleDate makeOleDate(const DateParts& parts);
DateParts splitOleDate(OleDate date);

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(std::string text);
  Variant(const char* text);
  Variant(std::string_view text);
  Variant(std::int32_t value);
  Variant(double value);
  Variant(VariantArray array);
  Variant(std::shared_ptr<Dispatch> object);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept = default;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept = default;
  ~Variant();

  static Variant empty() { return Variant(); }
  static Variant null();
  static Variant boolean(bool value);
  static Variant integer(std::int16_t value);
  static Variant longValue(std::int32_t value) { return Variant(value); }
  static Variant date(OleDate value);

  // Inline: every conversion and every comparison asks it first.
  VarType type() const noexcept {
    static constexpr VarType kTypes[] = {VarType::Empty,   VarType::Null,   VarType::Boolean,
                                         VarType::Integer, VarType::Long,   VarType::Double,
                                         VarType::Date,    VarType::String, VarType::Array,
                                         VarType::Object};
    return kTypes[value_.index()];
  }
  bool isEmpty() const noexcept { return type() == VarType::Empty; }
  bool isNull() const noexcept { return type() == VarType::Null; }
  bool isArray() const noexcept { return type() == VarType::Array; }
  bool isObject() const noexcept { return type() == VarType::Object; }
  bool isString() const noexcept { return type() == VarType::String; }
  bool isNumeric() const noexcept;

  // Basic conversions; they raise ComError 94 for Null, 13 for a mismatch, 6 on overflow.
  std::int32_t toLong() const;
  std::int16_t toInteger() const;
  double toDouble() const;
  bool toBool() const;
  std::string toString() const;
  OleDate toDate() const;

  // Direct access without conversion; raises 13 when the type differs.
  const std::string& asString() const;
  const VariantArray& array() const;
  VariantArray& array();
  const std::shared_ptr<Dispatch>& object() const;

  // Same type and same value (arrays element by element, objects by identity).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };
  struct Int16 {
    std::int16_t value;
    friend bool operator==(Int16, Int16) = default;
  };
  using ArrayBox = std::unique_ptr<VariantArray>;
  using Storage = std::variant<std::monostate, NullTag, bool, Int16, std::int32_t, double,
                               OleDate, std::string, ArrayBox, std::shared_ptr<Dispatch>>;
  Storage value_;
};

// The number formed by the leading decimal digits of a text, 0 when it has none.
// With skipBlanks, spaces between the digits are ignored, as Basic's Val does.
std::int64_t leadingDigitsValue(std::string_view text, bool skipBlanks = false);

// Text of a double the way Basic's CStr writes it (up to 15 significant digits,
// no trailing zeros, "E+nn" exponent form for very large or small values).
std::string basicDoubleText(double value);

}  // namespace automation

#include "automation/VariantArray.h"
