// WireRun: `dbupdate run` as a whole process through FreeTDS against the
// scripted SQL Server endpoint of this process, beside `dbupdate plan` on the
// same scenario; and what it takes to compare their traces and logs.
//
// Each database of a test gets the built-in scenario with the world of a real
// run: the connection text `run` is given as the session's ConnectionInfo, a
// real data folder with the scenario's daten.ini, and a real documents folder
// holding the scenario's document files.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/inputs/Scenario.h"
#include "suite/SchemaHelper.h"
#include "suite/SqlServerText.h"
#include "support/ProgramRun.h"
#include "support/endpoint/SqlServerEndpoint.h"

namespace testsupport {

class WireWorld {
 public:
  static constexpr const char* kPassword = "Wire;Pa{ss-1";

  explicit WireWorld(const std::string& name, endpoint::SqlServerEndpoint::Options options = {})
      : tmp_(name), server_(withPassword(std::move(options))) {
    dataPath_ = tmp_.path() / "daten";
    std::filesystem::create_directories(dataPath_);
    scenario_ = nlohmann::json::parse(framework::defaultScenarioText());
    std::string ini;
    for (const auto& [section, keys] : scenario_["datenIni"].items()) {
      ini += "[" + section + "]\n";
      for (const auto& [key, value] : keys.items()) ini += key + "=" + value.get<std::string>() + "\n";
    }
    std::ofstream(dataPath_ / "daten.ini", std::ios::binary) << ini;
    // The scenario's documents as real files, so that run's folder and plan's listing agree.
    documentsRoot_ = tmp_.path() / "dokumente";
    std::filesystem::create_directories(documentsRoot_);
    for (const auto& file : scenario_["documents"]["files"]) {
      const auto path = documentsRoot_ / file.get<std::string>();
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << "<xml/>";
    }
    scenario_["documents"]["root"] = documentsRoot_.string();
  }

  const TempDir& tmp() const { return tmp_; }
  const std::filesystem::path& dataPath() const { return dataPath_; }
  const std::filesystem::path& documentsRoot() const { return documentsRoot_; }

  // The installation type of the databases added from now on, for `run` and `plan` alike.
  void setInstallationType(int type) { scenario_["installationType"] = type; }
  // What msdb says of the newest full backup of the databases added from now
  // on, for `run` and `plan` alike (the scenario's "backup"; null: its default).
  void setBackup(const nlohmann::json& backup) {
    if (backup.is_null()) scenario_.erase("backup");
    else scenario_["backup"] = backup;
  }
  endpoint::SqlServerEndpoint& server() { return server_; }

  std::string connection(const std::string& database) const {
    return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(server_.port()) + ";Database=" + database +
           ";UID=dbupdate";
  }

  // The built-in scenario as `run` on this database sees its world; written
  // to <database>.json and served by the endpoint.
  // `failures`: the scenario's failures, for `plan` and the endpoint alike.
  std::shared_ptr<endpoint::EndpointDatabase> addDatabase(const std::string& database,
                                                          const nlohmann::json& failures = nullptr) {
    nlohmann::json scenario = scenario_;
    if (!failures.is_null()) scenario["failures"] = failures;
    scenario["session"] = {{"dataPath", dataPath_.string()}, {"connectionInfo", connection(database)}};
    const std::string text = scenario.dump(1);
    std::ofstream(scenarioFile(database), std::ios::binary) << text;
    return server_.addDatabase(database, framework::parseScenario(text, scenarioFile(database).string()));
  }

  std::filesystem::path scenarioFile(const std::string& database) const {
    return tmp_.path() / (database + ".json");
  }

  ProgramResult run(const std::string& database, const std::string& more = {},
                    const std::string& password = kPassword) const {
    return runProgram(runCommandLine(database, more, password), tmp_);
  }

  // The shell command line of `run`.
  std::string runCommandLine(const std::string& database, const std::string& more = {},
                             const std::string& password = kPassword) const {
    return "DBUPDATE_PASSWORD='" + password + "' " DBUPDATE " run --connection '" + connection(database) +
           "' --data-path " + dataPath_.string() + " --installation-type " +
           std::to_string(scenario_.value("installationType", 0)) + " --documents '" + documentsRoot_.string() +
           "/{office}/{year}' " + more;
  }

  ProgramResult status(const std::string& database, const std::string& more = {}) const {
    return runProgram("DBUPDATE_PASSWORD='" + std::string(kPassword) + "' " DBUPDATE " status --connection '" +
                          connection(database) + "' " + more,
                      tmp_);
  }

  ProgramResult history(const std::string& database, const std::string& more = {}) const {
    return runProgram("DBUPDATE_PASSWORD='" + std::string(kPassword) + "' " DBUPDATE " history --connection '" +
                          connection(database) + "' " + more,
                      tmp_);
  }

