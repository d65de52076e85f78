// Running a batch: one statement handle, every result drained so that no
// message or late error is lost, the first result set read and converted,
// and a lost connection or a timeout named as such.
#include <algorithm>
#include <limits>

#include "automation/ComError.h"
#include "automation/VariantArray.h"
#include "suite/OdbcInternal.h"
#include "suite/SqlServerText.h"

namespace suite {

using automation::ComError;
using automation::Variant;
using automation::toUtf16;
using odbc::describe;
using odbc::Diagnostic;
using odbc::diagnostics;
using odbc::toUtf8;
using odbc::wide;
namespace tsql = sqlserver;

namespace odbc {
std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Diagnostic> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(),
                          static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    Diagnostic d;
    d.state = toUtf8(reinterpret_cast<const char16_t*>(state), 5);
    d.native = native;
    // Some driver managers count the length in bytes of the driver's text: stop at the end mark too.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                          text.size() - 1);
    n = static_cast<std::size_t>(std::find(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), 0) -
                                 text.begin());
    d.message = toUtf8(reinterpret_cast<const char16_t*>(text.data()), n);
    out.push_back(std::move(d));
  }
  return out;
}

std::string describe(const std::vector<Diagnostic>& list) {
  std::string out;
  for (const auto& d : list) {
    if (!out.empty()) out += "\r\n";
    out += d.message + " (SQLSTATE " + d.state + ", Fehler " + std::to_string(d.native) + ")";
  }
  return out;
}

}  // namespace odbc

namespace {

// --- values --------------------------------------------------------------------

enum class Kind { Integer, Bit, Real, Timestamp, Date, Time, Text };

Kind kindOf(SQLSMALLINT type) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return Kind::Integer;
    case SQL_BIT: return Kind::Bit;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return Kind::Real;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return Kind::Timestamp;
    case SQL_TYPE_DATE:
    case SQL_DATE: return Kind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case -154:  // SQL Server's time(n)
      return Kind::Time;
    default: return Kind::Text;  // texts, uniqueidentifier, binary, datetimeoffset, xml
  }
}

// The session's statement handle for one batch, or a handle of its own when
// that one is busy (a batch sent while another is being read).
class Statement {
 public:
  Statement(OdbcSession::Handles& handles, int queryTimeout) : handles_(handles) {
    if (handles.stmt != SQL_NULL_HSTMT && !handles.stmtInUse) {
      handle_ = handles.stmt;
      handles.stmtInUse = shared_ = true;
      return;
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handles.dbc, &handle_)))
      throw ComError(OdbcSession::kStatementFailed, OdbcSession::kErrorSource,
                     "Keine Anweisung möglich: " + describe(diagnostics(SQL_HANDLE_DBC, handles.dbc)));
    if (queryTimeout > 0)
      SQLSetStmtAttr(handle_, SQL_ATTR_QUERY_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeout)), SQL_IS_UINTEGER);
    if (handles.stmt == SQL_NULL_HSTMT) {
      handles.stmt = handle_;
      handles.stmtInUse = shared_ = true;
    }
  }
  // Whatever ends a batch otherwise (an error of the driver, a lost
  // connection, an exception) frees the handle, as a handle of its own is.
  ~Statement() {
    if (shared_) {
      handles_.stmtInUse = false;
      if (drained_ && SQL_SUCCEEDED(SQLFreeStmt(handle_, SQL_CLOSE))) return;
      handles_.stmt = SQL_NULL_HSTMT;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }
  // Every result was read up to SQL_NO_DATA: the handle can serve the next batch.
  void drained() { drained_ = true; }

 private:
  OdbcSession::Handles& handles_;
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
  bool shared_ = false;
  bool drained_ = false;
};

}  // namespace

// --- running a batch -----------------------------------------------------------

namespace {

// FreeTDS reports the end of the connection (its client message 20017,
// "Unexpected EOF from the server") at a severity that makes it look
// informational: it is the loss of the connection.
bool lostConnection(const Diagnostic& d) {
  return d.native == 20017;
}

}  // namespace

void OdbcSession::message(const std::string& text) {
  recorder_.event("Message", callArguments(Variant(text)), [&] {
    if (sink_) sink_(text);
  });
}

