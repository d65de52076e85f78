/*
 * Reads and writes the suite's property collection. Properties live in a vector in first-seen
 * order, and a case-insensitive name map points at their vector slots. Every public method runs
 * its work inside the call recorder under its own name and arguments. write() turns each property
 * into an escaped name:type=value entry after the format tag. load() parses the whole string into
 * a scratch list and only then merges it through put(), so a malformed entry raises before
 * anything changes. Parse problems travel as FormatFault until load() turns them into one ComError
 * that names the entry.
 */
#include "suite/PropertyBag.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

#include "automation/ComError.h"

namespace suite {

using automation::ComError;
using automation::Variant;
using automation::VarType;
namespace errnum = automation::errnum;

namespace {

// Object name given to every ComError raised here and to the recorder.
constexpr const char* kObjectName = "PrCPropBagClass";

// Covers the format's separators (; : =), the escape sign itself and control characters, so
// entries stay splittable and the written string stays on one line.
bool needsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == ';' || c == ':' || c == '=';
}

// Each escaped byte becomes % plus the uppercase hex of its high and low nibble: ';' (0x3B)
// becomes %3B and a newline (0x0A) becomes %0A. Bytes of multibyte UTF-8 are at or above 0x80, so
// they pass through unchanged.
std::string escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (needsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

// Accepts both letter cases, so %3b loads like %3B; -1 marks a character that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Thrown inside the parser; turned into one ComError that names the entry.
struct FormatFault {
  std::string reason;
};

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The i + 2 < size test guards both reads. For 'a%4' (size 3, i = 1) it fails, so hi and lo
    // become -1 and nothing past the end is read.
    int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) throw FormatFault{"unvollständige %-Folge"};
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two hex digits; the loop's ++i then moves past the second one.
    i += 2;
  }
  return out;
}

// std::to_chars without a format gives the shortest text that parses back to the same double, such
// as '0.1'; an error from it is reported as an overflow ComError.
std::string doubleText(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) throw ComError::standard(errnum::kOverflow, kObjectName);
  return std::string(buf, end);
}

// The fixed 19-character layout is exactly what parseDate() requires when the text is read back.
std::string dateText(automation::OleDate date) {
  automation::DateParts p = automation::splitOleDate(date);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

// Empty and Null write no value text, so their entry ends at '=' and only the type number tells
// them apart. Only strings are escaped; the other types never produce the reserved characters in
// the forms written here.
std::string valueText(const Variant& value) {
  switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Boolean: return value.toBool() ? "-1" : "0";
    case VarType::Integer:
    case VarType::Long: return value.toString();
    case VarType::Double: return doubleText(value.toDouble());
    case VarType::Date: return dateText(value.toDate());
    case VarType::String: return escape(value.asString());
    // Arrays, objects and every other variant type raise a type mismatch, which aborts the whole
    // write().
    default: throw ComError::standard(errnum::kTypeMismatch, kObjectName);
  }
}

// Rejects empty text, trailing characters and values outside Int's range. With Int = std::int16_t,
// '40000' fails with result_out_of_range, and '12x' fails because ptr stops at 'x'.
template <class Int>
Int parseInteger(std::string_view text, const char* what) {
  Int value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
    throw FormatFault{std::string("kein gültiger Wert für ") + what + ": '" + std::string(text) +
                      "'"};
  return value;
}

Variant parseDate(std::string_view text) {
  automation::DateParts p;
  char tail = 0;
  // The size check and the %c together make sure nothing follows the seconds; the fields are then
  // checked against month 1–12, day 1–31, hour ≤ 23, minute and second ≤ 59.
  if (text.size() != 19 ||
      std::sscanf(std::string(text).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &p.year, &p.month,
                  &p.day, &p.hour, &p.minute, &p.second, &tail) != 6 ||
      p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour > 23 || p.minute > 59 ||
      p.second > 59)
    throw FormatFault{"kein gültiges Datum: '" + std::string(text) + "'"};
  return Variant::date(automation::makeOleDate(p));
}

