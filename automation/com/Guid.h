// A GUID from its "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" text at compile
// time, so that ids kept as text in one header become GUID constants.
#pragma once

#include <guiddef.h>

namespace automation::com {

namespace detail {
constexpr unsigned hexDigit(char c) {
  return c >= '0' && c <= '9' ? unsigned(c - '0')
         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                : throw "not a hexadecimal digit";
}
constexpr unsigned long long hexValue(const char* text, int at, int digits) {
  unsigned long long value = 0;
  for (int i = 0; i < digits; ++i) value = value * 16 + hexDigit(text[at + i]);
  return value;
}
}  // namespace detail

// text: 38 characters with braces.
constexpr GUID guidFromText(const char* text) {
  using detail::hexValue;
  if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' || text[37] != '}')
    throw "not a GUID text";
  GUID g{};
  g.Data1 = static_cast<decltype(g.Data1)>(hexValue(text, 1, 8));
  g.Data2 = static_cast<unsigned short>(hexValue(text, 10, 4));
  g.Data3 = static_cast<unsigned short>(hexValue(text, 15, 4));
  g.Data4[0] = static_cast<unsigned char>(hexValue(text, 20, 2));
  g.Data4[1] = static_cast<unsigned char>(hexValue(text, 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<unsigned char>(hexValue(text, 25 + 2 * i, 2));
  return g;
}

}  // namespace automation::com