namespace {

Variant readValue(SQLHSTMT stmt, SQLUSMALLINT column, Kind kind, std::vector<SQLWCHAR>& buffer,
                  std::vector<Diagnostic>& errors) {
  SQLLEN indicator = 0;
  auto failed = [&](SQLRETURN rc) {
    if (SQL_SUCCEEDED(rc)) return false;
    for (auto& d : diagnostics(SQL_HANDLE_STMT, stmt)) errors.push_back(std::move(d));
    return true;
  };
  switch (kind) {
    case Kind::Integer: {
      SQLBIGINT value = 0;
      if (failed(SQLGetData(stmt, column, SQL_C_SBIGINT, &value, sizeof value, &indicator))) return {};
      if (indicator == SQL_NULL_DATA) return Variant::null();
      if (value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(value));
      return Variant(static_cast<double>(value));
    }
    case Kind::Bit: {
      unsigned char value = 0;
      if (failed(SQLGetData(stmt, column, SQL_C_BIT, &value, sizeof value, &indicator))) return {};
      if (indicator == SQL_NULL_DATA) return Variant::null();
      return Variant::boolean(value != 0);
    }
    case Kind::Real: {
      double value = 0;
      if (failed(SQLGetData(stmt, column, SQL_C_DOUBLE, &value, sizeof value, &indicator))) return {};
      if (indicator == SQL_NULL_DATA) return Variant::null();
      return Variant(value);
    }
    case Kind::Timestamp:
    case Kind::Date: {
      SQL_TIMESTAMP_STRUCT ts{};
      if (failed(SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator))) return {};
      if (indicator == SQL_NULL_DATA) return Variant::null();
      return Variant::date(automation::makeOleDate(
          {ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second}));
    }
    case Kind::Time: {
      SQL_TIME_STRUCT t{};
      if (failed(SQLGetData(stmt, column, SQL_C_TYPE_TIME, &t, sizeof t, &indicator))) return {};
      if (indicator == SQL_NULL_DATA) return Variant::null();
      return Variant::date(automation::makeOleDate({1899, 12, 30, t.hour, t.minute, t.second}));
    }
    case Kind::Text: break;
  }
  if (buffer.size() < 8192) buffer.resize(8192);
  const auto bytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
  const auto* units = reinterpret_cast<const char16_t*>(buffer.data());
  std::u16string text;  // only for a value longer than the buffer
  for (bool first = true;; first = false) {
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(), bytes, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (failed(rc)) return {};
    if (indicator == SQL_NULL_DATA) return Variant::null();
    const bool whole = indicator != SQL_NO_TOTAL && indicator < bytes;
    const std::size_t got =
        whole ? static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) : buffer.size() - 1;
    const bool last = rc == SQL_SUCCESS || whole;
    if (first && last) return Variant(toUtf8(units, got));
    text.append(units, got);
    if (last) break;
  }
  return Variant(toUtf8(text.data(), text.size()));
}

}  // namespace

