// ScriptsCommand: `dbupdate scripts`, the embedded scripts or any script file
// as the splitter reads it, and the authoring check.
//
//   dbupdate scripts [--build N | --file PATH [--encoding utf-8]] [--json]
//   dbupdate scripts --check [--build N | --file PATH...] [--encoding utf-8] [--json]
//                    [--ignore KIND...] [--fail-on error|warning|note]
//
// Failures: bad options or an unreadable file raise ScriptsInputError (the
// caller prints it and exits 2); with --check an unreadable file is named on
// standard error, the others are checked, and the command returns 2. A failed
// write of standard output is named on standard error and returns 1.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace framework {

struct ScriptsInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScriptsOptions {
  std::optional<std::int32_t> build;
  // Script files; with --check several, and a folder stands for its .sql files.
  std::vector<std::string> files;
  std::string encoding;  // empty: Windows-1252, with a hint for a file that reads as UTF-8
  bool json = false;
  bool check = false;
  std::vector<std::string> ignore;  // kinds of findings not to show
  std::string failOn = "error";     // the lowest severity that makes the check exit 1
  std::string library;
};

// Adds the subcommand `scripts` with its options, filled into `options`.
CLI::App* addScriptsCommand(CLI::App& app, ScriptsOptions& options);

// The whole command; its exit code: 0, 1 (findings at or above --fail-on, or
// standard output could not be written) or 2 (a file could not be read).
int scriptsCommand(const ScriptsOptions& options);

}  // namespace framework
