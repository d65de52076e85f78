#include "framework/RunCommand.h"

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "automation/ClassRegistry.h"
#include "automation/ComError.h"
#include "framework/ComponentLoader.h"
#include "framework/ConsoleHost.h"
#include "framework/FileIO.h"
#include "framework/RunOutputs.h"
#include "host/DBUPublics.h"
#include "host/ProgIds.h"
#include "host/SuiteGlobal.h"
#include "suite/ConnectionText.h"
#include "suite/OdbcSession.h"
#include "suite/SqlServerText.h"
#include "suite/SuiteRegistration.h"

namespace framework {

using automation::ComError;
using automation::Variant;

namespace {

constexpr const char* kSource = "dbupdate";
constexpr std::int32_t kLockHeld = -1;
constexpr std::int32_t kLockFailed = -2147467259;  // E_FAIL, as for a failed connection

// The lock is named for the component: QEVyDBU2602.
std::string lockResource() {
  const std::string progId = host::progid::kDBUpdate;
  return progId.substr(0, progId.find('.'));
}

std::string readPassword(const std::string& shownConnection) {
  if (const char* value = std::getenv(kPasswordVariable)) return value;
  if (::isatty(STDIN_FILENO) != 1) return {};
  std::cerr << "Password for " << shownConnection << " (empty for none): " << std::flush;
  termios saved{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << "\n";
  return password;
}

void takeUpdateLock(host::DBUSession& session) {
  const std::string resource = lockResource();
  const Variant result = session.GetValue(suite::sqlserver::updateLockQuery(resource));
  const std::int32_t code = result.isNumeric() ? result.toLong() : -999;
  if (code >= 0) return;
  if (code == kLockHeld)
    throw ComError(kLockFailed, kSource,
                   "another update of this database is running: the lock '" + resource +
                       "' is held by another connection");
  throw ComError(kLockFailed, kSource,
                 "the update lock '" + resource + "' could not be taken (sp_getapplock answered " +
                     std::to_string(code) + ")");
}

std::int32_t recordedVersion(host::DBUSession& session) {
  const Variant version = session.GetValue(suite::sqlserver::recordedVersionQuery());
  if (version.isEmpty() || version.isNull())
    throw RunInputError(
        "the database has no version record (dbo.DBUpdateVersion is missing or empty); "
        "give its version with --from, e.g. --from 260200");
  return version.toLong();
}

}  // namespace

std::string versionText(std::int32_t version) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d.%d", version / 10000, (version / 100) % 100,
                version % 100);
  return buf;
}

CLI::App* addRunCommand(CLI::App& app, RunOptions& o) {
  auto* cmd = app.add_subcommand(
      "run", "update a SQL Server database through ODBC (password from $" +
                 std::string(kPasswordVariable) + " or a prompt)");
  auto* connection = cmd->add_option("--connection", o.connection,
                                     "ODBC connection string, without password");
  auto* dsn = cmd->add_option("--dsn", o.dsn, "ODBC data source name");
  connection->excludes(dsn);
  cmd->add_option("--from", o.from, "version of the database (default: its version record)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--target", o.target, "target version (default: the newest build)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--data-path", o.dataPath, "the office's data folder (default: the current one)");
  cmd->add_option("--login-timeout", o.loginTimeout, "seconds to wait for the login (default 15)")
      ->check(CLI::Range(1, 3600));
  cmd->add_option("--query-timeout", o.queryTimeout,
                  "seconds a statement may take before it is cancelled (default 0: no limit)")
      ->check(CLI::Range(0, 86400));
  cmd->add_option("--trace", o.traceFile, "write a JSON Lines trace of every call");
  cmd->add_option("--log", o.logFile, "append the update log to this file");
  cmd->add_option("--component", o.library, "component library (default: beside dbupdate)");
  cmd->add_flag("--use-registry", o.useRegistry,
                "create the component through the server registry as it stands");
  return cmd;
}