OdbcSession::Rows OdbcSession::run(const std::string& sql, Want want) {
  if (!handles_ || !handles_->connected)
    throw ComError(kConnectionFailed, kErrorSource, "Keine Verbindung zur Datenbank");
  Statement stmt(*handles_, queryTimeout_);
  Rows result;
  std::vector<Diagnostic> errors;
  // Messages go to the sink as they come; errors are raised once the batch is drained.
  auto collect = [&](SQLRETURN rc) {
    if (rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO) return;
    for (auto& d : diagnostics(SQL_HANDLE_STMT, stmt.get())) {
      if (d.info() && lostConnection(d)) d.state = "08S01";
      if (d.info())
        message(d.message);
      else
        errors.push_back(std::move(d));
    }
  };

  // Reads the result the statement stands on: the first result set is the
  // answer, later ones are fetched only for the messages and errors they carry.
  auto readResult = [&] {
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns)) || columns <= 0) return;
    const bool keep = want != Want::Nothing && !result.resultSet;
    std::vector<Kind> kinds;
    if (keep) {
      result.resultSet = true;
      result.columns = static_cast<std::size_t>(columns);
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLSMALLINT type = 0, nameLength = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLWCHAR name[256];
        SQLDescribeColW(stmt.get(), c, name, 256, &nameLength, &type, &size, &digits, &nullable);
        kinds.push_back(kindOf(type));
      }
    }
    for (;;) {
      const SQLRETURN fetched = SQLFetch(stmt.get());
      if (fetched == SQL_NO_DATA) break;
      collect(fetched);
      if (!SQL_SUCCEEDED(fetched)) break;
      if (!keep || (want == Want::FirstRow && !result.rows.empty())) continue;
      std::vector<Variant> row;
      for (std::size_t c = 0; c < kinds.size(); ++c)
        row.push_back(readValue(stmt.get(), static_cast<SQLUSMALLINT>(c + 1), kinds[c], handles_->column, errors));
      result.rows.push_back(std::move(row));
    }
  };

  // The text is the driver's only while the call runs: a batch sent from
  // inside this one (a message's handler) takes its own.
  std::u16string text = std::move(handles_->wideText);
  toUtf16(sql, text);
  SQLRETURN rc = SQLExecDirectW(stmt.get(), wide(text), static_cast<SQLINTEGER>(text.size()));
  handles_->wideText = std::move(text);
  bool drained = false;
  std::vector<Diagnostic> previousFailure;
  for (int failures = 0;;) {
    collect(rc);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_ERROR && rc != SQL_NO_DATA) {
      errors.push_back({"HY000", 0, "Unerwartete Antwort des Treibers (" + std::to_string(rc) + ")"});
      break;
    }
    if (SQL_SUCCEEDED(rc)) readResult();
    rc = SQLMoreResults(stmt.get());
    if (rc == SQL_NO_DATA) {
      drained = true;
      break;
    }
    if (rc == SQL_ERROR) {
      // A driver that cannot move on repeats itself; a lost connection ends the
      // batch. Either way the call fails with what has been taken.
      auto list = diagnostics(SQL_HANDLE_STMT, stmt.get());
      const bool lost = std::any_of(list.begin(), list.end(),
                                    [](const Diagnostic& d) { return d.state.rfind("08", 0) == 0; });
      if (list == previousFailure) break;  // taken already
      if (lost || list.empty() || ++failures > 10000) {
        collect(rc);
        break;
      }
      previousFailure = std::move(list);
    } else {
      previousFailure.clear();
    }
  }
  // FreeTDS answers a batch whose connection closed before any reply as if
  // it had run without a result: a lost connection must not pass for success.
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!SQL_SUCCEEDED(SQLGetConnectAttr(handles_->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)))
    dead = SQL_CD_FALSE;
  const bool lost = dead == SQL_CD_TRUE || std::any_of(errors.begin(), errors.end(), [](const Diagnostic& d) {
                      return d.state.rfind("08", 0) == 0;
                    });
  // Said first and alike whatever the driver says of it.
  if (lost)
    errors.insert(errors.begin(),
                  {"08S01", 0, "Die Verbindung zum Server ist abgebrochen; ob die Anweisung lief, ist unbekannt"});
  lost_ = lost_ || lost;
  if (drained && !lost) stmt.drained();
  const bool timedOut = std::any_of(errors.begin(), errors.end(), [](const Diagnostic& d) { return d.state == "HYT00"; });
  if (timedOut && queryTimeout_ > 0)
    errors.insert(errors.begin(), {"HYT00", 0,
                                   "Keine Antwort innerhalb der Zeitgrenze von " + std::to_string(queryTimeout_) +
                                       " s für eine Anweisung; sie wurde abgebrochen"});
  if (!errors.empty()) throw ComError(kStatementFailed, kErrorSource, describe(errors));
  return result;
}

OdbcSession::Reached OdbcSession::reached() {
  const Rows rows = run(sqlserver::reachedQuery(), Want::FirstRow);
  Reached r;
  if (rows.rows.empty() || rows.rows.front().size() < 2) return r;
  const auto text = [](const Variant& v) { return v.isEmpty() || v.isNull() ? std::string() : v.toString(); };
  r.server = text(rows.rows.front()[0]);
  r.database = text(rows.rows.front()[1]);
  return r;
}

Variant OdbcSession::firstResult(const std::string& sql, Want want) {
  Rows rows = run(sql, want);
  if (rows.rows.empty()) return Variant();
  if (want == Want::FirstRow) return rows.rows.front().front();
  automation::VariantArray array(rows.columns, rows.rows.size());
  for (std::size_t r = 0; r < rows.rows.size(); ++r)
    for (std::size_t c = 0; c < rows.columns; ++c)
      array.at(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r)) = std::move(rows.rows[r][c]);
  return Variant(std::move(array));
}

void OdbcSession::ensureNoOpenTransaction(const std::string& culprit, const std::string& lost) {
  const Rows count = run(tsql::transactionCountQuery(), Want::FirstRow);
  const Variant& first = count.rows.empty() ? Variant() : count.rows.front().front();
  const std::int32_t open = first.isNumeric() ? first.toLong() : 0;
  if (open <= 0) return;
  std::string rolledBack = "sie wurde zurückgerollt, mit allem, was darin geschah";
  try {
    run(tsql::rollbackOpenTransactions(), Want::Nothing);
  } catch (const ComError& e) {
    rolledBack = "sie ließ sich nicht zurückrollen (" + e.description() +
                 "), die Verbindung rollt sie beim Schließen zurück";
  }
  throw ComError(kStatementFailed, kErrorSource,
                 culprit + " hat eine Transaktion offen gelassen (@@TRANCOUNT = " + std::to_string(open) +
                     "): " + rolledBack + "; " + lost);
}

}  // namespace suite
