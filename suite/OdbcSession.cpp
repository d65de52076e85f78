#include "suite/OdbcSession.h"

#include <langinfo.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "suite/ConnectionText.h"
#include "suite/SqlServerText.h"

namespace suite {

using automation::ComError;
using automation::Variant;
namespace errnum = automation::errnum;
namespace tsql = sqlserver;

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

namespace {

constexpr const char* kFreeTdsVersion = "7.4";
// Our own deadline around connecting ends this long after the login timeout,
// so that the driver's own timeout, with its clearer message, comes first.
constexpr std::chrono::seconds kConnectGrace{1};

// --- text ----------------------------------------------------------------------

using automation::toUtf16;

std::string toUtf8(const char16_t* text, std::size_t length) {
  return automation::fromUtf16(std::u16string_view(text, length));
}

SQLWCHAR* wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// unixODBC converts between UTF-16 and the bytes of an ANSI driver with the
// process's character set; under the "C" locale that is ASCII and it silently
// cuts text at the first other character.
void ensureUtf8CharacterSet() {
  auto utf8 = [] {
    const char* set = nl_langinfo(CODESET);
    return set && (automation::iequals(set, "UTF-8") || automation::iequals(set, "utf8"));
  };
  if (utf8()) return;
  for (const char* name : {"C.UTF-8", "C.utf8", ""})
    if (std::setlocale(LC_CTYPE, name) && utf8()) return;
  throw ComError(OdbcSession::kConnectionFailed, OdbcSession::kErrorSource,
                 "Kein UTF-8-Zeichensatz verfügbar (Locale C.UTF-8 fehlt)");
}

// --- connection strings ----------------------------------------------------------

// The value of a key in a connection text, read by the same rules that mask it.
std::optional<std::string> connectionValue(std::string_view text, std::string_view key) {
  const auto attributes = parseConnectionText(text);
  if (!attributes) return std::nullopt;
  for (const auto& a : *attributes)
    if (automation::iequals(a.key, key)) return a.value;
  return std::nullopt;
}

// The library of a driver: the path a connection names, or the one
// odbcinst.ini registers under the driver's name (FreeTDS may be registered
// as "SqlSrv" as well as "FreeTDS").
std::string driverLibrary(const std::string& driver) {
  if (driver.find('/') != std::string::npos) return driver;
  char buffer[1024] = {};
  SQLGetPrivateProfileString(driver.c_str(), "Driver", "", buffer, sizeof buffer, "odbcinst.ini");
  return buffer;
}

bool isFreeTds(const std::string& driver) {
  const std::string library = driverLibrary(driver);
  const auto slash = library.find_last_of('/');
  return automation::istartsWith(slash == std::string::npos ? library : library.substr(slash + 1), "libtdsodbc");
}

std::string dsnValue(const std::string& dsn, const char* key) {
  char buffer[1024] = {};
  SQLGetPrivateProfileString(dsn.c_str(), key, "", buffer, sizeof buffer, "odbc.ini");
  return buffer;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A value in braces, "}" doubled, as ODBC reads it.
std::string braced(std::string_view value) { return "{" + automation::replaceAll(value, "}", "}}") + "}"; }

// The password for the driver, "PWD=...;": braced ("}" doubled) as ODBC has
// it, but a password holding '}' goes unbraced where that reads the same,
// since FreeTDS before 1.3.21 keeps "}}" as two braces. Always followed by
// ';': FreeTDS 1.3 misreads a braced value that ends the text.
std::string passwordAttribute(std::string_view password) {
  const bool plainReadsTheSame = password.find(';') == std::string_view::npos && !password.empty() &&
                                 password.front() != '{' && !isSpace(password.front()) &&
                                 !isSpace(password.back());
  if (password.find('}') != std::string_view::npos && plainReadsTheSame)
    return "PWD=" + std::string(password) + ";";
  return "PWD=" + braced(password) + ";";
}

// A driver's message with the password masked where the message quotes the
// connection text ("PWD=..." as sent, or as read); a password that is an
// ordinary word ("Server") stays visible elsewhere, where it says nothing.
std::string maskPassword(const std::string& message, std::string_view password) {
  if (password.empty()) return message;
  std::string sent = passwordAttribute(password);
  sent.pop_back();  // the ';'
  const std::string forms[] = {sent, "PWD=" + std::string(password)};
  std::string out;
  for (std::size_t pos = 0;;) {
    const std::size_t at = automation::ifind(message, "PWD=", pos);
    if (at == std::string::npos) {
      out.append(message, pos);
      return out;
    }
    out.append(message, pos, at - pos);
    std::size_t length = 0;
    for (const auto& form : forms)
      if (length == 0 && automation::iequals(std::string_view(message).substr(at, form.size()), form))
        length = form.size();
    out.append(length == 0 ? "PWD=" : "PWD=***");
    pos = at + (length == 0 ? 4 : length);
  }
}

// --- diagnostics ---------------------------------------------------------------

struct Diagnostic {
  std::string state;
  std::int32_t native = 0;
  std::string message;
  bool info() const { return state.rfind("01", 0) == 0; }
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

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

}  // namespace

// --- handles -------------------------------------------------------------------

struct OdbcSession::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;

  ~Handles() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

namespace {

class Statement {
 public:
  explicit Statement(SQLHDBC dbc) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_)))
      throw ComError(OdbcSession::kStatementFailed, OdbcSession::kErrorSource,
                     "Keine Anweisung möglich: " + describe(diagnostics(SQL_HANDLE_DBC, dbc)));
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

}  // namespace

struct OdbcSession::Rows {
  bool resultSet = false;  // a result set with columns came back
  std::size_t columns = 0;
  std::vector<std::vector<Variant>> rows;
};

// --- connection ------------------------------------------------------------------

namespace {

bool usesFreeTds(const OdbcSession::Options& options) {
  if (!options.dsn.empty()) return isFreeTds(dsnValue(options.dsn, "Driver"));
  const auto driver = connectionValue(options.connection, "Driver");
  return driver && isFreeTds(*driver);
}

}  // namespace

std::string OdbcSession::driverConnectionText(const Options& options) {
  if (!options.dsn.empty()) {
    for (char c : options.dsn)
      if (c == ';' || c == '{' || c == '}' || c == '=' || static_cast<unsigned char>(c) < 0x20)
        throw ComError(errnum::kInvalidProcedureCall, kErrorSource,
                       "Ungültiger Name einer Datenquelle: '" + options.dsn + "'");
    if (options.dsn.size() > 255)
      throw ComError(errnum::kInvalidProcedureCall, kErrorSource, "Der Name der Datenquelle ist zu lang");
    std::string text = "DSN=" + options.dsn;
    if (isFreeTds(dsnValue(options.dsn, "Driver")) && dsnValue(options.dsn, "TDS_Version").empty())
      text += std::string(";TDS_Version=") + kFreeTdsVersion;
    if (!options.applicationName.empty() && dsnValue(options.dsn, "APP").empty() &&
        dsnValue(options.dsn, "Application Name").empty())
      text += ";APP=" + braced(options.applicationName);
    return text;
  }
  // A text that does not read one way may mean something else to the driver.
  std::string why;
  if (!parseConnectionText(options.connection, &why))
    throw ComError(errnum::kInvalidProcedureCall, kErrorSource,
                   "Die Verbindungszeichenfolge ist nicht lesbar: " + why);
  std::string text(automation::trimSpaces(options.connection));
  while (!text.empty() && (text.back() == ';' || isSpace(text.back()))) text.pop_back();
  if (usesFreeTds(options) && !connectionValue(text, "TDS_Version"))
    text += std::string(";TDS_Version=") + kFreeTdsVersion;
  if (!options.applicationName.empty() && !connectionValue(text, "APP") &&
      !connectionValue(text, "Application Name"))
    text += ";APP=" + braced(options.applicationName);
  return text;
}

OdbcSession::ServerProduct OdbcSession::serverProduct() const {
  ServerProduct product;
  if (!handles_ || !handles_->connected) return product;
  auto info = [&](SQLUSMALLINT type) {
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(handles_->dbc, type, buffer, sizeof buffer, &bytes))) return std::string();
    std::size_t n = 0;
    while (n < std::size(buffer) - 1 && buffer[n] != 0) ++n;
    return toUtf8(reinterpret_cast<const char16_t*>(buffer), n);
  };
  product.name = info(SQL_DBMS_NAME);
  product.version = info(SQL_DBMS_VER);
  return product;
}

