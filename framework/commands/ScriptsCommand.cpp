#include "framework/commands/ScriptsCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/Text.h"
#include "framework/commands/CommandLine.h"
#include "framework/component/ComponentLoader.h"
#include "framework/inputs/FileIO.h"
#include "framework/inputs/ScriptFile.h"
#include "framework/outputs/CheckReport.h"
#include "framework/outputs/RunOutputs.h"
#include "framework/outputs/ScriptOutput.h"
#include "platform/MappedFile.h"
#include "platform/PathText.h"
#include "scripts/ScriptCheck.h"
#include "scripts/ScriptSplitter.h"

namespace framework {

namespace {

namespace fs = std::filesystem;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadInput = 2;
// The most a script file given with --file may hold.
constexpr std::size_t kMaxScriptFileBytes = std::size_t{1} << 30;

std::optional<fs::path> libraryOption(const std::string& library) {
  if (library.empty()) return std::nullopt;
  return platform::pathFromUtf8(library);
}

// One script as the splitter reads it, in its own encoding.
struct Script {
  std::string name;
  std::string_view bytes;
  ScriptEncoding encoding = ScriptEncoding::Windows1252;
};

dbu::script::TextEncoding splitterEncoding(ScriptEncoding encoding) {
  return encoding == ScriptEncoding::Windows1252 ? dbu::script::TextEncoding::Windows1252
                                                 : dbu::script::TextEncoding::Utf8;
}

ScriptEncoding encodingOption(const ScriptsOptions& o) {
  if (o.encoding.empty()) return ScriptEncoding::Windows1252;
  const auto encoding = scriptEncodingNamed(o.encoding);
  if (!encoding) throw ScriptsInputError("unknown encoding \"" + o.encoding + "\" (windows-1252 or utf-8)");
  return *encoding;
}

// A script file, read once and kept while its batches are in use. Raises
// FileError.
struct InputFile {
  InputFile(const std::string& path, ScriptEncoding encoding)
      : message("dbupdate: " + path + ": the file was cut short while it was read\n"),
        file(open(path, message)),
        bytes(scriptBytes(file.bytes(), encoding, path)) {}
  ~InputFile() { platform::endWhenMappedFileIsCutShort(nullptr, kBadInput); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  static FileBytes open(const std::string& path, const std::string& message) {
    // A mapped script file that another process cuts short ends the run with a
    // message instead of a crash.
    platform::endWhenMappedFileIsCutShort(message.c_str(), kBadInput);
    return FileBytes(platform::pathFromUtf8(path), kMaxScriptFileBytes);
  }

  Script script(const std::string& name) const {
    return {name, bytes.text(), bytes.isConverted ? ScriptEncoding::Utf8 : bytes.encoding};
  }

  std::string message;
  FileBytes file;
  ScriptBytes bytes;
};

constexpr std::string_view kUtf8Hint =
    "the file is valid UTF-8 but is read as Windows-1252, which changes every character beyond ASCII: "
    "give --encoding utf-8 if it is UTF-8";

// The hint for a file read as Windows-1252 only because no encoding was
// given, though it reads as UTF-8, placed at its first character beyond ASCII.
std::optional<dbu::script::Finding> utf8Hint(const ScriptsOptions& o, const InputFile& input) {
  if (!o.encoding.empty() || input.bytes.isConverted || input.bytes.encoding != ScriptEncoding::Windows1252)
    return std::nullopt;
  const std::string_view text = input.bytes.text();
  const std::size_t at = likelyUtf8(text);
  if (at == std::string_view::npos) return std::nullopt;
  // Only ASCII stands before it: bytes are characters.
  const std::string_view before = text.substr(0, at);
  const std::size_t lineStart = before.rfind('\n');
  dbu::script::Finding hint;
  hint.kind = dbu::script::FindingKind::Encoding;
  hint.line = hint.lastLine = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  hint.column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  hint.what = kUtf8Hint;
  return hint;
}

// A file without a byte-order mark that looks like UTF-16: read as bytes,
// each character carries a NUL, so the splitter finds no GO line and no
// comment and the whole file is one batch. Said whatever encoding was named.
std::optional<std::string> utf16Hint(const ScriptsOptions& o, const InputFile& input) {
  if (input.bytes.isConverted) return std::nullopt;
  const Utf16Look look = likelyUtf16(input.bytes.text());
  if (look == Utf16Look::No) return std::nullopt;
  return std::string("the file looks like UTF-16 (") +
         (look == Utf16Look::LittleEndian ? "little endian" : "big endian") +
         ") without a byte-order mark, but is read as " + (o.encoding.empty() ? "windows-1252" : o.encoding) +
         ": every character carries a NUL byte, no GO line or comment is found and the file is one batch; "
         "save it with a byte-order mark or as UTF-8";
}

// The embedded scripts a command looks at: one build's, or all of them.
std::vector<Script> embeddedScripts(const ScriptsOptions& o, ComponentLoader& loader,
                                    std::vector<ScriptResource>& embedded) {
  std::vector<Script> scripts;
  const std::int32_t base = loader.releaseBase();
  const std::string wanted =
      o.build ? "DBU" + std::to_string(*o.build < 100 ? base + *o.build : *o.build) : std::string();
  embedded = loader.scripts();
  for (const auto& s : embedded)
    if (wanted.empty() || automation::iequals(s.name, wanted))
      scripts.push_back({s.name, s.bytes, ScriptEncoding::Windows1252});
  if (!wanted.empty() && scripts.empty()) throw ScriptsInputError("the component has no script " + wanted);
  return scripts;
}

bool isSqlFile(const fs::path& p) { return automation::iequals(platform::utf8Text(p.extension()), ".sql"); }

// The files a path given to --check stands for: itself, or the .sql files
// of a folder and its subfolders, in name order. Raises FileError.
std::vector<std::string> filesOf(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(platform::pathFromUtf8(path), ec)) return {path};
  std::vector<std::string> files;
  fs::recursive_directory_iterator it(platform::pathFromUtf8(path), fs::directory_options::skip_permission_denied, ec);
  if (ec) throw FileError(path + ": " + ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw FileError(path + ": " + ec.message());
    if (isSqlFile(it->path()) && it->is_regular_file(ec)) files.push_back(platform::utf8Text(it->path()));
  }
  if (ec) throw FileError(path + ": " + ec.message());
  if (files.empty()) throw FileError(path + ": no .sql file in this folder");
  std::sort(files.begin(), files.end());
  return files;
}

std::set<dbu::script::FindingKind> ignoredKinds(const std::vector<std::string>& names) {
  std::set<dbu::script::FindingKind> kinds;
  for (const auto& name : names) {
    if (const auto kind = dbu::script::findingKindNamed(name)) {
      kinds.insert(*kind);
      continue;
    }
    std::string known;
    for (const auto& k : dbu::script::findingKinds()) known += (known.empty() ? "" : ", ") + std::string(k.name);
    throw ScriptsInputError("unknown kind of finding \"" + name + "\" (" + known + ")");
  }
  return kinds;
}

int finishOutput(ScriptOutput& out, int status) {
  if (std::string error = out.flush(); !error.empty()) {
    std::cerr << "dbupdate: standard output: " << error << "\n";
    return kFailed;
  }
  return status;
}

int checkScripts(const ScriptsOptions& o) {
  const std::set<dbu::script::FindingKind> ignored = ignoredKinds(o.ignore);
  const auto failOn = o.failOn == "note"      ? dbu::script::Severity::Note
                      : o.failOn == "warning" ? dbu::script::Severity::Warning
                                              : dbu::script::Severity::Error;
  const ScriptEncoding encoding = encodingOption(o);
  ScriptOutput out(STDOUT_FILENO);
  CheckReport report(out, o.json ? CheckReport::Format::Json : CheckReport::Format::Text, ignored);
  auto check = [&](const Script& s) {
    dbu::script::checkScript(s.bytes, splitterEncoding(s.encoding),
                             [&](const dbu::script::Finding& f) { report.add(s.name, f); });
    report.scriptChecked();
  };

  bool unreadable = false;
  if (o.files.empty()) {
    ComponentLoader loader(libraryOption(o.library));
    std::vector<ScriptResource> embedded;
    for (const Script& s : embeddedScripts(o, loader, embedded)) check(s);
  }
  for (const std::string& path : o.files) {
    std::vector<std::string> files;
    try {
      files = filesOf(path);
    } catch (const FileError& e) {
      std::cerr << "dbupdate: " << e.what() << "\n";
      unreadable = true;
    }
    for (const std::string& file : files) {
      try {
        const InputFile input(file, encoding);
        if (auto utf16 = utf16Hint(o, input)) {
          dbu::script::Finding hint;
          hint.kind = dbu::script::FindingKind::Utf16;
          hint.line = hint.lastLine = hint.column = 1;
          hint.what = std::move(*utf16);
          report.add(file, hint);
        } else if (const auto hint = utf8Hint(o, input)) {
          report.add(file, *hint);
        }
        check(input.script(file));
      } catch (const FileError& e) {
        std::cerr << "dbupdate: " << e.what() << "\n";
        unreadable = true;
      }
    }
  }
  report.finish();
  bool failed = false;
  for (auto severity : {dbu::script::Severity::Error, dbu::script::Severity::Warning, dbu::script::Severity::Note})
    failed = failed || (severity <= failOn && report.count(severity) > 0);
  return finishOutput(out, unreadable ? kBadInput : failed ? kFailed : kOk);
}

// One script's statements, written as the splitter hands them on. The text
// form numbers them "i of n", so a first pass counts them.
int printStatements(const Script& script, bool json) {
  const auto encoding = splitterEncoding(script.encoding);
  ScriptOutput out(STDOUT_FILENO);
  std::string message;
  if (json) {
    out.put("{\n  \"name\": ");
    out.put(nlohmann::json(script.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    out.put(",\n  \"statements\": [");
    std::size_t n = 0;
    message = dbu::script::split(script.bytes, [&](std::string_view statement) {
      out.put(n++ == 0 ? "\n    " : ",\n    ");
      out.putJsonString(statement, script.encoding);
    }, encoding);
    out.put(n == 0 ? "],\n  \"message\": " : "\n  ],\n  \"message\": ");
    out.putJsonString(message, script.encoding);
    out.put("\n}\n");
  } else {
    const std::string total = std::to_string(dbu::script::countBatches(script.bytes, message, encoding));
    std::size_t n = 0;
    dbu::script::split(script.bytes, [&](std::string_view statement) {
      out.put("-- Statement ");
      out.put(std::to_string(++n));
      out.put(" of ");
      out.put(total);
      out.put("\n");
      out.putLines(statement, script.encoding);
      if (!statement.ends_with("\r\n")) out.put("\n");
    }, encoding);
    if (!message.empty()) {
      out.put("-- The splitter stopped:\n");
      out.putLines(message, script.encoding);
    }
  }
  return finishOutput(out, message.empty() ? kOk : kBadInput);
}

}  // namespace

int scriptsCommand(const ScriptsOptions& o) {
  if (o.check) return checkScripts(o);
  if (o.files.size() > 1) throw ScriptsInputError("several files are for --check; give one --file to split");
  if (!o.files.empty()) {
    std::optional<InputFile> input;
    try {
      input.emplace(o.files.front(), encodingOption(o));
    } catch (const FileError& e) {
      throw ScriptsInputError(e.what());
    }
    if (const auto utf16 = utf16Hint(o, *input))
      std::cerr << "dbupdate: " << o.files.front() << ": " << *utf16 << "\n";
    else if (utf8Hint(o, *input))
      std::cerr << "dbupdate: " << o.files.front() << ": " << kUtf8Hint << "\n";
    return printStatements(input->script(o.files.front()), o.json);
  }
  ComponentLoader loader(libraryOption(o.library));
  std::vector<ScriptResource> embedded;
  const std::vector<Script> all = embeddedScripts(o, loader, embedded);
  if (o.build) return printStatements(all.front(), o.json);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : all) {
    std::string message;
    const std::size_t statements = dbu::script::countBatches(s.bytes, message, splitterEncoding(s.encoding));
    if (o.json)
      list.push_back({{"name", s.name}, {"statements", statements}});
    else
      std::cout << s.name << "  " << counted(statements, "statement", "statements") << "\n";
  }
  if (o.json) std::cout << list.dump(2) << "\n";
  return kOk;
}

CLI::App* addScriptsCommand(CLI::App& app, ScriptsOptions& so) {
  auto* cmd = app.add_subcommand("scripts", "list the embedded scripts, split or check one");
  auto* buildOpt = cmd->add_option("--build", so.build, "build number (3) or version (260203 or 26.02.3)")
                       ->transform(CLI::Validator(versionToNumber, "BUILD"));
  cmd->add_option("--file", so.files, "a script file; with --check several, and folders (their .sql files)")
      ->excludes(buildOpt);
  cmd->add_option("--encoding", so.encoding,
                  "encoding of a file without a byte-order mark: windows-1252 (default) or utf-8");
  cmd->add_flag("--json", so.json, "print JSON");
  auto* checkOpt = cmd->add_flag(
      "--check", so.check, "report every place where the splitter drops or changes what was written");
  cmd->add_option("--ignore", so.ignore, "with --check: a kind of finding not to show (several, or a,b)")
      ->delimiter(',')
      ->needs(checkOpt);
  cmd->add_option("--fail-on", so.failOn, "with --check: the lowest severity that makes it exit 1 (default error)")
      ->check(CLI::IsMember({"error", "warning", "note"}))
      ->needs(checkOpt);
  cmd->add_option("--component", so.library, "component library (default: beside dbupdate)");
  return cmd;
}

}  // namespace framework
