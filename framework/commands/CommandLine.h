// CommandLine: what helps a user at dbupdate's command line beyond parsing:
// versions given either way the program writes them, a suggestion for a
// mistyped command or option, --version, the exit codes under every --help,
// and an exit code that tells when standard output or error was lost.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
class ParseError;
}  // namespace CLI

namespace framework {

// A database version as an operator types it: 260222, or 26.02.22 as the
// program prints it (major, minor and build of one or two digits each).
// Nullopt for anything else, and for a number beyond 32 bits.
std::optional<std::int32_t> parseVersion(std::string_view text);

// Adds a version option (--from, --target) that takes both forms and refuses
// anything else, or a value below `minimum`, with a short message naming the
// forms.
CLI::Option* addVersionOption(CLI::App& command, const std::string& name, std::optional<std::int32_t>& value,
                              const std::string& description, std::int32_t minimum);

// A transform for options that take a build number or a version: 26.02.3
// becomes 260203; anything else is left to the option's own type.
std::string versionToNumber(std::string& text);

// CLI::ExistingFile for a name in UTF-8: the check finds "Büro" on Windows too.
void checkExistingFile(CLI::Option* option);

// The candidate closest to `typed`: one a few letters off (a letter left
// out, one too many, two swapped) or the only one it begins. Nullopt when
// none is close.
std::optional<std::string> closestMatch(std::string_view typed, const std::vector<std::string>& candidates);

// What to tell the user for a parse error: an unknown command or option
// with the one meant, when one is close; else the parser's own message.
// Ends without a line break.
std::string explainParseError(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv);

// The answer to --version: program, component (name, file version, library),
// release and newest build. Raises what loading the component raises.
std::string versionReport(const std::string& programVersion);

// --version on the program: sets `asked` and ends the parse.
void addVersionFlag(CLI::App& app, bool& asked);
// Writes the version report; the program's own line and exit code 2 when
// the component cannot be loaded.
int versionCommand(std::ostream& out, std::ostream& err);

// The exit codes under the help of the program and of each command.
void helpOnEveryCommand(CLI::App& app);

// What a parse that did not end in a command comes to: help (exit 0), or the
// error explained on standard error (exit 2).
int parseFailed(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv);

// Flushes standard output: "standard output could not be written completely
// (Broken pipe)" when a write to it failed, else nullopt. The failure stays
// until forgotten, which a command does that has said so itself.
std::optional<std::string> standardOutputFailure();
void forgetStandardOutputFailure();

// Flushes standard output and error. A write to either that failed makes a
// successful exit code 1, with a message on standard error while that still
// works; any other exit code stands.
int standardStreamsChecked(int exitCode);

}  // namespace framework
