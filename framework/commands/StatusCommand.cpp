#include "framework/commands/StatusCommand.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/ComError.h"
#include "framework/ExitCodes.h"
#include "framework/commands/RunCommand.h"
#include "framework/component/BackupCheck.h"
#include "framework/component/ComponentLoader.h"
#include "framework/component/RunHistory.h"
#include "framework/component/UpdateRun.h"
#include "framework/outputs/RunOutputs.h"
#include "host/ProgIds.h"
#include "suite/SqlServerText.h"
#include "suite/SuiteRegistration.h"
#include "platform/PathText.h"

namespace framework {

using automation::ComError;
using automation::Variant;
using nlohmann::json;

namespace {

constexpr int kRecordedBuildsShown = 5;
constexpr int kVersionLogShown = 10;
constexpr int kRunHistoryShown = 10;

std::string dateText(const Variant& value) {
  if (value.isNull() || value.isEmpty()) return {};
  if (value.type() != automation::VarType::Date) return value.toString();
  const automation::DateParts p = automation::splitOleDate(value.toDate());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

std::string text(const Variant& value) { return value.isNull() || value.isEmpty() ? std::string() : value.toString(); }

// The rows of a GetRows answer; none for Empty.
template <class Row>
std::vector<Row> rowsOf(const Variant& answer, Row (*read)(const automation::VariantArray&, std::int64_t)) {
  std::vector<Row> rows;
  if (!answer.isArray()) return rows;
  const auto& array = answer.array();
  if (array.dimensions() != 2) return rows;
  for (std::size_t r = 0; r < array.count(2); ++r) rows.push_back(read(array, static_cast<std::int64_t>(r)));
  return rows;
}

struct RecordedBuild {
  std::int32_t version = 0;
  std::string text;
  std::string recorded;
};

struct VersionLogRow {
  std::string version;
  std::string kind;
  std::string recorded;
};

RecordedBuild readRecordedBuild(const automation::VariantArray& a, std::int64_t row) {
  return {a.at(0, row).isNumeric() ? a.at(0, row).toLong() : 0, text(a.at(1, row)), dateText(a.at(2, row))};
}

VersionLogRow readVersionLogRow(const automation::VariantArray& a, std::int64_t row) {
  return {text(a.at(0, row)), text(a.at(1, row)), dateText(a.at(2, row))};
}

struct Status {
  std::string connection;
  suite::OdbcSession::ServerProduct server;
  suite::OdbcSession::Reached reached;
  std::optional<std::int32_t> recorded;
  bool updateRunning = false;  // another connection holds the update lock
  std::string component;
  std::int32_t base = 0;
  std::int32_t newest = 0;
  std::optional<std::int32_t> pending;  // what plTasks says; none without a record
  std::string remark;                   // where the record lies outside what an update runs from
  std::vector<RecordedBuild> builds;
  std::vector<VersionLogRow> versionLog;
  NewestBackup backup;
  std::string lockHolder;  // while an update runs: who holds the lock, or why that cannot be shown
  std::vector<RunHistoryRow> history;
  InstallationSettings settings;
};

std::string releaseOf(std::int32_t version) { return versionText(version).substr(0, versionText(version).rfind('.')); }

std::string remarkFor(const Status& s) {
  if (!s.recorded) return "the database has no version record: a run needs --from";
  if (*s.recorded < s.base)
    return "recorded in the earlier release " + releaseOf(*s.recorded) + ": a run refuses it (see --force-from)";
  if (*s.recorded > s.base + 99)
    return "recorded in the later release " + releaseOf(*s.recorded) + ": this component must not update it";
  if (*s.recorded > s.newest) return "newer than the newest build of this component: nothing to do";
  return {};
}

std::vector<std::int32_t> pendingVersions(const Status& s) {
  std::vector<std::int32_t> versions;
  if (!s.recorded || !s.pending || *s.pending <= 0) return versions;
  const std::int32_t from = *s.recorded < s.base ? s.base : *s.recorded;
  for (std::int32_t v = from + 1; v <= from + *s.pending; ++v) versions.push_back(v);
  return versions;
}

std::string runningText() {
  return "another update of this database is running (it holds the lock '" + lockResource() +
         "'): the version and the pending builds below change while it runs";
}

void printText(const Status& s, std::ostream& out) {
  out << "Connected to " << s.connection << " (" << describeServer(s.server) << ")\n";
  if (s.updateRunning) out << "Update running: " << runningText() << "\n" << "Lock: " << s.lockHolder << "\n";
  out << "Reached: server " << (s.reached.server.empty() ? "(no name)" : s.reached.server) << ", database "
      << (s.reached.database.empty() ? "(none)" : s.reached.database) << "\n";
  out << "Driver: " << describeDriver(s.server) << "\n";
  out << "Database version: "
      << (s.recorded ? versionText(*s.recorded) + " (" + std::to_string(*s.recorded) + ")"
                     : std::string("no version record"))
      << "\n";
  out << "Component: " << s.component << ", release " << releaseOf(s.base) << ", newest build "
      << versionText(s.newest) << "\n";
  const auto versions = pendingVersions(s);
  out << "Pending: ";
  if (!s.pending) {
    out << "unknown";
  } else {
    out << counted(static_cast<std::uint64_t>(*s.pending), "build", "builds") << " (plTasks)";
    for (std::size_t i = 0; i < versions.size(); ++i) out << (i ? ", " : ": ") << versionText(versions[i]);
  }
  if (!s.remark.empty()) out << "; " << s.remark;
  out << "\n";
  for (const auto& line : s.settings.describe()) {
    std::string shown = line;
    shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    out << shown << "\n";
  }
  out << "Backup: " << describeBackup(s.backup) << "\n";
  out << "Recorded builds, newest first:" << (s.builds.empty() ? " none" : "") << "\n";
  for (const auto& b : s.builds) out << "  " << b.text << "  " << b.recorded << "\n";
  out << "Version log, newest first:" << (s.versionLog.empty() ? " none" : "") << "\n";
  for (const auto& r : s.versionLog) out << "  " << r.version << "  " << r.kind << "  " << r.recorded << "\n";
  out << "Run history (" << suite::sqlserver::kRunHistoryTable << "), newest first:" << (s.history.empty() ? " none" : "")
      << "\n";
  for (const auto& line : runHistoryLines(s.history)) out << "  " << line << "\n";
}

void printJson(const Status& s, std::ostream& out) {
  auto optionalNumber = [](const std::optional<std::int32_t>& v) { return v ? json(*v) : json(nullptr); };
  json settings = {
      {"installationType", optionalNumber(s.settings.installationType.value)},
      {"documents", s.settings.documents ? json(s.settings.documents.value->text()) : json(nullptr)},
      {"dataPath", s.settings.dataPath ? json(*s.settings.dataPath.value) : json(nullptr)},
  };
  json builds = json::array();
  for (const auto& b : s.builds) builds.push_back({{"version", b.version}, {"text", b.text}, {"recorded", b.recorded}});
  json versionLog = json::array();
  for (const auto& r : s.versionLog)
    versionLog.push_back({{"version", r.version}, {"kind", r.kind}, {"recorded", r.recorded}});
  json backup = {{"state", s.backup.state == NewestBackup::State::Found  ? "found"
                           : s.backup.state == NewestBackup::State::None ? "none"
                                                                         : "unreadable"},
                 {"text", describeBackup(s.backup)}};
  if (s.backup.state == NewestBackup::State::Found) {
    backup["finished"] = s.backup.finished;
    backup["ageMinutes"] = s.backup.ageMinutes;
    backup["copyOnly"] = s.backup.copyOnly;
  }
  json doc = {
      {"connection", s.connection},
      {"server", {{"name", s.server.name}, {"version", s.server.version}}},
      {"driver", {{"name", s.server.driver}, {"version", s.server.driverVersion}}},
      {"reached", {{"server", s.reached.server}, {"database", s.reached.database}}},
      {"recorded", optionalNumber(s.recorded)},
      {"updateRunning", s.updateRunning},
      {"component", {{"name", s.component}, {"release", releaseOf(s.base)}, {"newest", s.newest}}},
      {"pending", {{"builds", optionalNumber(s.pending)}, {"versions", pendingVersions(s)}}},
      {"remark", s.remark},
      {"settings", settings},
      {"recordedBuilds", builds},
      {"versionLog", versionLog},
      {"backup", backup},
      {"lockHolder", s.updateRunning ? json(s.lockHolder) : json(nullptr)},
      {"runHistory", runHistoryJson(s.history)},
  };
  out << doc.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

}  // namespace

CLI::App* addStatusCommand(CLI::App& app, StatusOptions& o) {
  auto* cmd = app.add_subcommand("status", "where a database stands: version, pending builds, version log (reads only)");
  addConnectionOptions(*cmd, o.database);
  addSettingsOptions(*cmd, o.settings);
  cmd->add_flag("--json", o.json, "print JSON");
  addComponentOptions(*cmd, o.library, o.useRegistry);
  return cmd;
}

int statusCommand(const StatusOptions& o) {
  checkConnectionOptions(o.database);
  Status s;
  s.settings = readInstallationSettings(o.settings);
  s.connection = shownConnection(o.database);

  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  const std::filesystem::path installation = automation::ServerRegistry::defaultPath();
  ComponentLoader loader(componentOption(o.library),
                         o.useRegistry);
  suite::SuiteConfig config = s.settings.suiteConfig();
  config.quiet = true;
  auto registration = registerForInstallation(config, log, installation);

  std::optional<std::string> password = passwordFor(o.database, s.connection);
  if (!password) {
    std::cerr << "dbupdate: " << noPasswordReason(s.connection) << ".\n";
    return exitcode::kBadUsage;
  }
  std::shared_ptr<suite::OdbcSession> odbc;
  try {
    odbc = connectDatabase(o.database,
                           s.settings.dataPath ? *s.settings.dataPath.value : platform::utf8Text(std::filesystem::current_path()),
                           *password, log);
  } catch (const ComError& e) {
    printError(std::cerr, e, "Connection failed");
    std::cerr << "Could not connect to " << s.connection << ". " << kConnectionAdvice << "\n";
    return exitcode::kNoConnection;
  }
  s.server = odbc->serverProduct();
  if (auto refusal = serverRefusal(s.server)) {
    std::cerr << "dbupdate: " << *refusal << "\n";
    return exitcode::kNoConnection;
  }
  try {
    s.reached = odbc->reached();
    const Variant free = odbc->GetValue(suite::sqlserver::updateLockTestQuery(lockResource()));
    s.updateRunning = free.isNumeric() && free.toLong() == 0;
    const Variant version = odbc->GetValue(suite::sqlserver::recordedVersionQuery());
    if (!version.isEmpty() && !version.isNull()) s.recorded = version.toLong();
    s.builds = rowsOf(odbc->GetRows(suite::sqlserver::recordedBuildsQuery(kRecordedBuildsShown)), readRecordedBuild);
    s.versionLog = rowsOf(odbc->GetRows(suite::sqlserver::versionLogQuery(kVersionLogShown)), readVersionLogRow);
    if (s.updateRunning) s.lockHolder = lockHolderText(*odbc, lockResource());
    s.history = runHistoryRows(odbc->GetRows(suite::sqlserver::runHistoryQuery(kRunHistoryShown)), s.updateRunning);
    s.backup = readNewestBackup(*odbc);
  } catch (const ComError& e) {
    printError(std::cerr, e, "Reading failed");
    std::cerr << "Reading the database's version failed.\n";
    return exitcode::kUpdateFailed;
  }
  std::shared_ptr<host::IDBUpdate> component;
  try {
    s.component = loader.describe();
    component = loader.create();
    s.base = loader.releaseBase();
    s.newest = s.base + component->plTasks(s.base);
    if (s.recorded) s.pending = component->plTasks(*s.recorded);
  } catch (const ComponentLoadError& e) {
    std::cerr << "dbupdate: " << e.what() << "\n";
    return exitcode::kBadUsage;
  } catch (const ComError& e) {
    printError(std::cerr, e, "Asking the component failed");
    return exitcode::kUpdateFailed;
  }
  component.reset();
  s.remark = remarkFor(s);
  if (o.json)
    printJson(s, std::cout);
  else
    printText(s, std::cout);
  if (s.updateRunning) {
    std::cerr << "dbupdate: " << runningText() << "\n";
    return exitcode::kHeld;
  }
  return exitcode::kOk;
}

}  // namespace framework
