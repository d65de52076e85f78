// ScriptsCommand: `dbupdate scripts`, the embedded scripts or any script file
// as the splitter reads it, and the authoring check.
//
//   dbupdate scripts [--build N | --file PATH [--encoding utf-8]] [--json | --check]
//
// Failures: bad options or an unreadable file raise ScriptsInputError (the
// caller prints it and exits 2); a failed write of standard output is named on
// standard error and makes scriptsCommand return 1.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace framework {

struct ScriptsInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScriptsOptions {
  std::optional<std::int32_t> build;
  std::string file;
  std::string encoding = "windows-1252";
  bool json = false;
  bool check = false;
  std::string library;
};

// Adds the subcommand `scripts` with its options, filled into `options`.
CLI::App* addScriptsCommand(CLI::App& app, ScriptsOptions& options);

// The whole command; its exit code.
int scriptsCommand(const ScriptsOptions& options);

}  // namespace framework
