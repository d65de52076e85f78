#include "framework/component/DatabaseConnection.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "automation/Text.h"
#include "platform/Environment.h"
#include "platform/FileRights.h"
#include "platform/Terminal.h"
#include "suite/ConnectionText.h"

namespace framework {

void addConnectionOptions(CLI::App& cmd, ConnectionOptions& o) {
  auto* connection = cmd.add_option("--connection", o.connection, "ODBC connection string, without password");
  auto* dsn = cmd.add_option("--dsn", o.dsn, "ODBC data source name");
  connection->excludes(dsn);
  cmd.add_option("--login-timeout", o.loginTimeout, "seconds to wait for the login (default 15)")
      ->check(CLI::Range(1, 3600));
  cmd.add_option("--query-timeout", o.queryTimeout,
                 "seconds a statement may take before it is cancelled (default 0: no limit)")
      ->check(CLI::Range(0, 86400));
}

std::optional<std::string> dsnRefusal(std::string_view dsn) {
  if (suite::OdbcSession::carriesPassword("DSN=" + std::string(dsn)))
    return "the data source name carries a password; leave it out and give it in $" +
           std::string(kPasswordVariable) + " or at the prompt";
  for (char c : dsn)
    if (c == ';' || c == '{' || c == '}' || c == '=' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return std::string("a data source name holds no ';', '{', '}', '=' or control characters: give further "
                         "attributes in the data source or use --connection");
  return std::nullopt;
}

std::optional<std::string> passwordRefusal(std::string_view password) {
  if (password.find('\0') != std::string_view::npos)
    return "the password holds a NUL byte, which no driver can pass on";
  // SQL Server's passwords are sysname: at most 128 UTF-16 units; FreeTDS cuts longer ones silently.
  std::size_t units = 0;
  for (unsigned char c : password)
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  if (units > kMaxPasswordLength)
    return "the password is longer than " + std::to_string(kMaxPasswordLength) +
           " characters, the most SQL Server takes";
  return std::nullopt;
}

namespace {

const std::string kFileKeysRefused =
    ": dbupdate refuses the keys that make a driver write, trace or load files (DumpFile, DumpFileAppend, "
    "DebugFlags, Trace, TraceFile, TraceLibrary, SaveFile, FileDSN, DMEnvAttr, DMConnAttr, DMStmtAttr, LoadExt, "
    "log files and their kin)";

}  // namespace

std::optional<std::string> driverRefusal(const std::string& driver) {
  if (driver.find('/') != std::string::npos) {
    const char* allowed = std::getenv(kAllowedDriversVariable);
    for (std::string_view list = allowed ? allowed : ""; !list.empty();) {
      const std::size_t colon = std::min(list.find(':'), list.size());
      const std::string entry(list.substr(0, colon));
      if (!entry.empty() && entry.front() == '/' && platform::sameFile(entry, driver)) return std::nullopt;
      list.remove_prefix(std::min(colon + 1, list.size()));
    }
    return "the driver " + automation::quotedForMessage(driver) +
           " is a path: give the name the driver manager registers it under (odbcinst -q -d lists them), or "
           "allow the file in $" + std::string(kAllowedDriversVariable);
  }
  if (suite::OdbcSession::registeredDriverLibrary(driver).empty())
    return "the driver " + automation::quotedForMessage(driver) +
           " is not registered with the driver manager (odbcinst -q -d lists those that are)";
  return std::nullopt;
}

std::optional<std::string> dataSourceRefusal(const std::string& dsn) {
  for (const auto& [key, value] : suite::OdbcSession::dataSourceAttributes(dsn)) {
    if (suite::isFileWritingConnectionKey(key))
      return "the data source " + automation::quotedForMessage(dsn) + " sets " + automation::quotedForMessage(key) +
             kFileKeysRefused;
    if (automation::iequals(key, "Driver") && !value.empty())
      if (auto why = driverRefusal(value)) return "the data source " + automation::quotedForMessage(dsn) + ": " + *why;
  }
  return std::nullopt;
}

std::optional<std::string> connectionRefusal(std::string_view connection) {
  std::optional<std::string> refusal;
  suite::forEachReading(connection, [&](const std::vector<suite::ConnectionAttribute>& attributes) {
    for (const auto& a : attributes) {
      if (refusal) return;
      if (suite::isFileWritingConnectionKey(a.key))
        refusal = "the connection string sets " + automation::quotedForMessage(a.key) + kFileKeysRefused;
      else if (automation::iequals(a.key, "Driver"))
        refusal = driverRefusal(a.value);
      else if (automation::iequals(a.key, "DSN"))
        refusal = dataSourceRefusal(a.value);
    }
  });
  return refusal;
}

void checkConnectionOptions(const ConnectionOptions& o) {
  if (o.connection.empty() == o.dsn.empty()) throw UsageError("give --connection STRING or --dsn NAME");
  if (auto why = dsnRefusal(o.dsn); !o.dsn.empty() && why) throw UsageError(*why);
  // A text that reads two ways may carry a password the masking does not see.
  if (std::string why; !o.connection.empty() && !suite::parseConnectionText(o.connection, &why))
    throw UsageError("the connection string cannot be read: " + why +
                     " (a value holding ';' goes in braces, {...}, with '}}' for '}')");
  // A password on the command line shows in the process list and the shell's history.
  if (suite::OdbcSession::carriesPassword(o.connection))
    throw UsageError("the connection string carries a password; leave it out and give it in $" +
                        std::string(kPasswordVariable) + " or at the prompt");
  if (auto why = o.dsn.empty() ? connectionRefusal(o.connection) : dataSourceRefusal(o.dsn)) throw UsageError(*why);
}

std::string shownConnection(const ConnectionOptions& o) {
  return suite::redactConnectionText(o.dsn.empty() ? o.connection : "DSN=" + o.dsn);
}

std::optional<std::string> takeSecretVariable(const std::string& name) {
  return platform::takeSecretVariable(name);
}

namespace {

std::string checkedPassword(std::string password, const std::string& from) {
  if (auto why = passwordRefusal(password)) {
    std::fill(password.begin(), password.end(), '\0');
    throw UsageError(from + ": " + *why);
  }
  return password;
}

}  // namespace

std::optional<std::string> readPassword(const std::string& shown) {
  if (auto password = takeSecretVariable(kPasswordVariable))
    return checkedPassword(std::move(*password), "$" + std::string(kPasswordVariable));
  if (!platform::isTerminal(platform::kStandardInput)) return std::nullopt;
  std::string password = platform::readLineWithoutEcho("Password for " + shown + " (empty for none): ");
  std::cerr << "\n";
  return checkedPassword(std::move(password), "the password given");
}

std::optional<std::string> passwordFor(const ConnectionOptions& o, const std::string& shown) {
  suite::OdbcSession::Options session;
  session.connection = o.connection;
  session.dsn = o.dsn;
  if (suite::OdbcSession::integratedLogin(session)) {
    if (auto unused = takeSecretVariable(kPasswordVariable)) std::fill(unused->begin(), unused->end(), '\0');
    return std::string();
  }
  return readPassword(shown);
}

std::string noPasswordReason(const std::string& shown) {
  return "no password for " + shown + ": $" + std::string(kPasswordVariable) +
         " is not set and standard input is no terminal to ask at. Set $" + kPasswordVariable +
         " (empty for a login without one); a connection that logs in integrated says so "
         "(Trusted_Connection=yes) and needs none. No login was tried";
}

std::shared_ptr<suite::OdbcSession> connectDatabase(const ConnectionOptions& o, const std::string& dataPath,
                                                    std::string& password, std::shared_ptr<suite::CallLog> log) {
  suite::OdbcSession::Options session;
  session.connection = o.connection;
  session.dsn = o.dsn;
  session.loginTimeoutSeconds = o.loginTimeout;
  session.queryTimeoutSeconds = o.queryTimeout;
  session.dataPath = dataPath;
  session.applicationName = kApplicationName;
  session.password = std::move(password);
  struct Wipe {
    std::string& text;
    ~Wipe() { std::fill(text.begin(), text.end(), '\0'); }
  } wipe{session.password}, wipeGiven{password};
  return std::make_shared<suite::OdbcSession>(session, std::move(log));
}

std::string describeServer(const suite::OdbcSession::ServerProduct& product) {
  std::string text = product.name.empty() ? std::string("an unnamed server") : product.name;
  if (!product.version.empty()) text += " " + product.version;
  return text;
}

std::string describeDriver(const suite::OdbcSession::ServerProduct& product) {
  std::string text = product.driver.empty() ? std::string("an unnamed driver") : product.driver;
  if (!product.driverVersion.empty()) text += " " + product.driverVersion;
  return text;
}

std::optional<std::string> serverRefusal(const suite::OdbcSession::ServerProduct& product) {
  if (!automation::icontains(product.name, "Microsoft SQL Server"))
    return "the server is " + describeServer(product) +
           ", not Microsoft SQL Server; the update's statements are written for SQL Server only";
  const int major = std::atoi(product.version.c_str());
  if (major < kMinimumSqlServerMajor)
    return "the server is " + describeServer(product) + "; the update needs SQL Server 2012 (version " +
           std::to_string(kMinimumSqlServerMajor) + ") or later";
  return std::nullopt;
}

}  // namespace framework
