#include "framework/commands/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <regex>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "framework/ExitCodes.h"
#include "framework/component/ComponentLoader.h"
#include "framework/component/UpdateRun.h"
#include "framework/progress/ProgressDisplay.h"
#include "platform/PathText.h"
#include "platform/Terminal.h"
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


// Words of `text` in lines of at most `width` characters (a longer word has a
// line of its own, never cut); lines after the first start with `indent`
// spaces, the first with `first` characters already on the line.
std::string wrapped(std::string_view text, std::size_t width, std::size_t indent, std::size_t first) {
  std::string out;
  std::size_t column = first;
  bool lineEmpty = true;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    const std::size_t length = automation::utf8CharCount(word);
    if (!lineEmpty && column + 1 + length > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += length;
    lineEmpty = false;
    at = end;
  }
  return out;
}

// The parser's messages in plain sentences.
std::string plainWords(const std::string& message) {
  static const std::pair<std::regex, const char*> kSentences[] = {
      {std::regex(R"(^(\S+): At Most 1 required but received (\d+)$)"), "$1 is given $2 times; give it once"},
      {std::regex(R"(^(\S+): \d+ required \S+ missing$)"), "$1 needs a value"},
      {std::regex(R"(^(\S+): Value (.*) not in range (\S+) to (\S+)$)"), "$1: \"$2\" is no number from $3 to $4"},
      {std::regex(R"(^Could not convert: (\S+) = (.*)$)"), "$1: \"$2\" is no number"},
      {std::regex(R"(^(\S+): (.*) not in \{(.*)\}$)"), "$1: \"$2\" is none of $3"},
      {std::regex(R"(^The following arguments? (?:was|were) not expected: (.*)$)"),
       "$1: no such option, and no value belongs here"},
      {std::regex(R"(^(\S+): File does not exist: (.*)$)"), "$1: the file $2 does not exist"},
  };
  for (const auto& [pattern, sentence] : kSentences) {
    std::smatch m;
    if (!std::regex_match(message, m, pattern)) continue;
    std::string out = m.format(sentence);
    // "{error,warning,note}" reads as a list.
    if (std::string(sentence).ends_with("none of $3")) out = std::regex_replace(out, std::regex(","), ", ");
    return out;
  }
  return message;
}

// What an option's value is, in the words the README's synopsis uses.
std::string valueName(const CLI::Option& option) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"scenario", "FILE"},       {"from", "VERSION"},         {"target", "VERSION"},  {"trace", "FILE"},
      {"log", "FILE"},            {"sql", "FILE"},             {"settings", "FILE"},   {"installation-type", "N"},
      {"documents", "LAYOUT"},    {"data-path", "DIR"},        {"component", "FILE"},  {"connection", "STRING"},
      {"dsn", "NAME"},            {"login-timeout", "SECONDS"}, {"query-timeout", "SECONDS"},
      {"targets", "FILE"},        {"jobs", "N"},               {"shard", "I/N"},       {"output", "DIR"},
      {"build", "N"},             {"file", "PATH"},            {"encoding", "NAME"},   {"ignore", "KIND"},
      {"fail-on", "error|warning|note"}, {"inputs", "DIR|FILE"}, {"html", "FILE"},
      {"backup-max-age", "HOURS"}, {"limit", "N"},
  };
  const std::string name = option.get_lnames().empty() ? option.get_name() : option.get_lnames().front();
  for (const auto& [known, value] : kNames)
    if (name == known) return value;
  std::string type = option.get_type_name();
  type = type.substr(0, type.find(':'));
  return type == "INT" ? "N" : type == "TEXT" || type.empty() ? "VALUE" : type;
}

// dbupdate's help: words never cut, values named plainly, what the parser
// knows of an option (its range, whether it is required, needs or excludes
// another) said in words, and the exit codes the command can give.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    width_ = static_cast<std::size_t>(std::clamp(terminalWidth(platform::kStandardOutput), 40, 100));
    column_width(std::min<std::size_t>(30, width_ / 3));
  }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    // The program is dbupdate, however it was started.
    const std::size_t space = name.find(' ');
    const std::size_t slash = name.rfind('/', space);
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return CLI::Formatter::make_usage(app, name);
  }

  std::string make_description(const CLI::App* app) const override {
    const std::string text = app->get_description();
    return text.empty() ? std::string() : wrapped(text, width_, 0, 0) + "\n";
  }

  std::string make_footer(const CLI::App* app) const override {
    const std::string command = app->get_parent() ? app->get_name() : std::string();
    std::string out;
    std::string_view text = exitcode::helpTextFor(command);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      // "  1  meaning": continued lines start under the meaning.
      const std::string_view line = text.substr(at, end - at);
      const bool code = line.size() > 5 && line.starts_with("  ") && line.substr(3, 2) == "  ";
      out += (code ? std::string(line.substr(0, 5)) + wrapped(line.substr(5), width_, 5, 5) : wrapped(line, width_, 0, 0)) +
             "\n";
      at = end + 1;
    }
    return out;
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    return row(sub->get_display_name(true), sub->get_description());
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    // A flag takes no value.
    return option->get_type_size() != 0 && !option->get_type_name().empty() ? " " + valueName(*option)
                                                                            : std::string();
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    std::string text = option->get_description();
    const std::string type = option->get_type_name();
    if (const auto in = type.find(" in ["); in != std::string::npos) {
      const auto dash = type.find(" - ", in), close = type.find(']', in);
      if (dash != std::string::npos && close != std::string::npos) {
        const std::string range = type.substr(in + 5, dash - in - 5) + " to " + type.substr(dash + 3, close - dash - 3);
        // "(default 15)" becomes "(default 15; 1 to 3600)".
        if (text.ends_with(')'))
          text.insert(text.size() - 1, "; " + range);
        else
          text += " (" + range + ")";
      }
    }
    if (option->get_required()) text += " (required)";
    for (const CLI::Option* other : option->get_needs())
      if (text.find(other->get_name()) == std::string::npos) text += " (only with " + other->get_name() + ")";
    for (const CLI::Option* other : option->get_excludes())
      if (text.find(other->get_name()) == std::string::npos) text += " (not with " + other->get_name() + ")";
    return text;
  }

  std::string make_option(const CLI::Option* option, bool positional) const override {
    return row(make_option_name(option, positional) + make_option_opts(option), make_option_desc(option));
  }

 private:
  // "  name    description", the description wrapped below its column; a
  // long name has the description on the next line.
  std::string row(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    std::string out = "  " + name;
    std::size_t at = automation::utf8CharCount(out);
    if (!description.empty()) {
      if (at + 1 > column) {
        out += "\n";
        at = 0;
      }
      out += std::string(column - at, ' ') + wrapped(description, width_, column, column);
    }
    return out + "\n";
  }

  std::size_t width_;
};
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

void checkExistingFile(CLI::Option* option) {
  option->check(CLI::Validator(
      [](std::string& text) -> std::string {
        std::error_code ec;
        const auto status = std::filesystem::status(platform::pathFromUtf8(text), ec);
        if (!std::filesystem::exists(status)) return "File does not exist: " + text;
        if (std::filesystem::is_directory(status)) return "File is actually a directory: " + text;
        return {};
      },
      "FILE"));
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
  return program + (at < argc ? " " + std::string(argv[at]) : std::string()) + ": " + plainWords(error.what());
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
  // Subcommands made before this call keep their own formatter: each is given it.
  auto formatter = std::make_shared<HelpFormatter>();
  app.formatter(formatter);
  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    command->formatter(formatter);
  }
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
  if (error == 0 && platform::readerGone(platform::kStandardOutput)) error = EPIPE;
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