bool OdbcSession::carriesPassword(std::string_view connection) {
  return anyReadingHasKey(connection, [](std::string_view key) {
    return automation::iequals(key, "PWD") || automation::iequals(key, "Password");
  });
}

OdbcSession::OdbcSession(const Options& options, std::shared_ptr<CallLog> log)
    : recorder_(kErrorSource, std::move(log)), dataPath_(options.dataPath) {
  if (options.connection.empty() == options.dsn.empty())
    throw ComError(errnum::kInvalidProcedureCall, kErrorSource,
                   "Verbindungszeichenfolge oder Datenquelle angeben, nicht beides");
  if (options.loginTimeoutSeconds < 1)
    throw ComError(errnum::kInvalidProcedureCall, kErrorSource,
                   "Die Anmeldezeit muss mindestens 1 Sekunde sein");
  connectionInfo_ = redactConnectionText(options.dsn.empty() ? options.connection
                                                              : "DSN=" + options.dsn);
  recorder_.call("Connect", {Variant(connectionInfo_), Variant(options.loginTimeoutSeconds)}, [&] {
    connect(options);
    return Variant();
  });
}

OdbcSession::~OdbcSession() = default;

// One SQLDriverConnect in a thread of its own, so that the caller can stop
// waiting at a deadline whatever the driver does. An attempt given up on
// frees its handles itself when the driver returns.
struct OdbcSession::ConnectAttempt {
  std::unique_ptr<Handles> handles;
  std::u16string text;
  SQLRETURN rc = SQL_ERROR;
  bool finished = false;
  bool abandoned = false;
  std::mutex mutex;
  std::condition_variable done;
};

