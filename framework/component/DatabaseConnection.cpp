#include "framework/component/DatabaseConnection.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "automation/Text.h"
#include "suite/ConnectionText.h"

namespace framework {

namespace {

// The prompt's terminal state, for the signal handlers.
termios gSaved{};
termios gQuiet{};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

extern "C" void onSignalAtPrompt(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  if (signal == SIGTSTP) {
    // Stop with echo on; after SIGCONT the prompt goes on silent again.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &stop, nullptr);
    ::raise(SIGTSTP);
    struct sigaction again {};
    again.sa_handler = onSignalAtPrompt;
    ::sigaction(SIGTSTP, &again, nullptr);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gQuiet);
    return;
  }
  // End as the signal would have ended the program.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
}

// Echo off for its lifetime; back on however the prompt is left.
class SilentTerminal {
 public:
  SilentTerminal() {
    active_ = ::tcgetattr(STDIN_FILENO, &gSaved) == 0;
    if (!active_) return;
    gQuiet = gSaved;
    gQuiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    struct sigaction handler {};
    handler.sa_handler = onSignalAtPrompt;
    ::sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &handler, &previous_[i]);
    ::sigaction(SIGTSTP, &handler, &previousStop_);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gQuiet);
  }
  ~SilentTerminal() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    ::sigaction(SIGTSTP, &previousStop_, nullptr);
  }
  SilentTerminal(const SilentTerminal&) = delete;
  SilentTerminal& operator=(const SilentTerminal&) = delete;

 private:
  bool active_ = false;
  struct sigaction previous_[std::size(kEndingSignals)] {};
  struct sigaction previousStop_ {};
};

}  // namespace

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

void checkConnectionOptions(const ConnectionOptions& o) {
  if (o.connection.empty() == o.dsn.empty()) throw UsageError("give --connection STRING or --dsn NAME");
  // A text that reads two ways may carry a password the masking does not see.
  if (std::string why; !o.connection.empty() && !suite::parseConnectionText(o.connection, &why))
    throw UsageError("the connection string cannot be read: " + why +
                     " (a value holding ';' goes in braces, {...}, with '}}' for '}')");
  // A password on the command line shows in the process list and the shell's history.
  if (suite::OdbcSession::carriesPassword(o.connection))
    throw UsageError("the connection string carries a password; leave it out and give it in $" +
                        std::string(kPasswordVariable) + " or at the prompt");
}

std::string shownConnection(const ConnectionOptions& o) {
  return suite::redactConnectionText(o.dsn.empty() ? o.connection : "DSN=" + o.dsn);
}

std::optional<std::string> takeSecretVariable(const std::string& name) {
  char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  std::string text = value;
  char* entry = value - name.size() - 1;
  const std::size_t size = std::strlen(entry);
  ::unsetenv(name.c_str());
  std::memset(entry, 0, size);
  return text;
}

std::optional<std::string> readPassword(const std::string& shown) {
  if (auto password = takeSecretVariable(kPasswordVariable)) return password;
  if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
  std::cerr << "Password for " << shown << " (empty for none): " << std::flush;
  std::string password;
  {
    SilentTerminal silent;
    std::getline(std::cin, password);
  }
  std::cerr << "\n";
  return password;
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
