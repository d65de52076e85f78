#include "framework/Scenario.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "automation/Text.h"
#include "framework/JsonValue.h"
#include "framework/VariantJson.h"
#include "suite/ConnectionText.h"
#include "suite/SchemaHelper.h"

namespace framework {

namespace {

using automation::Variant;

// Raises for a member the object may not have.
void allowOnly(const JsonValue& object, std::initializer_list<std::string_view> names,
               std::string_view where) {
  for (const auto& [key, value] : object.asObject()) {
    bool known = false;
    for (auto n : names) known = known || key == n;
    if (!known) {
      std::string list;
      for (auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
      throw JsonError(object.keyPosition(key), "unknown member " + automation::quotedForMessage(key) +
                                                   " in " + std::string(where) + " (allowed: " + list + ")");
    }
  }
}

const JsonValue& require(const JsonValue& object, std::string_view name, std::string_view where) {
  if (const JsonValue* v = object.find(name)) return *v;
  throw JsonError(object.position(),
                  std::string(where) + " needs the member \"" + std::string(name) + "\"");
}

std::int32_t int32Of(const JsonValue& v) {
  auto n = v.asInteger();
  if (n < -2147483648LL || n > 2147483647LL)
    throw JsonError(v.position(), "the number does not fit 32 bits");
  return static_cast<std::int32_t>(n);
}

std::int32_t versionOf(const JsonValue& v) {
  auto n = int32Of(v);
  if (n < 0) throw JsonError(v.position(), "a version is not negative");
  return n;
}

std::int32_t versionKey(const std::string& key, const JsonValue& at) {
  if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos)
    throw JsonError(at.position(), automation::quotedForMessage(key) + " is no version number");
  return static_cast<std::int32_t>(std::stol(key));
}

// A rule's match: "exact", "pattern" (with "ignoreCase"), or neither (any call).
suite::StatementMatch matchOf(const JsonValue& rule) {
  const JsonValue* exact = rule.find("exact");
  const JsonValue* pattern = rule.find("pattern");
  if (exact && pattern) throw JsonError(pattern->position(), "give either \"exact\" or \"pattern\"");
  if (exact) return suite::StatementMatch::exact(exact->asString());
  if (pattern) {
    const JsonValue* ignoreCase = rule.find("ignoreCase");
    try {
      return suite::StatementMatch::pattern(pattern->asString(), ignoreCase && ignoreCase->asBool());
    } catch (const automation::ComError& e) {
      throw JsonError(pattern->position(), "invalid regular expression: " + e.description());
    }
  }
  return suite::StatementMatch::any();
}

AnswerRule answerOf(const JsonValue& rule) {
  const std::string& op = require(rule, "operation", "an answer").asString();
  AnswerRule a;
  if (op == "GetMaxId") {
    allowOnly(rule, {"operation", "table", "column", "answer"}, "a GetMaxId answer");
    a.operation = op;
    a.match = suite::StatementMatch::exact(require(rule, "table", "a GetMaxId answer").asString() +
                                           "|" + require(rule, "column", "a GetMaxId answer").asString());
    a.answer = Variant(int32Of(require(rule, "answer", "a GetMaxId answer")));
    return a;
  }
  if (op == "GetRegisterId") {
    allowOnly(rule, {"operation", "register", "kind", "answer"}, "a GetRegisterId answer");
    const JsonValue* kind = rule.find("kind");
    a.operation = "GetValue";
    a.match = suite::StatementMatch::exact(suite::SchemaHelper::registerIdQuery(
        int32Of(require(rule, "register", "a GetRegisterId answer")), kind ? int32Of(*kind) : 2));
    a.answer = Variant(int32Of(require(rule, "answer", "a GetRegisterId answer")));
    return a;
  }
  if (op != "Exists" && op != "GetValue" && op != "GetRows")
    throw JsonError(rule.find("operation")->position(),
                    "answers are given for Exists, GetValue, GetRows, GetMaxId and GetRegisterId, not " +
                        automation::quotedForMessage(op));
  allowOnly(rule, {"operation", "exact", "pattern", "ignoreCase", "answer", "rows"},
            "an answer");
  a.operation = op;
  a.match = matchOf(rule);
  if (op == "GetRows") {
    const JsonValue& rows = require(rule, "rows", "a GetRows answer");
    std::vector<std::vector<Variant>> table;
    for (const auto& row : rows.asArray()) {
      std::vector<Variant> cells;
      for (const auto& cell : row.asArray()) cells.push_back(variantFromJson(cell));
      if (!table.empty() && cells.size() != table.front().size())
        throw JsonError(row.position(), "every row has as many values as the first");
      table.push_back(std::move(cells));
    }
    a.answer = suite::ScriptedSession::rows(table);
  } else {
    const JsonValue& answer = require(rule, "answer", "an answer");
    a.answer = op == "Exists" ? Variant::boolean(answer.asBool()) : variantFromJson(answer);
  }
  return a;
}

suite::ScriptedSession::Failure failureOf(const JsonValue& rule) {
  allowOnly(rule, {"operation", "exact", "pattern", "ignoreCase", "occurrence", "number",
                   "description", "source"},
            "a failure");
  suite::ScriptedSession::Failure f;
  const JsonValue& op = require(rule, "operation", "a failure");
  f.operation = op.asString();
  try {
    suite::ScriptedSession::operationFromName(f.operation);
  } catch (const automation::ComError&) {
    throw JsonError(op.position(),
                    automation::quotedForMessage(f.operation) + " is no operation of the session");
  }
  f.match = matchOf(rule);
  if (const JsonValue* n = rule.find("occurrence")) {
    if (n->kind() == JsonValue::Kind::String && n->asString() == "every") {
      f.occurrence = suite::ScriptedSession::kEveryOccurrence;
    } else {
      auto k = n->asInteger();
      if (k < 1) throw JsonError(n->position(), "occurrence is 1 or more, or \"every\"");
      f.occurrence = static_cast<std::size_t>(k);
    }
  } else {
    f.occurrence = 1;
  }
  const JsonValue& number = require(rule, "number", "a failure");
  f.number = int32Of(number);
  if (f.number == 0) throw JsonError(number.position(), "an error number is not 0");
  f.description = require(rule, "description", "a failure").asString();
  if (const JsonValue* s = rule.find("source")) f.source = s->asString();
  return f;
}

suite::PluginWork pluginWorkOf(const JsonValue& work) {
  allowOnly(work, {"tasks", "events", "fail"}, "the plug-in's work");
  suite::PluginWork w;
  if (const JsonValue* t = work.find("tasks")) w.taskCount = int32Of(*t);
  if (const JsonValue* events = work.find("events")) {
    for (const auto& e : events->asArray()) {
      allowOnly(e, {"channel", "kind", "text"}, "a plug-in event");
      suite::PluginEvent event;
      const JsonValue& channel = require(e, "channel", "a plug-in event");
      if (channel.asString() == "log") event.channel = suite::PluginEvent::Channel::Log;
      else if (channel.asString() == "msgbox") event.channel = suite::PluginEvent::Channel::MsgBox;
      else throw JsonError(channel.position(), "channel is \"log\" or \"msgbox\"");
      event.kind = int32Of(require(e, "kind", "a plug-in event"));
      event.text = require(e, "text", "a plug-in event").asString();
      w.events.push_back(std::move(event));
    }
  }
  if (const JsonValue* fail = work.find("fail")) {
    allowOnly(*fail, {"number", "description"}, "a plug-in failure");
    w.failNumber = int32Of(require(*fail, "number", "a plug-in failure"));
    w.failDescription = require(*fail, "description", "a plug-in failure").asString();
  }
  return w;
}

Scenario scenarioOf(const JsonValue& root) {
  allowOnly(root, {"from", "target", "installationType", "session", "datenIni", "documents",
                   "answers", "failures", "plugin", "texts"},
            "the scenario");
  Scenario s;
  if (const JsonValue* v = root.find("from")) s.from = versionOf(*v);
  if (const JsonValue* v = root.find("target")) {
    s.target = versionOf(*v);
    // A target at or below 0, or below the database, would record no build at all.
    if (*s.target < 1) throw JsonError(v->position(), "a target version is 1 or more");
    if (*s.target < s.from)
      throw JsonError(v->position(), "the target " + std::to_string(*s.target) +
                                         " lies below the database's version " + std::to_string(s.from));
  }
  if (const JsonValue* v = root.find("installationType")) s.installationType = int32Of(*v);
  if (const JsonValue* session = root.find("session")) {
    allowOnly(*session, {"dataPath", "connectionInfo"}, "\"session\"");
    if (const JsonValue* v = session->find("dataPath")) s.dataPath = v->asString();
    if (const JsonValue* v = session->find("connectionInfo")) {
      s.connectionInfo = v->asString();
      if (s.connectionInfo.size() > suite::kMaxConnectionText)
        throw JsonError(v->position(), "the connection text is longer than " +
                                           std::to_string(suite::kMaxConnectionText) + " bytes");
    }
  }
  if (const JsonValue* ini = root.find("datenIni")) {
    // A line break would start a line of its own in the INI text: a new key or section.
    auto oneLine = [](const std::string& text, JsonPosition at, std::string_view what) {
      if (text.find_first_of("\r\n") != std::string::npos)
        throw JsonError(at, std::string(what) + " " + automation::quotedForMessage(text) +
                                " holds a line break");
      return text;
    };
    for (const auto& [section, keys] : ini->asObject()) {
      oneLine(section, ini->keyPosition(section), "the INI section");
      if (section.find_first_of("[]") != std::string::npos)
        throw JsonError(ini->keyPosition(section),
                        "the INI section " + automation::quotedForMessage(section) + " holds a bracket");
      for (const auto& [key, value] : keys.asObject()) {
        oneLine(key, keys.keyPosition(key), "the INI key");
        if (key.find('=') != std::string::npos || automation::trimSpaces(key).empty())
          throw JsonError(keys.keyPosition(key),
                          "the INI key " + automation::quotedForMessage(key) + " is empty or holds '='");
        s.datenIni[section][key] = oneLine(value.asString(), value.position(), "the INI value");
      }
    }
  }
  if (const JsonValue* docs = root.find("documents")) {
    allowOnly(*docs, {"root", "files"}, "\"documents\"");
    if (const JsonValue* v = docs->find("root")) s.documentsRoot = v->asString();
    if (const JsonValue* files = docs->find("files")) {
      for (const auto& f : files->asArray()) {
        // A listed file lies below the root: a path that starts elsewhere or
        // climbs out of it would stand for a file the dry run cannot mean.
        const std::filesystem::path file(f.asString());
        if (file.empty() || file.has_root_path() ||
            std::any_of(file.begin(), file.end(), [](const auto& part) { return part == ".."; }))
          throw JsonError(f.position(), "a document file is a path below the root, found " +
                                            automation::quotedForMessage(f.asString()));
        s.documentFiles.push_back(f.asString());
      }
      if (!s.documentFiles.empty() && s.documentsRoot.empty())
        throw JsonError(files->position(), "document files need a \"root\"");
    }
  }
  if (const JsonValue* answers = root.find("answers"))
    for (const auto& rule : answers->asArray()) s.answers.push_back(answerOf(rule));
  if (const JsonValue* failures = root.find("failures"))
    for (const auto& rule : failures->asArray()) s.failures.push_back(failureOf(rule));
  if (const JsonValue* plugin = root.find("plugin"))
    for (const auto& [version, work] : plugin->asObject())
      s.plugin[versionKey(version, work)] = pluginWorkOf(work);
  if (const JsonValue* texts = root.find("texts"))
    for (const auto& [number, text] : texts->asObject())
      s.texts[versionKey(number, text)] = text.asString();
  return s;
}

}  // namespace

Scenario parseScenario(std::string_view text, const std::string& fileName) {
  try {
    return scenarioOf(JsonValue::parse(text));
  } catch (const JsonError& e) {
    throw ScenarioError(fileName + ":" + std::to_string(e.position().line) + ":" +
                        std::to_string(e.position().column) + ": " + e.what());
  }
}

Scenario loadScenario(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ScenarioError(file.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  return parseScenario(text.str(), file.string());
}

void applyScenario(const Scenario& scenario, suite::ScriptedSession& session,
                   suite::SuiteConfig& config) {
  session.setDataPath(scenario.dataPath);
  session.setConnectionInfo(scenario.connectionInfo);
  for (const auto& a : scenario.answers) {
    if (a.operation == "Exists") session.answerExists(a.match, a.answer.toBool());
    else if (a.operation == "GetValue") session.answerValue(a.match, a.answer);
    else if (a.operation == "GetRows") session.answerRows(a.match, a.answer);
    else if (a.operation == "GetMaxId") session.answerMaxId(a.match, a.answer.toLong());
  }
  for (const auto& f : scenario.failures) session.injectFailure(f);
  if (!scenario.datenIni.empty()) {
    std::string text;
    for (const auto& [section, keys] : scenario.datenIni) {
      text += "[" + section + "]\n";
      for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    }
    std::string folder = scenario.dataPath;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    config.iniFiles[folder + "daten.ini"] = text;
  }
  config.installationType = scenario.installationType;
  config.documentsRoot = scenario.documentsRoot;
  config.documentFiles = scenario.documentFiles;
  config.plugin = scenario.plugin;
  for (const auto& [number, text] : scenario.texts) config.texts[number] = text;
}

}  // namespace framework