void OdbcSession::connect(const Options& options) {
  ensureUtf8CharacterSet();
  handles_ = std::make_unique<Handles>();
  auto fail = [&](const std::string& why) {
    // A driver may quote the connection string back; the password must not travel on.
    return ComError(kConnectionFailed, kErrorSource,
                    "Keine Verbindung zu '" + connectionInfo_ + "': " + maskPassword(why, options.password));
  };
  std::string text = driverConnectionText(options) + ";";
  if (!options.password.empty()) text += passwordAttribute(options.password);
  auto attempt = std::make_shared<ConnectAttempt>();
  attempt->text = toUtf16(text);
  std::fill(text.begin(), text.end(), '\0');
  if (attempt->text.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max()))
    throw ComError(errnum::kInvalidProcedureCall, kErrorSource,
                   "Die Verbindungszeichenfolge ist länger als " +
                       std::to_string(std::numeric_limits<SQLSMALLINT>::max()) + " Zeichen");

  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles_->env)))
    throw fail("ODBC-Umgebung nicht verfügbar");
  SQLSetEnvAttr(handles_->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, handles_->env, &handles_->dbc)))
    throw fail(describe(diagnostics(SQL_HANDLE_ENV, handles_->env)));
  SQLSetConnectAttr(handles_->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(options.loginTimeoutSeconds)),
                    SQL_IS_UINTEGER);

  // Not every driver keeps the login timeout (FreeTDS guessing the protocol
  // version waits for a silent server for ever): the deadline is ours.
  attempt->handles = std::move(handles_);
  std::thread([attempt] {
    const SQLRETURN rc = SQLDriverConnectW(attempt->handles->dbc, nullptr, wide(attempt->text),
                                           static_cast<SQLSMALLINT>(attempt->text.size()), nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    std::fill(attempt->text.begin(), attempt->text.end(), u'\0');
    std::lock_guard lock(attempt->mutex);
    attempt->rc = rc;
    attempt->finished = true;
    attempt->handles->connected = SQL_SUCCEEDED(rc);
    if (attempt->abandoned) attempt->handles.reset();
    attempt->done.notify_all();
  }).detach();
  {
    std::unique_lock lock(attempt->mutex);
    const auto deadline = std::chrono::seconds(options.loginTimeoutSeconds) + kConnectGrace;
    if (!attempt->done.wait_for(lock, deadline, [&] { return attempt->finished; })) {
      attempt->abandoned = true;
      throw fail("keine Antwort des Servers innerhalb der Anmeldezeit von " +
                 std::to_string(options.loginTimeoutSeconds) + " s");
    }
    handles_ = std::move(attempt->handles);
  }
  if (!SQL_SUCCEEDED(attempt->rc)) {
    auto list = diagnostics(SQL_HANDLE_DBC, handles_->dbc);
    // FreeTDS repeats some messages; one of each is enough.
    std::vector<Diagnostic> unique;
    for (auto& d : list)
      if (std::find(unique.begin(), unique.end(), d) == unique.end()) unique.push_back(d);
    std::string why = unique.empty() ? std::string("der Treiber nennt keinen Grund") : describe(unique);
    if (usesFreeTds(options) && passwordAttribute(options.password).find("}}") != std::string::npos)
      why += "\r\n(FreeTDS vor 1.3.21 liest ein Kennwort, das '}' und dazu ';', '{' am Anfang oder "
             "Leerzeichen am Rand hat, nicht richtig)";
    throw fail(why);
  }
  SQLSetConnectAttr(handles_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                    SQL_IS_UINTEGER);
  queryTimeout_ = options.queryTimeoutSeconds;
}