  ProgramResult plan(const std::string& database, const std::string& more = {}) const {
    return runProgram(DBUPDATE " plan --scenario " + scenarioFile(database).string() + " " + more, tmp_);
  }

 private:
  static endpoint::SqlServerEndpoint::Options withPassword(endpoint::SqlServerEndpoint::Options o) {
    o.password = kPassword;
    return o;
  }

  TempDir tmp_;
  endpoint::SqlServerEndpoint server_;
  std::filesystem::path dataPath_, documentsRoot_;
  nlohmann::json scenario_;
};

// --- traces and logs ----------------------------------------------------------------

inline std::vector<nlohmann::json> readTrace(const std::filesystem::path& file) {
  std::vector<nlohmann::json> records;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

// What differs between any two runs, whatever the session: the current time
// (SQLDate of Now) and new GUIDs; each with the label that replaces it
// wherever it appears ("<now>", "<new guid>"), so that equal runs compare
// equal whether or not two calls fell into the same second.
inline std::vector<std::pair<std::string, std::string>> volatileValues(const std::vector<nlohmann::json>& records) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& r : records) {
    if (r["object"] == "KernToolsClass" && r["operation"] == "NewGuid" && r["result"].contains("String"))
      values.emplace_back(r["result"]["String"].get<std::string>(), "<new guid>");
    if (r["operation"] == "SQLDate" && r.contains("result") && r["result"].contains("String")) {
      // CONVERT(DATETIME, 'yyyy-mm-dd hh:mm:ss', 120): the time as text, and as the trace writes a Date.
      const std::string literal = r["result"]["String"].get<std::string>();
      const auto open = literal.find('\'');
      if (open != std::string::npos && literal.size() > open + 20) {
        std::string time = literal.substr(open + 1, 19);
        values.emplace_back(time, "<now>");
        time[10] = 'T';
        values.emplace_back(time, "<now>");
      }
    }
  }
  return values;
}

inline std::string replaceVolatile(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [value, label] : values)
    for (std::size_t at; (at = text.find(value)) != std::string::npos;) text.replace(at, value.size(), label);
  return text;
}

// One line per record without its sequence number, the session's type (an
// Object argument) named alike, volatile values replaced.
inline std::vector<std::string> comparableTrace(const std::vector<nlohmann::json>& records) {
  const auto values = volatileValues(records);
  std::vector<std::string> lines;
  for (nlohmann::json r : records) {
    r.erase("seq");
    r.erase("start");  // when and how long: differ between any two runs
    r.erase("ms");
    for (auto& a : r["arguments"])
      if (a.contains("Object") && (a["Object"] == "OdbcSession" || a["Object"] == "ScriptedSession"))
        a["Object"] = "DBUSession";
    lines.push_back(replaceVolatile(r.dump(), values));
  }
  return lines;
}

// Log lines without their time (the first tab-separated field), volatile
// values replaced; without the header and the closing line, which describe
// the command, the connection and the time taken rather than the update.
inline std::vector<std::string> comparableLog(const std::filesystem::path& file,
                                              const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const std::string rest = line.substr(line.find('\t') + 1);
    if (rest.starts_with("header\t") || rest.starts_with("end\t")) continue;
    lines.push_back(replaceVolatile(rest, values));
  }
  return lines;
}

// The trace of `run` without the calls it makes for itself and `plan` does
// not: connecting and showing the connection, the update lock, reading the
// recorded version (the first four), and recording the newest build once the
// component is done (from the schema helper's Init before SetBuildVersion of
// the newest build to the end). Both ask the component for its newest build
// before the update (for the version guards). What was left out goes to
// `left`, as "object.operation".
inline std::vector<nlohmann::json> withoutRunsOwnCalls(const std::vector<nlohmann::json>& records,
                                                       std::int32_t newest, std::vector<std::string>& left) {
  std::size_t end = records.size();
  for (std::size_t i = 1; i < records.size(); ++i)
    if (records[i]["object"] == "DBUPublics" && records[i]["operation"] == "SetBuildVersion" &&
        records[i]["arguments"][0] == nlohmann::json{{"Long", newest}} && records[i - 1]["operation"] == "Init")
      end = i - 1;
  const std::size_t begin = std::min<std::size_t>(4, end);
  std::vector<nlohmann::json> kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i < begin || i >= end)
      left.push_back(records[i]["object"].get<std::string>() + "." + records[i]["operation"].get<std::string>());
    else
      kept.push_back(records[i]);
  }
  return kept;
}

// A batch as `dbupdate scripts` splits it back out of `plan --sql`'s file:
// CR LF line breaks, each line with its break.
inline std::string asSplitBack(const std::string& sql) {
  std::string text;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') continue;
    text += sql[i] == '\n' ? std::string("\r\n") : std::string(1, sql[i]);
  }
  while (text.ends_with("\r\n")) text.resize(text.size() - 2);
  return text + "\r\n";
}

}  // namespace testsupport
