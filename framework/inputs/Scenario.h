// Scenario: the database and outside world a dry run plays against, read from
// a JSON file (format in the README). Unknown members and values of the wrong
// type are errors that name the file, line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/Variant.h"
#include "framework/inputs/JsonValue.h"
#include "suite/DocumentFolderLayout.h"
#include "suite/ScriptedSession.h"
#include "suite/StatementMatch.h"
#include "suite/SuiteConfig.h"

namespace framework {

class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a scenario may hold; beyond it a file is refused, so that reading it
// stays quick and its memory in proportion (README, "Scenario files").
inline constexpr std::size_t kMaxScenarioBytes = 64 << 20;
inline constexpr std::size_t kMaxScenarioRules = 100'000;  // answers and failures together
inline constexpr JsonLimits kScenarioLimits{.maxDepth = 64, .maxStringBytes = 1 << 20, .maxValues = 1'000'000};

struct AnswerRule {
  std::string operation;  // Exists, GetValue, GetRows, GetMaxId
  suite::StatementMatch match = suite::StatementMatch::any();
  // GetMaxId: a Long for every call, or an array of Longs answered call by call.
  automation::Variant answer;
  bool counting = false;  // GetMaxId: `answer` is the first of numbers counting on
};

// What msdb's backup history says of the database's newest full backup
// (`run` checks it before it changes anything): one found, finished at
// `finished` (server time, "YYYY-MM-DD hh:mm:ss") and `ageMinutes` old by the
// server's clock; none; or a history this login may not read.
struct ScenarioBackup {
  enum class State { Found, None, Unreadable };
  State state = State::Found;
  std::string finished = "2026-02-20 02:00:00";
  std::int32_t ageMinutes = 120;
  bool copyOnly = false;
};

struct Scenario {
  std::int32_t from = 260200;
  std::optional<std::int32_t> target;  // default: the newest build
  std::int32_t installationType = 0;
  std::string dataPath = "/var/lib/qev/daten/";
  std::string connectionInfo = "Driver={ODBC Driver 18 for SQL Server};Server=localhost;Database=Kanzlei";
  // daten.ini of the data folder: section -> key -> value.
  std::map<std::string, std::map<std::string, std::string>> datenIni;
  std::filesystem::path documentsRoot;
  suite::DocumentFolderLayout documentsLayout;  // empty: <documentsRoot>/{office}/{year}/
  std::vector<std::string> documentFiles;  // relative to documentsRoot
  std::vector<AnswerRule> answers;
  std::vector<suite::ScriptedSession::Failure> failures;
  std::map<std::int32_t, suite::PluginWork> plugin;
  std::map<std::int32_t, std::string> texts;
  ScenarioBackup backup;  // default: a full backup two hours old
};

// Raises ScenarioError "<file>:<line>:<column>: <what>", or "<file>: <what>"
// for a file that cannot be read or is larger than kMaxScenarioBytes.
Scenario parseScenario(std::string_view text, const std::string& fileName);
Scenario loadScenario(const std::filesystem::path& file);

// The scenario a dry run uses without --scenario: a database at 260200 whose
// answers let every task take its main path.
const char* defaultScenarioText();

// A scenario's failure as the ODBC session of a real run raises it, so that a
// dry run takes the path a real failure takes (a task that passes over one
// number passes it over in both, or in neither). A failure of a statement the
// server runs (Execute, Exists, GetValue, GetRows, and the session's own
// GetMaxId, UpdateStatistics and WriteVersion) is a server error: its number
// is the server's error number (0 or below: 50000, a user error), and the
// session raises -2147217900 from "DBUSession" with the description followed
// by " (SQLSTATE 42000, Fehler <number>)" (a driver may give another state).
// AddForeignKey, DropForeignKey and AlterColumnLength keep the numbers the
// session raises itself (50500, 50503, 50504, 50016, 5); any other number is
// a server error as above. Other operations keep what the scenario gives.
inline constexpr std::int32_t kServerUserError = 50000;
inline constexpr const char* kServerErrorState = "42000";
suite::ScriptedSession::Failure asTheSessionRaisesIt(suite::ScriptedSession::Failure failure);

// Puts the scenario's answers and failures into the session and its world into the config.
void applyScenario(const Scenario& scenario, suite::ScriptedSession& session,
                   suite::SuiteConfig& config);

}  // namespace framework