void OdbcSession::ensureNoOpenTransaction(const std::string& build) {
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
                 "Build " + build + " hat eine Transaktion offen gelassen (@@TRANCOUNT = " + std::to_string(open) +
                     "): " + rolledBack + "; der Build ist nicht als erledigt vermerkt");
}

// --- running a batch -----------------------------------------------------------

void OdbcSession::message(const std::string& text) {
  recorder_.event("Message", {Variant(text)}, [&] {
    if (sink_) sink_(text);
  });
}

namespace {

Variant readValue(SQLHSTMT stmt, SQLUSMALLINT column, Kind kind, std::vector<Diagnostic>& errors) {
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
  std::u16string text;
  std::vector<SQLWCHAR> buffer(8192);
  const auto bytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
  for (;;) {
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(), bytes, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (failed(rc)) return {};
    if (indicator == SQL_NULL_DATA) return Variant::null();
    const bool whole = indicator != SQL_NO_TOTAL && indicator < bytes;
    const std::size_t got =
        whole ? static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) : buffer.size() - 1;
    text.append(reinterpret_cast<const char16_t*>(buffer.data()), got);
    if (rc == SQL_SUCCESS || whole) break;
  }
  return Variant(toUtf8(text.data(), text.size()));
}

}  // namespace

OdbcSession::Rows OdbcSession::run(const std::string& sql, Want want) {
  if (!handles_ || !handles_->connected)
    throw ComError(kConnectionFailed, kErrorSource, "Keine Verbindung zur Datenbank");
  Statement stmt(handles_->dbc);
  if (queryTimeout_ > 0)
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeout_)), SQL_IS_UINTEGER);
  std::u16string text = toUtf16(sql);
  Rows result;
  std::vector<Diagnostic> errors;
  // Messages go to the sink as they come; errors are raised once the batch is drained.
  auto collect = [&](SQLRETURN rc) {
    if (rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO) return;
    for (auto& d : diagnostics(SQL_HANDLE_STMT, stmt.get())) {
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
        row.push_back(readValue(stmt.get(), static_cast<SQLUSMALLINT>(c + 1), kinds[c], errors));
      result.rows.push_back(std::move(row));
    }
  };

  SQLRETURN rc = SQLExecDirectW(stmt.get(), wide(text), static_cast<SQLINTEGER>(text.size()));
  std::vector<Diagnostic> previousFailure;
  for (int failures = 0;;) {
    collect(rc);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_ERROR && rc != SQL_NO_DATA) {
      errors.push_back({"HY000", 0, "Unerwartete Antwort des Treibers (" + std::to_string(rc) + ")"});
      break;
    }
    if (SQL_SUCCEEDED(rc)) readResult();
    rc = SQLMoreResults(stmt.get());
    if (rc == SQL_NO_DATA) break;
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
  if (errors.empty() &&
      SQL_SUCCEEDED(SQLGetConnectAttr(handles_->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)) &&
      dead == SQL_CD_TRUE)
    errors.push_back({"08S01", 0, "Die Verbindung zum Server ist abgebrochen; ob die Anweisung lief, ist unbekannt"});
  const bool timedOut = std::any_of(errors.begin(), errors.end(), [](const Diagnostic& d) { return d.state == "HYT00"; });
  if (timedOut && queryTimeout_ > 0)
    errors.insert(errors.begin(), {"HYT00", 0,
                                   "Keine Antwort innerhalb der Zeitgrenze von " + std::to_string(queryTimeout_) +
                                       " s für eine Anweisung; sie wurde abgebrochen"});
  if (!errors.empty()) throw ComError(kStatementFailed, kErrorSource, describe(errors));
  return result;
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