Variant parseValue(std::int32_t type, std::string_view text) {
  // The raw type number is cast to VarType; any number without a case here lands in default, and
  // the message names the number.
  switch (static_cast<VarType>(type)) {
    case VarType::Empty:
    case VarType::Null:
      // Empty and Null must have nothing after '='; the raw number, 0 or 1, then decides which of
      // the two is built.
      if (!text.empty()) throw FormatFault{"Empty oder Null mit Wert"};
      return type == 0 ? Variant() : Variant::null();
    case VarType::Integer: return Variant::integer(parseInteger<std::int16_t>(text, "Integer"));
    case VarType::Long: return Variant(parseInteger<std::int32_t>(text, "Long"));
    case VarType::Double: {
      double d = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        throw FormatFault{"kein gültiger Wert für Double: '" + std::string(text) + "'"};
      return Variant(d);
    }
    case VarType::Date: return parseDate(text);
    case VarType::String: return Variant(unescape(text));
    case VarType::Boolean:
      // Only the exact texts valueText writes are accepted, so 'True' or '1' fail.
      if (text == "-1") return Variant::boolean(true);
      if (text == "0") return Variant::boolean(false);
      throw FormatFault{"kein gültiger Wert für Boolean: '" + std::string(text) + "'"};
    default: throw FormatFault{"unbekannter Typ " + std::to_string(type)};
  }
}

}  // namespace

PropertyBag::PropertyBag(std::shared_ptr<CallLog> log) : recorder_(kObjectName, std::move(log)) {}

Variant PropertyBag::convertTo(const Variant& value, std::int16_t varType) {
  // Null is returned unchanged before varType is even looked at, so a Null value never raises
  // here, whatever the type number.
  if (value.isNull()) return value;
  switch (static_cast<VarType>(varType)) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::null();
    case VarType::Integer: return Variant::integer(value.toInteger());
    case VarType::Long: return Variant(value.toLong());
    case VarType::Double: return Variant(value.toDouble());
    case VarType::Date: return Variant::date(value.toDate());
    case VarType::String: return Variant(value.toString());
    case VarType::Boolean: return Variant::boolean(value.toBool());
    default: throw ComError::standard(errnum::kTypeMismatch, kObjectName);
  }
}

// For an existing name, the value and its type are replaced in place, so the position and first
// spelling stay. A new name gets the next vector slot and an index entry. 'Color' after 'color'
// updates the same property.
void PropertyBag::put(const std::string& name, Variant value) {
  if (auto it = index_.find(name); it != index_.end()) {
    props_[it->second].value = std::move(value);
    return;
  }
  index_.emplace(name, props_.size());
  props_.push_back(Property{name, {}, std::move(value)});
}

void PropertyBag::SetProp(const std::string& name, const Variant& value) {
  recorder_.call("SetProp", callArguments(Variant(name), value), [&] {
    // Both checks run before put(), so a rejected name or value leaves the collection unchanged.
    if (name.empty())
      throw ComError(errnum::kInvalidProcedureCall, kObjectName, "Eigenschaft ohne Namen");
    if (value.isArray() || value.isObject())
      throw ComError::standard(errnum::kTypeMismatch, kObjectName);
    put(name, value);
    return Variant();
  });
}

Variant PropertyBag::GetProp(const std::string& name) {
  return recorder_.call("GetProp", callArguments(Variant(name)), [&] {
    auto it = index_.find(name);
    if (it == index_.end())
      throw ComError(errnum::kInvalidProcedureCall, kObjectName,
                     "Eigenschaft '" + name + "' ist nicht vorhanden");
    return props_[it->second].value;
  });
}

