// Writes every statement of every embedded script, as the runner splits it,
// to a JSON file for the T-SQL parser check:
//   {"scripts": [{"name": "DBU260201", "statements": ["...", ...]}, ...]}
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "automation/Codepage.h"
#include "scripts/CScriptRunner.h"
#include "scripts/ScriptResources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT.json\n";
    return 2;
  }
  nlohmann::json scripts = nlohmann::json::array();
  const auto& resources = dbu::embeddedResources();
  for (const auto& [type, name] : resources.list()) {
    dbu::CScriptRunner runner;
    runner.pbSaveStatementsInCollection(true);
    std::string message;
    runner.gbStart(automation::cp1252ToUtf8(*resources.find(type, name)), true, message);
    if (!message.empty()) {
      std::cerr << name << ": " << message << "\n";
      return 1;
    }
    scripts.push_back({{"name", name}, {"statements", *runner.poStatementsCollection()}});
  }
  std::ofstream(argv[1]) << nlohmann::json{{"scripts", scripts}}.dump(1) << "\n";
  return 0;
}