// --- host::DBUSession ----------------------------------------------------------------

std::string OdbcSession::ConnectionInfo() {
  return recorder_.call("ConnectionInfo", {}, [&] { return Variant(connectionInfo_); }).asString();
}

void OdbcSession::Execute(const std::string& sql) {
  recorder_.call("Execute", {Variant(sql)}, [&] {
    run(sql, Want::Nothing);
    ++executed_;
    return Variant();
  });
}

bool OdbcSession::Exists(const std::string& query) {
  return recorder_
      .call("Exists", {Variant(query)},
            [&] { return Variant::boolean(!run(query, Want::FirstRow).rows.empty()); })
      .toBool();
}

Variant OdbcSession::GetValue(const std::string& query) {
  return recorder_.call("GetValue", {Variant(query)}, [&] { return firstResult(query, Want::FirstRow); });
}

Variant OdbcSession::GetRows(const std::string& query) {
  return recorder_.call("GetRows", {Variant(query)}, [&] { return firstResult(query, Want::AllRows); });
}

void OdbcSession::UpdateStatistics(const std::string& table) {
  recorder_.call("UpdateStatistics", {Variant(table)}, [&] {
    run(tsql::updateStatistics(table, kErrorSource), Want::Nothing);
    return Variant();
  });
}

void OdbcSession::WriteVersion(const std::string& versionText, const std::string& kind) {
  recorder_.call("WriteVersion", {Variant(versionText), Variant(kind)}, [&] {
    run(tsql::createVersionLogTable(), Want::Nothing);
    run(tsql::insertVersionLog(versionText, kind), Want::Nothing);
    return Variant();
  });
}

std::string OdbcSession::SQLDate(const Variant& date, std::int16_t flag) {
  return recorder_
      .call("SQLDate", {date, Variant::integer(flag)},
            [&] { return Variant(tsql::dateLiteral(date, kErrorSource)); })
      .asString();
}

std::int32_t OdbcSession::GetMaxId(const std::string& table, const std::string& idColumn) {
  return recorder_
      .call("GetMaxId", {Variant(table), Variant(idColumn)},
            [&] {
              Variant max = firstResult(tsql::maxIdQuery(table, idColumn, kErrorSource), Want::FirstRow);
              return Variant(max.isEmpty() || max.isNull() ? 0 : max.toLong());
            })
      .toLong();
}

std::string OdbcSession::DataPath() {
  return recorder_.call("DataPath", {}, [&] { return Variant(dataPath_); }).asString();
}