void PropertyBag::AddProp(const std::string& name, const std::string& caption,
                          std::int16_t varType, const Variant& defaultValue) {
  recorder_.call(
      "AddProp", callArguments(Variant(name), Variant(caption), Variant::integer(varType), defaultValue), [&] {
        if (name.empty())
          throw ComError(errnum::kInvalidProcedureCall, kObjectName, "Eigenschaft ohne Namen");
        // The default is converted before the existence check, so an unsupported varType raises
        // even for an existing property. An existing property only takes the new caption and keeps
        // its value and type.
        Variant value = convertTo(defaultValue, varType);
        if (auto it = index_.find(name); it != index_.end()) {
          props_[it->second].caption = caption;
        } else {
          index_.emplace(name, props_.size());
          props_.push_back(Property{name, caption, std::move(value)});
        }
        return Variant();
      });
}

void PropertyBag::TransferPropString(bool load, std::string& text) {
  if (load) {
    // Loading leaves text untouched; an empty text loads nothing.
    recorder_.call("TransferPropString", callArguments(Variant::boolean(true), Variant(text)), [&] {
      this->load(text);
      return Variant();
    });
  } else {
    // Saving overwrites text with the string write() returns through the recorder.
    text = recorder_.call("TransferPropString", callArguments(Variant::boolean(false), Variant(text)),
                          [&] { return Variant(write()); })
               .asString();
  }
}

void PropertyBag::ClearProps() {
  recorder_.call("ClearProps", {}, [&] {
    // The vector and the index are cleared together, because a leftover index entry would point
    // put() at a slot that no longer exists.
    props_.clear();
    index_.clear();
    return Variant();
  });
}

// Entries follow vector order. A String property named 'a;b' with value 'x=1' is written as
// 'PB1;a%3Bb:8=x%3D1'.
std::string PropertyBag::write() const {
  std::string out = kFormatTag;
  for (const auto& prop : props_) {
    out += ';';
    out += escape(prop.name);
    out += ':';
    out += std::to_string(static_cast<int>(prop.value.type()));
    out += '=';
    out += valueText(prop.value);
  }
  return out;
}

void PropertyBag::load(const std::string& text) {
  // Empty text means no properties, not a missing tag, so it returns before the tag check.
  if (text.empty()) return;
  std::string_view rest = text;
  std::string_view tag = kFormatTag;
  // The tag must stand alone or be followed directly by ';', so 'PB12;...' and 'XB1' both fail.
  if (rest.substr(0, tag.size()) != tag || (rest.size() > tag.size() && rest[tag.size()] != ';'))
    throw ComError(errnum::kInvalidProcedureCall, kObjectName,
                   "Ungültiger Eigenschaftstext: Kennung '" + std::string(tag) + "' fehlt");
  rest.remove_prefix(tag.size());

  std::vector<std::pair<std::string, Variant>> parsed;
  // entry counts every segment from 1, empty ones included, so the number in an error matches the
  // segment's position in the string.
  std::size_t entry = 0;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';' before each entry
    std::size_t end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    ++entry;
    if (item.empty()) continue;  // a trailing or doubled separator
    try {
      std::size_t colon = item.find(':');
      // '=' is searched from the colon on, so the type is the text between the first ':' and the
      // next '='. For 'n:8=x', colon is 1 and equals is 3, giving the type text '8'.
      std::size_t equals = item.find('=', colon == std::string_view::npos ? 0 : colon);
      if (colon == std::string_view::npos || equals == std::string_view::npos)
        throw FormatFault{"erwartet Name:Typ=Wert"};
      std::string name = unescape(item.substr(0, colon));
      if (name.empty()) throw FormatFault{"Eigenschaft ohne Namen"};
      auto type = parseInteger<std::int32_t>(item.substr(colon + 1, equals - colon - 1), "Typ");
      parsed.emplace_back(std::move(name), parseValue(type, item.substr(equals + 1)));
    } catch (const FormatFault& fault) {
      throw ComError(errnum::kInvalidProcedureCall, kObjectName,
                     "Ungültiger Eigenschaftstext (Eintrag " + std::to_string(entry) +
                         "): " + fault.reason);
    }
  }
  // Entries are merged only after all of them parsed, so a failing string leaves the collection as
  // it was. A name repeated in the string ends with its last value.
  for (auto& [name, value] : parsed) put(name, std::move(value));
}

}  // namespace suite
