#include "framework/commands/CommandLine.h"

#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "framework/ExitCodes.h"
#include "framework/component/ComponentLoader.h"
#include "framework/component/UpdateRun.h"
#include "suite/CallLog.h"
#include "suite/SuiteRegistration.h"

#ifndef DBU_PROGRAM_VERSION
#define DBU_PROGRAM_VERSION "unknown"
#endif

namespace framework {

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> number(std::string_view digits) {
  if (!allDigits(digits) || digits.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Letters left out, added, changed, or two neighbours swapped (optimal string alignment).
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// `typed` is `name` with letters left out.
bool lettersLeftOut(std::string_view typed, std::string_view name) {
  std::size_t at = 0;
  for (char c : name)
    if (at < typed.size() && typed[at] == c) ++at;
  return at == typed.size();
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string quotedList(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// "--from" and "-f" of every option of a command (its help flag included).
std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::vector<std::string> commandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

bool looksLikeOption(std::string_view arg) {
  // "-1" is a (bad) value, "-" alone a file name.
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

std::string unknownOption(std::string_view who, const std::string& typed, const std::vector<std::string>& known) {
  std::string text = std::string(who) + ": unknown option " + typed;
  if (auto meant = closestMatch(typed, known)) text += "; did you mean " + *meant + "?";
  return text;
}

}  // namespace

std::optional<std::int32_t> parseVersion(std::string_view text) {
  std::optional<std::int64_t> value;
  if (allDigits(text)) {
    value = number(text);
  } else {
    const std::size_t first = text.find('.');
    const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos)
      return std::nullopt;
    const std::string_view major = text.substr(0, first), minor = text.substr(first + 1, second - first - 1),
                           build = text.substr(second + 1);
    // One or two digits each, as 26.02.22 is written: 026.02.01 is no version.
    if (major.size() > 2 || minor.size() > 2 || build.size() > 2) return std::nullopt;
    const auto a = number(major), b = number(minor), c = number(build);
    if (!a || !b || !c) return std::nullopt;
    value = *a * 10000 + *b * 100 + *c;
  }
  if (!value || *value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

CLI::Option* addVersionOption(CLI::App& command, const std::string& name, std::optional<std::int32_t>& value,
                              const std::string& description, std::int32_t minimum) {
  auto* option = command.add_option_function<std::string>(
      name,
      [&value](const std::string& text) {
        // Checked by the validator below.
        value = parseVersion(text);
      },
      description);
  option->type_name("VERSION");
  option->check(CLI::Validator(
      [minimum](std::string& text) -> std::string {
        const auto version = parseVersion(text);
        if (!version) return "\"" + text + "\" is no version; write it as 260222 or 26.02.22";
        if (*version < minimum)
          return text + " is below " + std::to_string(minimum) + (minimum == 0 ? "" : ", the lowest it can be");
        return {};
      },
      "VERSION"));
  return option;
}

std::string versionToNumber(std::string& text) {
  if (text.find('.') != std::string::npos) {
    const auto version = parseVersion(text);
    if (!version) return "\"" + text + "\" is no version; write it as 260203 or 26.02.3, or give the build (3)";
    text = std::to_string(*version);
  }
  return {};
}

std::optional<std::string> closestMatch(std::string_view typed, const std::vector<std::string>& candidates) {
  const std::string wanted = lower(typed);
  if (wanted.empty()) return std::nullopt;
  // Room for about one slip in four letters, at least one.
  const std::size_t allowed = std::max<std::size_t>(1, wanted.size() / 4);
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  bool bestLeftOut = false;
  std::vector<std::string> beginning;
  for (const auto& candidate : candidates) {
    const std::string name = lower(candidate);
    if (name.starts_with(wanted)) beginning.push_back(candidate);
    const std::size_t distance = editDistance(wanted, name);
    // Between two as close, the one the typed letters are all in ("jsn": json, not dsn).
    const bool leftOut = lettersLeftOut(wanted, name);
    if (distance < bestDistance || (distance == bestDistance && leftOut && !bestLeftOut)) {
      bestDistance = distance;
      best = candidate;
      bestLeftOut = leftOut;
    }
  }
  if (best) return best;
  if (beginning.size() == 1) return beginning.front();
  return std::nullopt;
}

std::string explainParseError(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv) {
  const std::vector<std::string> commands = commandNames(app);
  // argv[0] may be a path; the program is dbupdate however it was started.
  const std::string program = "dbupdate";
  // The command is the first argument that is no option of the program itself.
  int at = 1;
  while (at < argc && looksLikeOption(argv[at])) ++at;
  if (at < argc && std::find(commands.begin(), commands.end(), argv[at]) == commands.end()) {
    std::string text = program + ": unknown command " + argv[at];
    if (auto meant = closestMatch(argv[at], commands)) text += "; did you mean " + *meant + "?";
    return text + " (commands: " + quotedList(commands) + ")";
  }
  const std::vector<std::string> programOptions = optionNames(app);
  for (int i = 1; i < at; ++i) {
    const std::string typed = std::string(argv[i]).substr(0, std::string(argv[i]).find('='));
    if (std::find(programOptions.begin(), programOptions.end(), typed) != programOptions.end()) continue;
    std::vector<std::string> known = programOptions;
    known.insert(known.end(), commands.begin(), commands.end());
    std::string text = unknownOption(program, typed, known);
    return text + " (commands: " + quotedList(commands) + ")";
  }
  if (at < argc) {
    const std::string name = argv[at];
    const auto found = app.get_subcommands([&name](const CLI::App* c) { return c->get_name() == name; });
    if (!found.empty()) {
      const CLI::App* command = found.front();
      const std::vector<std::string> known = optionNames(*command);
      for (int i = at + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (!looksLikeOption(arg)) continue;
        const std::string typed = arg.substr(0, arg.find('='));
        if (std::find(known.begin(), known.end(), typed) != known.end()) continue;
        // "-abc": short flags run together are the parser's to judge.
        if (typed.size() > 2 && typed[1] != '-') continue;
        return unknownOption(program + " " + command->get_name(), typed, known);
      }
    }
  } else if (error.get_name() == "RequiredError") {
    return program + ": give a command (" + quotedList(commands) + "); --help shows what each does";
  }
  return program + (at < argc ? " " + std::string(argv[at]) : std::string()) + ": " + error.what();
}

std::string versionReport(const std::string& programVersion) {
  std::string text = "dbupdate " + programVersion + "\n";
  ComponentLoader loader;
  text += "component " + loader.describe() + "\n";
  suite::SuiteConfig config;
  config.quiet = true;
  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  const auto registration = suite::registerSuiteClasses(config, log);
  const std::int32_t base = loader.releaseBase();
  const std::int32_t newest = base + loader.create()->plTasks(base);
  const std::string release = versionText(base);
  text += "release " + release.substr(0, release.rfind('.')) + ", newest build " + versionText(newest) + " (" +
          std::to_string(newest) + ")\n";
  return text;
}

void addVersionFlag(CLI::App& app, bool& asked) {
  app.add_flag_callback(
         "--version",
         [&asked] {
           asked = true;
           throw CLI::Success();
         },
         "show the program's and the component's version and the newest build")
      ->configurable(false);
}

int versionCommand(std::ostream& out, std::ostream& err) {
  try {
    out << versionReport(DBU_PROGRAM_VERSION);
    return exitcode::kOk;
  } catch (const ComponentLoadError& e) {
    out << "dbupdate " << DBU_PROGRAM_VERSION << "\n";
    err << "dbupdate: " << e.what() << "\n";
  } catch (const automation::ComError& e) {
    out << "dbupdate " << DBU_PROGRAM_VERSION << "\n";
    err << "dbupdate: the update component answers with error " << e.number() << ": "
        << automation::escapeControls(e.description(), true) << "\n";
  }
  return exitcode::kBadUsage;
}

void helpOnEveryCommand(CLI::App& app) {
  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    command->footer(exitcode::kHelpText);
}

int parseFailed(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv) {
  if (error.get_exit_code() == 0) {
    // --help: CLI11 writes it.
    return const_cast<CLI::App&>(app).exit(error) == 0 ? exitcode::kOk : exitcode::kBadUsage;
  }
  std::cerr << explainParseError(app, error, argc, argv) << "\n";
  return exitcode::kBadUsage;
}

std::optional<std::string> standardOutputFailure() {
  std::cout.flush();
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout;
  int error = errno;
  if (!failed) return std::nullopt;
  // A stream that failed earlier writes nothing more, so the flush tells no
  // reason; a pipe whose reader has gone still says so.
  if (pollfd p{STDOUT_FILENO, POLLOUT, 0}; error == 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) error = EPIPE;
  std::string text = "standard output could not be written completely";
  if (error != 0) text += std::string(" (") + std::strerror(error) + ")";
  return text;
}

void forgetStandardOutputFailure() {
  std::clearerr(stdout);
  std::cout.clear();
}

int standardStreamsChecked(int exitCode) {
  const auto outFailure = standardOutputFailure();
  if (outFailure) std::cerr << "dbupdate: " << *outFailure << "\n";
  std::cerr.flush();
  const bool errFailed = std::fflush(stderr) != 0 || std::ferror(stderr) || !std::cerr;
  if ((outFailure || errFailed) && exitCode == exitcode::kOk) return exitcode::kUpdateFailed;
  return exitCode;
}

}  // namespace framework