int runCommand(const RunOptions& options) {
  if (options.connection.empty() == options.dsn.empty())
    throw RunInputError("run needs --connection STRING or --dsn NAME");
  // A text that reads two ways may carry a password the masking does not see.
  if (std::string why; !options.connection.empty() && !suite::parseConnectionText(options.connection, &why))
    throw RunInputError("the connection string cannot be read: " + why +
                        " (a value holding ';' goes in braces, {...}, with '}}' for '}')");
  // A password on the command line shows in the process list and the shell's history.
  if (suite::OdbcSession::carriesPassword(options.connection))
    throw RunInputError("the connection string carries a password; leave it out and give it in $" +
                        std::string(kPasswordVariable) + " or at the prompt");

  if (options.from && options.target && *options.target < *options.from)
    throw RunInputError("the target " + std::to_string(*options.target) +
                        " lies below the database's version " + std::to_string(*options.from));

  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  std::unique_ptr<RunOutputs> outputs;
  try {
    outputs = std::make_unique<RunOutputs>(options.logFile, options.traceFile, *log);
  } catch (const FileError& e) {
    throw RunInputError(e.what());
  }

  suite::OdbcSession::Options session;
  session.connection = options.connection;
  session.dsn = options.dsn;
  session.loginTimeoutSeconds = options.loginTimeout;
  session.queryTimeoutSeconds = options.queryTimeout;
  session.dataPath =
      options.dataPath.empty() ? std::filesystem::current_path().string() : options.dataPath;
  session.password = readPassword(suite::redactConnectionText(
      options.dsn.empty() ? options.connection : "DSN=" + options.dsn));
  try {
    auto odbc = std::make_shared<suite::OdbcSession>(session, log);
    std::fill(session.password.begin(), session.password.end(), '\0');
    std::cout << "Connected to " << odbc->ConnectionInfo() << "\n";
    runUpdate(options, odbc, log, std::cout, ::isatty(STDOUT_FILENO) == 1, *outputs);
  } catch (...) {
    std::fill(session.password.begin(), session.password.end(), '\0');
    outputs->close(std::cerr);
    throw;
  }
  std::cout.flush();
  return outputs->close(std::cerr) ? 0 : 1;
}

int runUpdate(const RunOptions& options, std::shared_ptr<host::DBUSession> session,
              std::shared_ptr<suite::CallLog> log, std::ostream& out, bool terminal,
              RunOutputs& outputs) {
  std::ostream* logFile = outputs.logStream();
  suite::SuiteConfig config;
  config.messageSink = [logFile](std::string_view message) {
    if (logFile) *logFile << message << '\n';
  };
  suite::SuiteRegistration registration = suite::registerSuiteClasses(config, log);
  ComponentLoader loader(
      options.library.empty() ? std::nullopt : std::optional<std::filesystem::path>(options.library),
      options.useRegistry);
  auto host = std::make_shared<ConsoleHost>(out, terminal, log, logFile);
  if (auto* odbc = dynamic_cast<suite::OdbcSession*>(session.get()))
    odbc->setMessageSink([host](const std::string& text) {
      host->note("SQL Server", text, "--> INFORMATION");
    });

  try {
    takeUpdateLock(*session);
    const std::int32_t from = options.from ? *options.from : recordedVersion(*session);
    if (options.target && *options.target < from)
      throw RunInputError("the target " + std::to_string(*options.target) +
                          " lies below the database's version " + std::to_string(from));
    auto update = loader.create();
    update->gConstructor(host, session);
    const std::int32_t tasks = update->plTasks(from);
    const std::int32_t base = loader.releaseBase();
    const std::int32_t newest = (from < base ? base : from) + tasks;
    const std::int32_t target = options.target.value_or(newest);
    out << "Update from " << from << " to " << newest << ": " << counted(tasks, "build", "builds")
        << " (target " << target << ")\n";
    if (tasks == 0) out << "The database is up to date: nothing to do\n";
    if (tasks > 0) {
      update->gDBU(from, target);
      // The component records the builds below the target; the database now stands at the newest.
      if (newest >= target) {
        auto helper = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
        helper->Init(session);
        helper->SetBuildVersion(newest, versionText(newest));
        helper->Release();
        // As the component does for every other build.
        auto global = automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
        if (global->InstallationType() != 1) session->WriteVersion(versionText(newest), "2x3");
      }
    }
    update->gDestructor();
  } catch (...) {
    if (auto* odbc = dynamic_cast<suite::OdbcSession*>(session.get())) odbc->setMessageSink(nullptr);
    host->finish();
    throw;
  }
  if (auto* odbc = dynamic_cast<suite::OdbcSession*>(session.get())) odbc->setMessageSink(nullptr);
  host->finish();
  out << outputs.summary(host->buildsRun(), host->warnings()) << "\n";
  return 0;
}

}  // namespace framework
