#include "automation/Variant.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "automation/ComError.h"
#include "automation/Dispatch.h"
#include "automation/Text.h"

namespace automation {

namespace {

// Never returns, so callers may end switch branches with it without a return.
[[noreturn]] void raise(std::int32_t number) { throw ComError::standard(number); }

// Basic rounds to even when converting to an integer type; nearbyint does in
// the default rounding mode.
double roundHalfEven(double value) { return std::nearbyint(value); }

// Parses a text as a Basic number: surrounding spaces allowed, optional sign,
// decimal point, exponent, and the hexadecimal form &H.
bool parseNumber(std::string_view text, double& out) {
  // Reports malformed text as false but throws overflow when the value is out of range as a
  // double, so callers must handle both.
  std::string_view t = trimSpaces(text);
  if (t.empty()) return false;
  // The size test sends a bare "&H" to the decimal path, where the '&' makes it fail.
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h')) {
    std::int64_t v = 0;
    // A hex value too large for int64 makes from_chars fail, and the text counts as no number
    // rather than an overflow.
    auto [p, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
    if (ec != std::errc() || p != t.data() + t.size()) return false;
    out = static_cast<double>(v);
    return true;
  }
  std::string s(t);
  if (s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  for (char c : s) {
    // The whitelist accepts only digits, signs, points and exponents; strtod judges their order.
    // The end check then rejects leftovers such as "1-2".
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
    if (!ok) return false;  // strtod would accept "inf", "nan" and hex floats
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  // Only an infinite ERANGE result raises. An underflowing value is accepted as the small number
  // strtod returns.
  if (errno == ERANGE && std::isinf(v)) raise(errnum::kOverflow);
  out = v;
  return true;
}

// Counts days from 1970-01-01, taking the year from March so that the leap day falls last. Eras of
// 400 years hold 146097 days. For 1970-01-01 the sum is 719468, which the offset cancels to 0.
std::int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 +
                       static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil: splits a day count into era, year of era and day of year, then maps
// the March-based month back to January–December.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Day count of the OLE epoch, subtracted so that serial 0 is 1899-12-30.
const std::int64_t kOleEpochDays = daysFromCivil(1899, 12, 30);

std::string twoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string_view varTypeName(VarType type) {
  switch (type) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Double: return "Double";
    case VarType::Date: return "Date";
    case VarType::String: return "String";
    case VarType::Object: return "Object";
    case VarType::Boolean: return "Boolean";
    case VarType::Array: return "Variant()";
  }
  return "Unknown";
}

OleDate makeOleDate(const DateParts& p) {
  // 1899-12-29 at 12:00 has days = -1 and time = 0.5 and becomes -1.5. Before the epoch the time
  // is subtracted, not added.
  double days = static_cast<double>(daysFromCivil(p.year, p.month, p.day) - kOleEpochDays);
  double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
  // OLE dates before the epoch keep the time as a positive fraction of a negative day.
  return OleDate{days >= 0 ? days + time : days - time};
}

// Time is taken from the fraction's absolute value, so -1.5 splits into day -1 at 12:00, which is
// 1899-12-29.
DateParts splitOleDate(OleDate date) {
  double whole = std::trunc(date.serial);
  double frac = std::fabs(date.serial - whole);
  auto seconds = static_cast<std::int64_t>(std::llround(frac * 86400.0));
  // When rounding reaches a full day, the day moves one step away from zero, in the direction of
  // the serial's sign.
  if (seconds >= 86400) {
    seconds -= 86400;
    whole += date.serial >= 0 ? 1 : -1;
  }
  DateParts p;
  civilFromDays(static_cast<std::int64_t>(whole) + kOleEpochDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

Variant::Variant(std::string text) : value_(std::move(text)) {}
Variant::Variant(const char* text) : value_(std::string(text)) {}
Variant::Variant(std::string_view text) : value_(std::string(text)) {}
Variant::Variant(std::int32_t value) : value_(value) {}
Variant::Variant(double value) : value_(value) {}
Variant::Variant(VariantArray array)
    : value_(std::make_unique<VariantArray>(std::move(array))) {}
Variant::Variant(std::shared_ptr<Dispatch> object) : value_(std::move(object)) {}

// ArrayBox is a unique_ptr, so copying it must build a new VariantArray; every other alternative
// copies as a value.
Variant::Variant(const Variant& other) {
  // Arrays are values: a copy owns its own elements.
  std::visit(
      [this](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ArrayBox>)
          value_ = std::make_unique<VariantArray>(*v);
        else
          value_ = v;
      },
      other.value_);
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying first, then moving in, leaves *this unchanged if the copy throws.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant::~Variant() = default;

Variant Variant::null() {
  Variant v;
  v.value_ = NullTag{};
  return v;
}

Variant Variant::boolean(bool value) {
  Variant v;
  v.value_ = value;
  return v;
}

Variant Variant::integer(std::int16_t value) {
  Variant v;
  v.value_ = Int16{value};
  return v;
}

Variant Variant::date(OleDate value) {
  Variant v;
  v.value_ = value;
  return v;
}

// parseNumber can throw overflow, which this noexcept method turns into false.
bool Variant::isNumeric() const noexcept {
  switch (type()) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double: return true;
    case VarType::String: {
      double d = 0;
      try {
        return parseNumber(std::get<std::string>(value_), d);
      } catch (const ComError&) {
        return false;
      }
    }
    default: return false;
  }
}

double Variant::toDouble() const {
  switch (type()) {
    case VarType::Empty: return 0.0;
    case VarType::Null: raise(errnum::kInvalidUseOfNull);
    // Basic's True is -1.
    case VarType::Boolean: return std::get<bool>(value_) ? -1.0 : 0.0;
    case VarType::Integer: return std::get<Int16>(value_).value;
    case VarType::Long: return std::get<std::int32_t>(value_);
    case VarType::Double: return std::get<double>(value_);
    case VarType::Date: return std::get<OleDate>(value_).serial;
    case VarType::String: {
      double d = 0;
      if (!parseNumber(std::get<std::string>(value_), d)) {
        const std::string& s = std::get<std::string>(value_);
        // The strings "True" and "False", whatever their case, also convert, to -1 and 0.
        if (iequals(trimSpaces(s), "True")) return -1.0;
        if (iequals(trimSpaces(s), "False")) return 0.0;
        raise(errnum::kTypeMismatch);
      }
      return d;
    }
    default: raise(errnum::kTypeMismatch);
  }
}

std::int32_t Variant::toLong() const {
  if (const auto* l = std::get_if<std::int32_t>(&value_)) return *l;
  // Halfway values round to even: 2.5 gives 2 and 3.5 gives 4.
  double d = roundHalfEven(toDouble());
  // The negated range test also rejects NaN, since every comparison with NaN is false.
  if (!(d >= std::numeric_limits<std::int32_t>::min() &&
        d <= std::numeric_limits<std::int32_t>::max()))
    raise(errnum::kOverflow);
  return static_cast<std::int32_t>(d);
}

std::int16_t Variant::toInteger() const {
  double d = roundHalfEven(toDouble());
  if (!(d >= std::numeric_limits<std::int16_t>::min() &&
        d <= std::numeric_limits<std::int16_t>::max()))
    raise(errnum::kOverflow);
  return static_cast<std::int16_t>(d);
}

bool Variant::toBool() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return toDouble() != 0.0;
}

std::string Variant::toString() const {
  switch (type()) {
    case VarType::Empty: return {};
    case VarType::Null: raise(errnum::kInvalidUseOfNull);
    case VarType::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case VarType::Integer: return std::to_string(std::get<Int16>(value_).value);
    case VarType::Long: return std::to_string(std::get<std::int32_t>(value_));
    case VarType::Double: return basicDoubleText(std::get<double>(value_));
    case VarType::Date: {
      DateParts p = splitOleDate(std::get<OleDate>(value_));
      // Serial 0.5 gives "30.12.1899 12:00:00". A midnight time leaves the time part off.
      std::string s = twoDigits(p.day) + "." + twoDigits(p.month) + "." + std::to_string(p.year);
      if (p.hour || p.minute || p.second)
        s += " " + twoDigits(p.hour) + ":" + twoDigits(p.minute) + ":" + twoDigits(p.second);
      return s;
    }
    case VarType::String: return std::get<std::string>(value_);
    default: raise(errnum::kTypeMismatch);
  }
}

OleDate Variant::toDate() const {
  if (const auto* d = std::get_if<OleDate>(&value_)) return *d;
  // Strings are never parsed as dates.
  if (type() == VarType::String) raise(errnum::kTypeMismatch);
  return OleDate{toDouble()};
}

const std::string& Variant::asString() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  raise(errnum::kTypeMismatch);
}

const VariantArray& Variant::array() const {
  if (const auto* a = std::get_if<ArrayBox>(&value_)) return **a;
  raise(errnum::kTypeMismatch);
}

VariantArray& Variant::array() {
  if (auto* a = std::get_if<ArrayBox>(&value_)) return **a;
  raise(errnum::kTypeMismatch);
}

const std::shared_ptr<Dispatch>& Variant::object() const {
  if (const auto* o = std::get_if<std::shared_ptr<Dispatch>>(&value_)) return *o;
  raise(errnum::kTypeMismatch);
}

// Mismatched alternatives are never equal, even for 1 and 1.0. Doubles compare as doubles, so NaN
// is not equal to itself.
bool operator==(const Variant& a, const Variant& b) {
  if (a.value_.index() != b.value_.index()) return false;
  if (a.isArray()) return a.array() == b.array();
  return a.value_ == b.value_;
}

// "12 34" gives 1234 with skipBlanks and 12 without. A leading sign stops the scan and gives 0.
std::int64_t leadingDigitsValue(std::string_view text, bool skipBlanks) {
  std::int64_t value = 0;
  for (char c : text) {
    if (skipBlanks && (c == ' ' || c == '\t')) continue;
    if (c < '0' || c > '9') break;
    // Once value reaches max/10 - 9, further digits are no longer added, so the product stays
    // within int64.
    if (value < std::numeric_limits<std::int64_t>::max() / 10 - 9) value = value * 10 + (c - '0');
  }
  return value;
}

std::string basicDoubleText(double value) {
  // Also returns "0" for -0.0.
  if (value == 0.0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s(buf);
  auto e = s.find('E');
  std::string mantissa = e == std::string::npos ? s : s.substr(0, e);
  // Zeros are trimmed only after a decimal point, so "100" keeps its zeros while "1.50000" becomes
  // "1.5".
  if (mantissa.find('.') != std::string::npos) {
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  }
  if (e == std::string::npos) return mantissa;
  std::string exponent = s.substr(e + 1);  // e.g. "+20" or "-07"
  char sign = exponent[0];
  std::string digits = exponent.substr(1);
  while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
  return mantissa + "E" + sign + digits;
}

}  // namespace automation
