#include <langinfo.h>

#include <clocale>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "suite/OdbcInternal.h"

#include <odbcinst.h>

namespace suite::odbc {

// unixODBC converts between UTF-16 and the bytes of an ANSI driver with the
// process's character set; under the "C" locale that is ASCII and it silently
// cuts text at the first other character.
void ensureDriverCharacterSet() {
  auto utf8 = [] {
    const char* set = nl_langinfo(CODESET);
    return set && (automation::iequals(set, "UTF-8") || automation::iequals(set, "utf8"));
  };
  if (utf8()) return;
  for (const char* name : {"C.UTF-8", "C.utf8", ""})
    if (std::setlocale(LC_CTYPE, name) && utf8()) return;
  throw automation::ComError(OdbcSession::kConnectionFailed, OdbcSession::kErrorSource,
                             "Kein UTF-8-Zeichensatz verfügbar (Locale C.UTF-8 fehlt)");
}

std::string registeredDriverLibrary(const std::string& name) {
  char buffer[1024] = {};
  SQLGetPrivateProfileString(name.c_str(), "Driver", "", buffer, sizeof buffer, "odbcinst.ini");
  return buffer;
}

}  // namespace suite::odbc
