#include "framework/inputs/VariantJson.h"

#include <cstdio>

#include "automation/Dispatch.h"
#include "automation/Text.h"

namespace framework {

using automation::Variant;
using automation::VarType;

namespace {

std::string isoDate(automation::OleDate date) {
  auto p = automation::splitOleDate(date);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

automation::OleDate parseIsoDate(const JsonValue& v) {
  automation::DateParts p;
  char t = 0;
  const std::string& s = v.asString();
  int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &p.year, &p.month, &p.day, &t, &p.hour,
                      &p.minute, &p.second);
  if (!(n == 3 || (n == 7 && (t == 'T' || t == ' '))) || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > 31 || p.hour > 23 || p.minute > 59 || p.second > 59)
    throw JsonError(v.position(),
                    "a date \"yyyy-mm-ddThh:mm:ss\" was expected, found " + automation::quotedForMessage(s));
  return automation::makeOleDate(p);
}

}  // namespace

nlohmann::ordered_json variantToJson(const Variant& value) {
  switch (value.type()) {
    case VarType::Empty: return {{"Empty", nullptr}};
    case VarType::Null: return {{"Null", nullptr}};
    case VarType::Boolean: return {{"Boolean", value.toBool()}};
    case VarType::Integer: return {{"Integer", value.toInteger()}};
    case VarType::Long: return {{"Long", value.toLong()}};
    case VarType::Double: return {{"Double", value.toDouble()}};
    case VarType::Date: return {{"Date", isoDate(value.toDate())}};
    case VarType::String: return {{"String", value.asString()}};
    case VarType::Object:
      return {{"Object", value.object() ? value.object()->typeName() : std::string("Nothing")}};
    case VarType::Array: {
      const auto& array = value.array();
      nlohmann::ordered_json bounds = nlohmann::ordered_json::array({array.count(1)});
      if (array.dimensions() == 2) bounds.push_back(array.count(2));
      nlohmann::ordered_json items = nlohmann::ordered_json::array();
      for (const auto& item : array.elements()) items.push_back(variantToJson(item));
      return {{"Array", {{"bounds", bounds}, {"items", items}}}};
    }
  }
  return nullptr;
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (c >= 0x80) {
      length = automation::utf8SequenceLength(text, i);
      if (length != 0) {
        i += length;
        continue;
      }
      length = 1;
    }
    out.append(text.substr(run, i - run));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out.append("\\u00").append(1, kHex[c >> 4]).append(1, kHex[c & 0xF]);
        } else {
          out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
        }
    }
    i += length;
    run = i;
  }
  out.append(text.substr(run));
  out += '"';
}

void appendVariantJson(std::string& out, const Variant& value) {
  switch (value.type()) {
    case VarType::Empty: out += "{\"Empty\":null}"; return;
    case VarType::Null: out += "{\"Null\":null}"; return;
    case VarType::Boolean: out += value.toBool() ? "{\"Boolean\":true}" : "{\"Boolean\":false}"; return;
    case VarType::Integer: out.append("{\"Integer\":").append(std::to_string(value.toInteger())) += '}'; return;
    case VarType::Long: out.append("{\"Long\":").append(std::to_string(value.toLong())) += '}'; return;
    case VarType::Double:
      // Rare; the library's shortest round-trip form keeps traces identical.
      out.append("{\"Double\":").append(nlohmann::json(value.toDouble()).dump()) += '}';
      return;
    case VarType::Date:
      out.append("{\"Date\":\"").append(isoDate(value.toDate())).append("\"}");
      return;
    case VarType::String:
      out += "{\"String\":";
      appendJsonString(out, value.asString());
      out += '}';
      return;
    case VarType::Object:
      out += "{\"Object\":";
      appendJsonString(out, value.object() ? value.object()->typeName() : std::string("Nothing"));
      out += '}';
      return;
    case VarType::Array: {
      const auto& array = value.array();
      out.append("{\"Array\":{\"bounds\":[").append(std::to_string(array.count(1)));
      if (array.dimensions() == 2) out.append(",").append(std::to_string(array.count(2)));
      out += "],\"items\":[";
      bool first = true;
      for (const auto& item : array.elements()) {
        if (!first) out += ',';
        first = false;
        appendVariantJson(out, item);
      }
      out += "]}}";
      return;
    }
  }
}

