// DatabaseConnection: how `run` and `status` reach a SQL Server database:
// the connection options, the password, the connection itself and the check
// that the server is one the update is written for.
//
// The password never comes from the command line: it is read from the
// environment variable DBUPDATE_PASSWORD, which is then removed from the
// process's environment (and its text overwritten, so that it does not show in
// /proc/<pid>/environ either), or, when that is unset and standard input is a
// terminal, from a prompt without echo. Echo comes back on every way out of
// the prompt: an answer, end of input, and the signals SIGINT, SIGTERM,
// SIGQUIT and SIGHUP (which then end the program as they would have) and
// SIGTSTP (echo is off again after SIGCONT). A connection string that
// carries a password is refused. Every connection text shown is masked.
// Without a password to give (no variable, no terminal) nothing connects,
// unless the connection logs in integrated and needs none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/ExitCodes.h"
#include "suite/CallLog.h"
#include "suite/OdbcSession.h"

namespace CLI {
class App;
}

namespace framework {

inline constexpr const char* kPasswordVariable = "DBUPDATE_PASSWORD";
// The application name the server shows for dbupdate's connections.
inline constexpr const char* kApplicationName = "dbupdate";

// Driver libraries a site allows by path, separated by ':'. Any other driver
// is taken by the name the driver manager registers it under (odbcinst.ini),
// so that whoever writes a connection text cannot have a library of their
// choosing loaded.
inline constexpr const char* kAllowedDriversVariable = "DBUPDATE_ODBC_DRIVERS";

struct ConnectionOptions {
  std::string connection;
  std::string dsn;
  int loginTimeout = 15;
  // Seconds a statement may take; 0: no limit. An update runs statements that
  // may rightly take long (a script rebuilding a large table), and one cut off
  // fails again at the same place on every retry, so none is set unless asked.
  int queryTimeout = 0;
};

void addConnectionOptions(CLI::App& command, ConnectionOptions& options);

// Why a data source name is refused: one that carries a password (it would be
// shown and logged as it is) or holds ';', '{', '}', '=' or a control
// character (more attributes than a name); nullopt for a plain name.
std::optional<std::string> dsnRefusal(std::string_view dsn);

// SQL Server takes a password of at most this many characters.
inline constexpr std::size_t kMaxPasswordLength = 128;

// Why a password cannot reach the server as it is: a NUL byte (a driver would
// cut it there) or more than kMaxPasswordLength characters (FreeTDS cuts it
// without a word); nullopt when it can.
std::optional<std::string> passwordRefusal(std::string_view password);

// Why a driver (a name or a path) is refused: a path that
// $DBUPDATE_ODBC_DRIVERS does not list, or a name odbcinst.ini does not
// register; nullopt for one to load.
std::optional<std::string> driverRefusal(const std::string& driver);

// Why a connection text or a data source is refused before the driver
// manager reads it: a key that writes, traces or loads files
// (suite::isFileWritingConnectionKey) in any reading of the text or among
// the data source's values, or a driver driverRefusal refuses, also through a
// DSN the text names; nullopt when neither.
std::optional<std::string> connectionRefusal(std::string_view connection);
std::optional<std::string> dataSourceRefusal(const std::string& dsn);

// Raises UsageError for neither or both of connection and DSN, for a refused
// data source name (dsnRefusal), for what connectionRefusal and
// dataSourceRefusal refuse, for a
// connection string that cannot be read one way (see suite/ConnectionText),
// and for one that carries a password.
void checkConnectionOptions(const ConnectionOptions& options);

// The connection as it may be shown: "Driver=...;UID=sa" or "DSN=Kanzlei", masked.
std::string shownConnection(const ConnectionOptions& options);

// Takes a variable out of the environment: its (first) text, after which the
// variable is unset and every "NAME=value" entry overwritten, so that neither child
// processes nor /proc/<pid>/environ show it. Nullopt when it is unset.
std::optional<std::string> takeSecretVariable(const std::string& name);

// From $DBUPDATE_PASSWORD (removed once read) or the prompt (an empty
// answer: none). Nullopt when neither is there: the variable is unset and
// standard input is no terminal (cron, CI). Raises UsageError for a password
// passwordRefusal refuses.
std::optional<std::string> readPassword(const std::string& shownConnection);

// The password a connection logs in with: empty for integrated login (no
// prompt; the variable is removed all the same), else readPassword's.
// Nullopt when one is needed and none is available: the caller refuses
// rather than try a login bound to fail (and count towards a lockout).
std::optional<std::string> passwordFor(const ConnectionOptions& options, const std::string& shownConnection);

// Why a connection is not tried without a password, for `run` and `status`.
std::string noPasswordReason(const std::string& shownConnection);

// What `run` and `status` advise after a failed connection.
inline constexpr const char* kConnectionAdvice =
    "Check the server name and port, the database, the user and the password, and that the server accepts "
    "connections from here; then run again.";

// Connects with APP=dbupdate unless the connection names an application;
// raises ComError -2147467259 when that fails. The password is wiped.
std::shared_ptr<suite::OdbcSession> connectDatabase(const ConnectionOptions& options,
                                                    const std::string& dataPath, std::string& password,
                                                    std::shared_ptr<suite::CallLog> log);

// The oldest SQL Server version the update is written for (2012: its scripts
// use TRY_CONVERT, and FreeTDS is asked for protocol 7.4).
inline constexpr int kMinimumSqlServerMajor = 11;

// Why the server reached is not one to update ("the server is PostgreSQL
// 16.2, not Microsoft SQL Server"), nullopt when it is.
std::optional<std::string> serverRefusal(const suite::OdbcSession::ServerProduct& product);

// "Microsoft SQL Server 16.00.1000"
std::string describeServer(const suite::OdbcSession::ServerProduct& product);
// The ODBC driver's name and version, as the driver gives them.
std::string describeDriver(const suite::OdbcSession::ServerProduct& product);

}  // namespace framework
