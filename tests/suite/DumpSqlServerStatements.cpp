// Writes the session's sample statements for the T-SQL parser check:
//   {"scripts": [{"name": "OdbcSession", "statements": ["...", ...]}]}
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "SqlServerSamples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT.json\n";
    return 2;
  }
  nlohmann::json statements = nlohmann::json::array();
  for (const auto& sample : testsupport::sqlServerSamples())
    if (sample.grammarKnowsIt) statements.push_back(sample.sql);
  std::ofstream(argv[1]) << nlohmann::json{{"scripts", {{{"name", "OdbcSession"}, {"statements", statements}}}}}.dump(1)
                         << "\n";
  return 0;
}