Variant variantFromJson(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: return Variant::null();
    case JsonValue::Kind::Boolean: return Variant::boolean(v.asBool());
    case JsonValue::Kind::String: return Variant(v.asString());
    case JsonValue::Kind::Number: {
      const std::string& text = v.numberText();
      const bool whole = text.find_first_of(".eE") == std::string::npos;
      if (whole && v.asNumber() >= -2147483648.0 && v.asNumber() <= 2147483647.0)
        return Variant(static_cast<std::int32_t>(v.asInteger()));
      return Variant(v.asNumber());
    }
    case JsonValue::Kind::Array:
      throw JsonError(v.position(), "a value was expected; write arrays as {\"Array\": {...}}");
    case JsonValue::Kind::Object: break;
  }
  const auto& members = v.asObject();
  if (members.size() != 1)
    throw JsonError(v.position(), "a typed value has exactly one member naming its type");
  const auto& [type, body] = members.front();
  if (type == "Empty") return Variant();
  if (type == "Null") return Variant::null();
  if (type == "Boolean") return Variant::boolean(body.asBool());
  if (type == "Integer") {
    auto n = body.asInteger();
    if (n < -32768 || n > 32767) throw JsonError(body.position(), "an Integer lies in -32768..32767");
    return Variant::integer(static_cast<std::int16_t>(n));
  }
  if (type == "Long") {
    auto n = body.asInteger();
    if (n < -2147483648LL || n > 2147483647LL)
      throw JsonError(body.position(), "a Long lies in -2147483648..2147483647");
    return Variant(static_cast<std::int32_t>(n));
  }
  if (type == "Double") return Variant(body.asNumber());
  if (type == "Date") return Variant::date(parseIsoDate(body));
  if (type == "String") return Variant(body.asString());
  if (type == "Array") {
    const JsonValue* bounds = body.find("bounds");
    const JsonValue* items = body.find("items");
    if (!bounds || !items || body.asObject().size() != 2)
      throw JsonError(body.position(), "an Array has exactly the members \"bounds\" and \"items\"");
    const auto& b = bounds->asArray();
    if (b.empty() || b.size() > 2)
      throw JsonError(bounds->position(), "an Array has one or two bounds");
    for (const auto& n : b)
      if (n.asInteger() < 0) throw JsonError(n.position(), "a bound is not negative");
    // The bounds are checked against the items before anything is allocated:
    // a few bytes of input must not ask for gigabytes, nor wrap around.
    const auto& list = items->asArray();
    const auto columns = static_cast<std::uint64_t>(b[0].asInteger());
    const auto rows = b.size() == 2 ? static_cast<std::uint64_t>(b[1].asInteger()) : 1;
    if (rows != 0 && columns > list.size() / rows + 1)
      throw JsonError(bounds->position(), "the Array's bounds give more items than the " +
                                              std::to_string(list.size()) + " found");
    if (columns * rows != list.size())
      throw JsonError(items->position(), "the Array's bounds give " + std::to_string(columns * rows) +
                                             " items, found " + std::to_string(list.size()));
    automation::VariantArray array =
        b.size() == 1 ? automation::VariantArray(static_cast<std::size_t>(columns))
                      : automation::VariantArray(static_cast<std::size_t>(columns),
                                                 static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < list.size(); ++i) {
      Variant item = variantFromJson(list[i]);
      if (array.dimensions() == 1)
        array.at(static_cast<std::int64_t>(i)) = std::move(item);
      else
        array.at(static_cast<std::int64_t>(i % array.count(1)),
                 static_cast<std::int64_t>(i / array.count(1))) = std::move(item);
    }
    return Variant(std::move(array));
  }
  throw JsonError(v.position(), "unknown value type " + automation::quotedForMessage(type) +
                                    " (Empty, Null, Boolean, Integer, Long, Double, Date, "
                                    "String, Array)");
}

}  // namespace framework
