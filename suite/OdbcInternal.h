// What the files of the ODBC session share: its handles and a result as
// read, the driver's diagnostics, and text as unixODBC takes it (UTF-16).
// Connecting is in OdbcConnect.cpp, running and draining a batch with the
// conversion of values in OdbcBatch.cpp, the session's operations and the
// schema helper's SQL in OdbcSession.cpp.
#pragma once

#ifdef _WIN32
#include <windows.h>  // Windows' sql.h takes its types from here
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Text.h"
#include "automation/Utf16.h"
#include "automation/Variant.h"
#include "suite/OdbcSession.h"

namespace suite {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

struct OdbcSession::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  // One statement handle serves batch after batch: the driver manager
  // allocates four descriptors with every new one, which cost more than a
  // round trip's own work. Kept only after a batch drained to its end.
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool stmtInUse = false;
  // Reused for every batch: its text as UTF-16 and a column's text.
  std::u16string wideText;
  std::vector<SQLWCHAR> column;

  ~Handles() {
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

struct OdbcSession::Rows {
  bool resultSet = false;  // a result set with columns came back
  std::size_t columns = 0;
  std::vector<std::vector<automation::Variant>> rows;
};

namespace odbc {

// Makes sure the driver manager can hand text on to the driver unchanged
// (OdbcCharacterSetPosix.cpp, OdbcCharacterSetWindows.cpp). Raises
// kConnectionFailed where it cannot.
void ensureDriverCharacterSet();
// The library a driver is registered with, empty when it is not registered.
std::string registeredDriverLibrary(const std::string& name);

inline std::string toUtf8(const char16_t* text, std::size_t length) {
  return automation::fromUtf16(std::u16string_view(text, length));
}

inline SQLWCHAR* wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }


struct Diagnostic {
  std::string state;
  std::int32_t native = 0;
  std::string message;
  bool info() const { return state.rfind("01", 0) == 0; }
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Every diagnostic record of a handle, in order.
std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle);
// "message (SQLSTATE s, Fehler n)", one line each.
std::string describe(const std::vector<Diagnostic>& list);

}  // namespace odbc
}  // namespace suite
