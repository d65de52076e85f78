// Connecting: the connection text handed to the driver (FreeTDS's protocol
// version, the application name, the password in a form FreeTDS 1.3 reads),
// the login with a deadline of our own, and what the driver says of the server.
#include <algorithm>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "automation/ComError.h"
#include "suite/ConnectionText.h"
#include "suite/OdbcInternal.h"

// After OdbcInternal.h: on Windows it needs the types of windows.h.
#include <odbcinst.h>

namespace suite {

using automation::ComError;
using automation::Variant;
using automation::toUtf16;
using odbc::describe;
using odbc::Diagnostic;
using odbc::diagnostics;
using odbc::toUtf8;
using odbc::wide;
namespace errnum = automation::errnum;

namespace {

constexpr const char* kFreeTdsVersion = "7.4";
// Our own deadline around connecting ends this long after the login timeout,
// so that the driver's own timeout, with its clearer message, comes first.
constexpr std::chrono::seconds kConnectGrace{1};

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
  product.driver = info(SQL_DRIVER_NAME);
  product.driverVersion = info(SQL_DRIVER_VER);
  return product;
}

bool OdbcSession::carriesPassword(std::string_view connection) {
  return anyReadingHasKey(connection, [](std::string_view key) {
    return automation::iequals(key, "PWD") || automation::iequals(key, "Password");
  });
}

std::string OdbcSession::registeredDriverLibrary(const std::string& name) {
  return name.empty() ? std::string() : odbc::registeredDriverLibrary(name);
}

std::vector<std::pair<std::string, std::string>> OdbcSession::dataSourceAttributes(const std::string& dsn) {
  std::vector<std::pair<std::string, std::string>> attributes;
  if (dsn.empty()) return attributes;
  // Without a key the driver manager lists the section's keys, each ended by a NUL.
  std::vector<char> keys(1 << 16, '\0');
  const int size = SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()),
                                              "odbc.ini");
  std::vector<std::string> names;
  for (std::size_t pos = 0; size > 0 && pos < static_cast<std::size_t>(size) && keys[pos] != '\0';) {
    names.emplace_back(keys.data() + pos);
    pos += names.back().size() + 1;
  }
  // The keys that matter are asked for by name as well, in case the listing is cut.
  for (const char* known : {"Driver", "DumpFile", "DumpFileAppend", "DebugFlags", "Trace", "TraceFile",
                            "TraceLibrary", "SaveFile", "FileDSN", "DMEnvAttr", "DMConnAttr", "DMStmtAttr",
                            "LoadExt", "QueryLogFile", "StatsLogFile", "QueryLog_On", "StatsLog_On", "LogFile"})
    if (std::find_if(names.begin(), names.end(), [&](const std::string& n) {
          return automation::iequals(n, known);
        }) == names.end())
      names.emplace_back(known);
  for (const auto& name : names) {
    std::vector<char> value(4096, '\0');
    const int n = SQLGetPrivateProfileString(dsn.c_str(), name.c_str(), "\x01", value.data(),
                                             static_cast<int>(value.size()), "odbc.ini");
    const std::string text(value.data(), n > 0 ? std::strlen(value.data()) : 0);
    if (text != "\x01") attributes.emplace_back(name, text);
  }
  return attributes;
}

bool OdbcSession::integratedLogin(const Options& options) {
  const auto integrated = [](std::string_view key, std::string_view value) {
    const auto isAny = [&](std::initializer_list<std::string_view> words) {
      return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return automation::iequals(value, w); });
    };
    if (automation::iequals(key, "Trusted_Connection")) return isAny({"yes", "true", "1"});
    if (automation::iequals(key, "Integrated Security")) return isAny({"sspi", "yes", "true"});
    if (automation::iequals(key, "Authentication"))
      return isAny({"ActiveDirectoryIntegrated", "ActiveDirectoryMsi", "ActiveDirectoryManagedIdentity"});
    return false;
  };
  const auto dataSourceIntegrated = [&](const std::string& dsn) {
    for (const char* key : {"Trusted_Connection", "Integrated Security", "Authentication"})
      if (integrated(key, std::string(automation::trimSpaces(dsnValue(dsn, key))))) return true;
    return false;
  };
  if (!options.dsn.empty()) return dataSourceIntegrated(options.dsn);
  const auto attributes = parseConnectionText(options.connection);
  if (!attributes) return false;
  bool found = false;
  for (const auto& a : *attributes) {
    // The connection's own value wins over its data source's.
    if (automation::iequals(a.key, "Trusted_Connection") || automation::iequals(a.key, "Integrated Security") ||
        automation::iequals(a.key, "Authentication"))
      return integrated(a.key, automation::trimSpaces(a.value));
    if (automation::iequals(a.key, "DSN") && !a.value.empty()) found = dataSourceIntegrated(a.value);
  }
  return found;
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
  recorder_.call("Connect", callArguments(Variant(connectionInfo_), Variant(options.loginTimeoutSeconds)), [&] {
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
  odbc::ensureDriverCharacterSet();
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

}  // namespace suite
