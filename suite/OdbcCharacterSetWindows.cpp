#include "suite/OdbcInternal.h"

#include <odbcinst.h>

#include <cwchar>

#include "automation/Text.h"

namespace suite::odbc {

// Windows' driver manager hands UTF-16 to a Unicode driver as it is; Wine's
// hands it on to unixODBC, which has its own process to ask.
void ensureDriverCharacterSet() {}

// A driver's installer lists it under "ODBC Drivers" and gives it a section
// of its own; where that section cannot be read (Wine's installer library
// reads only the list), the listed name stands for its library.
std::string registeredDriverLibrary(const std::string& name) {
  std::vector<WCHAR> list(1 << 15, L'\0');
  WORD size = 0;
  if (!SQLGetInstalledDriversW(list.data(), static_cast<WORD>(list.size() - 1), &size)) return {};
  for (const WCHAR* entry = list.data(); *entry; entry += std::wcslen(entry) + 1) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(entry), std::wcslen(entry));
    if (!automation::iequals(toUtf8(wide.data(), wide.size()), name)) continue;
    WCHAR library[1024] = {};
    const int n = SQLGetPrivateProfileStringW(entry, L"Driver", L"", library, 1024, L"odbcinst.ini");
    if (n <= 0) return name;
    return toUtf8(reinterpret_cast<const char16_t*>(library), static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace suite::odbc