void OdbcSession::AlterColumnLength(const std::string& table, const std::string& column,
                                    std::int32_t length) {
  recorder_.call("AlterColumnLength", {Variant(table), Variant(column), Variant(length)}, [&] {
    Rows found = run(tsql::columnTypeQuery(table, column, kErrorSource), Want::FirstRow);
    if (found.rows.empty())
      throw ComError(tsql::kMissingTableOrColumn, kErrorSource,
                     "Die Spalte " + column + " der Tabelle " + table + " gibt es nicht");
    const auto& row = found.rows.front();
    tsql::ColumnType type;
    type.typeName = row.at(0).toString();
    type.maxLength = row.at(1).toLong();
    type.nullable = row.at(2).toBool();
    type.collation = row.at(3).isNull() ? std::string() : row.at(3).toString();
    if (tsql::currentLength(type) == length) return Variant();
    run(tsql::alterColumnLength(table, column, type, length, kErrorSource), Want::Nothing);
    return Variant();
  });
}

namespace {

std::string keyText(const std::string& parent, const std::string& child,
                    const std::string& parentKey, const std::string& childColumn) {
  return child + "." + childColumn + " -> " + parent + "." + parentKey;
}

}  // namespace

OdbcSession::Rows OdbcSession::foreignKeysBetween(const std::string& parentTable,
                                                  const std::string& childTable,
                                                  const std::string& parentKeyColumn,
                                                  const std::string& childColumn) {
  Variant exists = firstResult(
      tsql::columnsExistQuery(parentTable, parentKeyColumn, childTable, childColumn, kErrorSource),
      Want::FirstRow);
  if (exists.isEmpty() || exists.toLong() == 0)
    throw ComError(tsql::kMissingTableOrColumn, kErrorSource,
                   "Tabelle oder Spalte fehlt für den Fremdschlüssel " +
                       keyText(parentTable, childTable, parentKeyColumn, childColumn));
  return run(tsql::foreignKeyNamesQuery(parentTable, childTable, parentKeyColumn, childColumn, kErrorSource),
             Want::AllRows);
}

void OdbcSession::DropForeignKey(const std::string& parentTable, const std::string& childTable,
                                 const std::string& parentKeyColumn,
                                 const std::string& childColumn) {
  recorder_.call(
      "DropForeignKey",
      {Variant(parentTable), Variant(childTable), Variant(parentKeyColumn), Variant(childColumn)},
      [&] {
        const std::string key = keyText(parentTable, childTable, parentKeyColumn, childColumn);
        Rows names = foreignKeysBetween(parentTable, childTable, parentKeyColumn, childColumn);
        if (names.rows.empty())
          throw ComError(tsql::kForeignKeyMissing, kErrorSource,
                         "Es gibt keinen Fremdschlüssel " + key);
        for (const auto& row : names.rows)
          run(tsql::dropForeignKey(childTable, row.at(0).toString(), kErrorSource), Want::Nothing);
        return Variant();
      });
}

void OdbcSession::AddForeignKey(const std::string& parentTable, const std::string& childTable,
                                const std::string& parentKeyColumn, const std::string& childColumn,
                                std::int32_t option) {
  recorder_.call(
      "AddForeignKey",
      {Variant(parentTable), Variant(childTable), Variant(parentKeyColumn), Variant(childColumn),
       Variant(option)},
      [&] {
        const std::string key = keyText(parentTable, childTable, parentKeyColumn, childColumn);
        const std::string add = tsql::addForeignKey(parentTable, childTable, parentKeyColumn,
                                                    childColumn, option, kErrorSource);
        Rows names = foreignKeysBetween(parentTable, childTable, parentKeyColumn, childColumn);
        if (!names.rows.empty())
          throw ComError(tsql::kForeignKeyExists, kErrorSource,
                         "Den Fremdschlüssel " + key + " gibt es schon (" +
                             names.rows.front().at(0).toString() + ")");
        try {
          run(add, Want::Nothing);
        } catch (ComError& e) {
          // 1776: no primary or candidate key of the parent matches the column.
          if (e.description().find(", Fehler 1776)") != std::string::npos) e.setNumber(tsql::kNoReferencedKey);
          throw;
        }
        return Variant();
      });
}

}  // namespace suite
