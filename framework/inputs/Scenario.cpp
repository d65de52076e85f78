/*
 * Turns a JSON scenario into a Scenario value and then loads that value into a ScriptedSession and
 * a SuiteConfig. scenarioOf walks the root members and hands each one to a helper: answerOf,
 * failureOf, pluginWorkOf or backupOf. Every helper refuses members it does not know through
 * allowOnly and raises a JsonError carrying the position of the faulty value. namingFile turns
 * each JsonError into a ScenarioError prefixed with "file:line:column". Callers parse first, with
 * parseScenario or loadScenario, and then call applyScenario. That second step registers answers,
 * the backup-query answer and failures translated by asTheSessionRaisesIt, and writes the
 * daten.ini text and the world settings into the config.
 */
#include "framework/inputs/Scenario.h"

#include <algorithm>
#include <cstdio>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "automation/VariantArray.h"
#include "framework/inputs/FileIO.h"
#include "framework/inputs/JsonValue.h"
#include "framework/inputs/VariantJson.h"
#include "host/SessionErrors.h"
#include "suite/ConnectionText.h"
#include "suite/OdbcSession.h"
#include "suite/SchemaHelper.h"
#include "suite/SqlServerText.h"
#include "platform/PathText.h"

namespace framework {

namespace {

using automation::Variant;

// Raises for a member the object may not have.
void allowOnly(const JsonValue& object, std::initializer_list<std::string_view> names,
               std::string_view where) {
  // Each member is checked against every allowed name, so the first unknown member raises. The
  // error quotes the key, points at the key's own position, and lists the allowed names joined by
  // ", ", for example "a, b".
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

// When the member is missing, the error points at the object that lacks it, since the absent
// member has no position of its own.
const JsonValue& require(const JsonValue& object, std::string_view name, std::string_view where) {
  if (const JsonValue* v = object.find(name)) return *v;
  throw JsonError(object.position(),
                  std::string(where) + " needs the member \"" + std::string(name) + "\"");
}

// asInteger yields a wider integer, so a value such as 3000000000 is caught here before the
// narrowing cast.
std::int32_t int32Of(const JsonValue& v) {
  auto n = v.asInteger();
  if (n < -2147483648LL || n > 2147483647LL)
    throw JsonError(v.position(), "the number does not fit 32 bits");
  return static_cast<std::int32_t>(n);
}

// Builds on int32Of, so a version passes two checks: it must fit 32 bits, and it must be 0 or
// more.
std::int32_t versionOf(const JsonValue& v) {
  auto n = int32Of(v);
  if (n < 0) throw JsonError(v.position(), "a version is not negative");
  return n;
}

// Accepts 1 to 9 decimal digits only, for example "260200". An empty key, "1e5" or a 10-digit key
// is refused, and the 9-digit cap keeps std::stol below 1,000,000,000, inside the int32 range.
std::int32_t versionKey(const std::string& key, const JsonValue& at) {
  if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos)
    throw JsonError(at.position(), automation::quotedForMessage(key) + " is no version number");
  return static_cast<std::int32_t>(std::stol(key));
}

// A rule's match: "exact", "pattern" (with "ignoreCase"), or neither (any call).
suite::StatementMatch matchOf(const JsonValue& rule) {
  // Both keys are optional. When both appear, the error points at "pattern". When "ignoreCase" is
  // absent, matching is case-sensitive, and "ignoreCase" has no effect without "pattern".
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
  // The GetMaxId match is the exact text "table|column", so table "T" and column "Id" give "T|Id".
  if (op == "GetMaxId") {
    allowOnly(rule, {"operation", "table", "column", "answer", "answers", "countFrom"},
              "a GetMaxId answer");
    a.operation = op;
    a.match = suite::StatementMatch::exact(require(rule, "table", "a GetMaxId answer").asString() +
                                           "|" + require(rule, "column", "a GetMaxId answer").asString());
    // One answer for every call, answers call by call, or counting on from a start.
    const JsonValue* answer = rule.find("answer");
    const JsonValue* answers = rule.find("answers");
    const JsonValue* countFrom = rule.find("countFrom");
    // Each pointer converts to 0 or 1, so the sum is 1 exactly when one of the three keys is
    // present.
    if ((answer != nullptr) + (answers != nullptr) + (countFrom != nullptr) != 1)
      throw JsonError(rule.position(),
                      "a GetMaxId answer needs one of \"answer\", \"answers\" and \"countFrom\"");
    if (answers) {
      automation::VariantArray sequence(answers->asArray().size());
      std::int64_t k = 0;
      // k runs as the write index and, afterwards, as the count, so an empty "answers" array is
      // refused once the loop ends.
      for (const auto& id : answers->asArray()) sequence.at(k++) = Variant(int32Of(id));
      if (k == 0) throw JsonError(answers->position(), "\"answers\" holds at least one id");
      a.answer = Variant(std::move(sequence));
    } else {
      // "answer" and "countFrom" both store one Long. Only the counting flag tells
      // applyMaxIdAnswer to count on from that value rather than repeat it.
      a.answer = Variant(int32Of(answer ? *answer : *countFrom));
      a.counting = countFrom != nullptr;
    }
    return a;
  }
  if (op == "GetRegisterId") {
    allowOnly(rule, {"operation", "register", "kind", "answer"}, "a GetRegisterId answer");
    const JsonValue* kind = rule.find("kind");
    // A GetRegisterId rule is stored as a GetValue answer matched exactly on the text of
    // registerIdQuery. applyScenario therefore routes it through answerValue like any other
    // GetValue rule.
    a.operation = "GetValue";
    a.match = suite::StatementMatch::exact(suite::SchemaHelper::registerIdQuery(
        int32Of(require(rule, "register", "a GetRegisterId answer")), kind ? int32Of(*kind) : 2));
    a.answer = Variant(int32Of(require(rule, "answer", "a GetRegisterId answer")));
    return a;
  }
  // find("operation") cannot be null at this point, because require above already found that
  // member.
  if (op != "Exists" && op != "GetValue" && op != "GetRows")
    throw JsonError(rule.find("operation")->position(),
                    "answers are given for Exists, GetValue, GetRows, GetMaxId and GetRegisterId, not " +
                        automation::quotedForMessage(op));
  allowOnly(rule, {"operation", "exact", "pattern", "ignoreCase", "answer", "rows"},
            "an answer");
  a.operation = op;
  a.match = matchOf(rule);
  if (op == "GetRows") {
    // Straight into the (column, row) array the session answers, without a
    // copy of every value row by row.
    const auto& rows = require(rule, "rows", "a GetRows answer").asArray();
    // The width comes from the first row, and every row must have the same width. With no rows at
    // all, no table is built and a.answer keeps its default-constructed Variant.
    const std::size_t width = rows.empty() ? 0 : rows.front().asArray().size();
    for (const auto& row : rows)
      if (row.asArray().size() != width)
        throw JsonError(row.position(), "every row has as many values as the first");
    if (!rows.empty()) {
      automation::VariantArray table(width, rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < width; ++c)
          table.at(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r)) =
              variantFromJson(rows[r].asArray()[c]);
      a.answer = Variant(std::move(table));
    }
  } else {
    const JsonValue& answer = require(rule, "answer", "an answer");
    // Exists needs a JSON boolean and is stored as a Variant boolean. GetValue takes any JSON
    // value through variantFromJson.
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
    // The call serves only to reject an operation name the session does not know. Its result is
    // discarded, and the ComError it raises becomes a JsonError at the operation's position.
    suite::ScriptedSession::operationFromName(f.operation);
  } catch (const automation::ComError&) {
    throw JsonError(op.position(),
                    automation::quotedForMessage(f.operation) + " is no operation of the session");
  }
  f.match = matchOf(rule);
  if (const JsonValue* n = rule.find("occurrence")) {
    // "occurrence" is either the string "every" or an integer of 1 or more. When absent, it
    // defaults to the first occurrence.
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
  // Zero is refused as an error number, so every injected failure carries a nonzero number.
  if (f.number == 0) throw JsonError(number.position(), "an error number is not 0");
  f.description = require(rule, "description", "a failure").asString();
  if (const JsonValue* s = rule.find("source")) f.source = s->asString();
  return f;
}

// Members left out keep the defaults of PluginWork. Events are appended in file order, and each
// event's channel must be "log" or "msgbox".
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

// "none", "unreadable" or {"finished": "2026-02-20 02:00:00", "ageMinutes": 120, "copyOnly": false}.
ScenarioBackup backupOf(const JsonValue& v) {
  ScenarioBackup b;
  // A string backup selects None or Unreadable and keeps the default fields. An object starts from
  // the default found backup and overrides only the members it names.
  if (v.kind() == JsonValue::Kind::String) {
    if (v.asString() == "none") b.state = ScenarioBackup::State::None;
    else if (v.asString() == "unreadable") b.state = ScenarioBackup::State::Unreadable;
    else throw JsonError(v.position(), "a backup is \"none\", \"unreadable\" or an object");
    return b;
  }
  allowOnly(v, {"finished", "ageMinutes", "copyOnly"}, "\"backup\"");
  if (const JsonValue* f = v.find("finished")) {
    b.finished = f->asString();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char rest = 0;
    // The trailing %c makes sscanf return 7 when anything follows the seconds, so both "2026-02-20
    // 02:00:00x" and a shorter text miss the required 6. Field widths are checked, but the ranges
    // of month, day and time are not.
    if (std::sscanf(b.finished.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &rest) != 6)
      throw JsonError(f->position(), "a backup's finish reads \"YYYY-MM-DD hh:mm:ss\"");
  }
  if (const JsonValue* a = v.find("ageMinutes")) {
    b.ageMinutes = int32Of(*a);
    if (b.ageMinutes < 0) throw JsonError(a->position(), "a backup's age is 0 or more minutes");
  }
  if (const JsonValue* c = v.find("copyOnly")) b.copyOnly = c->asBool();
  return b;
}

// The server's answer to the backup query (SqlServerText) for `backup`.
Variant backupAnswer(const ScenarioBackup& backup) {
  // None yields an empty Variant, meaning the query returns no rows. The other states yield one
  // row with four columns: a found flag, the finish date, the age in minutes and the copy-only
  // flag.
  if (backup.state == ScenarioBackup::State::None) return Variant();
  automation::VariantArray row(4, 1);
  if (backup.state == ScenarioBackup::State::Unreadable) {
    // An unreadable history is one row with flag 0 and nulls in the other three columns.
    row.at(0, 0) = Variant(0);
    for (std::int64_t c = 1; c < 4; ++c) row.at(c, 0) = Variant::null();
    return Variant(std::move(row));
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  // This sscanf has no trailing check, because backupOf has already checked any finish given in
  // the file.
  std::sscanf(backup.finished.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se);
  row.at(0, 0) = Variant(1);
  row.at(1, 0) = Variant::date(automation::makeOleDate({y, mo, d, h, mi, se}));
  row.at(2, 0) = Variant(backup.ageMinutes);
  row.at(3, 0) = Variant::boolean(backup.copyOnly);
  return Variant(std::move(row));
}

// The root members are read in a fixed order, not in file order. "from" is read before "target",
// so the target is compared with the file's "from", or with the default when "from" is absent.
Scenario scenarioOf(const JsonValue& root) {
  allowOnly(root, {"from", "target", "installationType", "session", "datenIni", "documents",
                   "answers", "failures", "plugin", "texts", "backup"},
            "the scenario");
  Scenario s;
  if (const JsonValue* v = root.find("from")) s.from = versionOf(*v);
  if (const JsonValue* v = root.find("target")) {
    s.target = versionOf(*v);
    // A target at or below 0, or below the database, would record no build at all.
    if (*s.target < 1) throw JsonError(v->position(), "a target version is 1 or more");
    // A target equal to "from" is accepted, and only a target below it is refused.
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
      // The length is measured in bytes of the UTF-8 string, not in characters.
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
    const auto& sections = ini->asObject();
    // The loop goes by index so that keyPositionAt can point an error at the offending section or
    // key name.
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const auto& [section, keys] = sections[i];
      oneLine(section, ini->keyPositionAt(i), "the INI section");
      // A bracket in a section name would break the "[section]" header that applyScenario writes.
      if (section.find_first_of("[]") != std::string::npos)
        throw JsonError(ini->keyPositionAt(i),
                        "the INI section " + automation::quotedForMessage(section) + " holds a bracket");
      const auto& pairs = keys.asObject();
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto& [key, value] = pairs[k];
        oneLine(key, keys.keyPositionAt(k), "the INI key");
        if (key.find('=') != std::string::npos || automation::trimSpaces(key).empty())
          throw JsonError(keys.keyPositionAt(k),
                          "the INI key " + automation::quotedForMessage(key) + " is empty or holds '='");
        // The value passes through oneLine too, so a value containing a line break is refused like
        // a key.
        s.datenIni[section][key] = oneLine(value.asString(), value.position(), "the INI value");
      }
    }
  }
  if (const JsonValue* docs = root.find("documents")) {
    allowOnly(*docs, {"root", "layout", "files"}, "\"documents\"");
    if (const JsonValue* v = docs->find("root")) s.documentsRoot = platform::pathFromUtf8(v->asString());
    if (const JsonValue* v = docs->find("layout")) {
      // "root" was already stored above. When "layout" is also given, the pair is refused, and
      // otherwise the layout's own root becomes documentsRoot.
      if (docs->find("root")) throw JsonError(v->position(), "give \"root\" or \"layout\", not both");
      try {
        s.documentsLayout = suite::DocumentFolderLayout(v->asString());
      } catch (const suite::DocumentLayoutError& e) {
        throw JsonError(v->position(), e.what());
      }
      s.documentsRoot = platform::pathFromUtf8(s.documentsLayout.root());
    }
    if (const JsonValue* files = docs->find("files")) {
      for (const auto& f : files->asArray()) {
        // A listed file lies below the root: a path that starts elsewhere or
        // climbs out of it would stand for a file the dry run cannot mean.
        const std::filesystem::path file = platform::pathFromUtf8(f.asString());
        // For example, "", "/etc/x", "a/../b" and a path with a drive root are refused, while
        // "2024/a.pdf" is accepted.
        if (file.empty() || file.has_root_path() ||
            std::any_of(file.begin(), file.end(), [](const auto& part) { return part == ".."; }))
          throw JsonError(f.position(), "a document file is a path below the root, found " +
                                            automation::quotedForMessage(f.asString()));
        s.documentFiles.push_back(f.asString());
      }
      // Listed files are resolved against the root, so a non-empty list with neither "root" nor
      // "layout" is refused.
      if (!s.documentFiles.empty() && s.documentsRoot.empty())
        throw JsonError(files->position(), "document files need a \"root\" or \"layout\"");
    }
  }
  const JsonValue* answers = root.find("answers");
  const JsonValue* failures = root.find("failures");
  std::size_t rules = 0;
  // Both lists are counted before any rule is built, so an oversized file fails early. For
  // example, 60,000 answers plus 50,000 failures give 110,000, and the error points at the
  // failures list.
  for (const JsonValue* list : {answers, failures}) {
    if (!list) continue;
    rules += list->asArray().size();
    if (rules > kMaxScenarioRules)
      throw JsonError(list->position(), "the scenario holds more than " + std::to_string(kMaxScenarioRules) +
                                            " rules (answers and failures together)");
  }
  if (answers)
    for (const auto& rule : answers->asArray()) s.answers.push_back(answerOf(rule));
  if (failures)
    for (const auto& rule : failures->asArray()) s.failures.push_back(failureOf(rule));
  if (const JsonValue* plugin = root.find("plugin"))
    for (const auto& [version, work] : plugin->asObject())
      s.plugin[versionKey(version, work)] = pluginWorkOf(work);
  if (const JsonValue* texts = root.find("texts"))
    for (const auto& [number, text] : texts->asObject())
      s.texts[versionKey(number, text)] = text.asString();
  if (const JsonValue* backup = root.find("backup")) s.backup = backupOf(*backup);
  return s;
}

void applyMaxIdAnswer(const AnswerRule& a, suite::ScriptedSession& session) {
  // The three forms of a GetMaxId answer map to three session calls: counting on from a start, a
  // sequence of ids answered call by call, or one id for every call.
  if (a.counting) {
    session.answerMaxIdCounting(a.match, a.answer.toLong());
  } else if (a.answer.isArray()) {
    std::vector<std::int32_t> ids;
    for (const Variant& id : a.answer.array().elements()) ids.push_back(id.toLong());
    session.answerMaxIdSequence(a.match, std::move(ids));
  } else {
    session.answerMaxId(a.match, a.answer.toLong());
  }
}

// Runs read and names the file, line and column of a JsonError it raises.
template <class Read>
auto namingFile(const std::string& fileName, Read&& read) {
  // A JsonError becomes a ScenarioError reading "file:line:column: message". Other exceptions pass
  // through unchanged.
  try {
    return read();
  } catch (const JsonError& e) {
    throw ScenarioError(fileName + ":" + std::to_string(e.position().line) + ":" +
                        std::to_string(e.position().column) + ": " + e.what());
  }
}

}  // namespace

Scenario parseScenario(std::string_view text, const std::string& fileName) {
  // The parse and the conversion run inside one namingFile, so errors from both are named with
  // fileName.
  return namingFile(fileName, [&] { return scenarioOf(JsonValue::parse(text, kScenarioLimits)); });
}

Scenario loadScenario(const std::filesystem::path& file) {
  std::string text;
  try {
    // Reading stops at kMaxScenarioBytes. A FileError is rethrown as a ScenarioError with no line
    // or column.
    text = readWholeFile(file, kMaxScenarioBytes);
  } catch (const FileError& e) {
    throw ScenarioError(e.what());
  }
  const JsonValue root = namingFile(platform::utf8Text(file), [&] { return JsonValue::parse(text, kScenarioLimits); });
  // Swapping with an empty string releases the raw text before scenarioOf builds the Scenario from
  // the parsed tree.
  std::string().swap(text);  // the document holds what is needed
  return namingFile(platform::utf8Text(file), [&] { return scenarioOf(root); });
}

suite::ScriptedSession::Failure asTheSessionRaisesIt(suite::ScriptedSession::Failure f) {
  namespace err = host::sessionerr;
  // Operation names are compared without regard to case, so "execute" counts as Execute.
  const auto is = [&](const char* op) { return automation::iequals(f.operation, op); };
  const bool statement = is("Execute") || is("Exists") || is("GetValue") || is("GetRows") || is("GetMaxId") ||
                         is("UpdateStatistics") || is("WriteVersion");
  const bool schemaChange = is("AddForeignKey") || is("DropForeignKey") || is("AlterColumnLength");
  const bool sessionsOwn = err::isHarmlessForeignKeyError(f.number) || f.number == automation::errnum::kInvalidProcedureCall;
  // A failure comes back unchanged when it is not a statement, or when it is a schema change whose
  // number the session raises itself.
  if (!statement && !(schemaChange && !sessionsOwn)) return f;
  // What the server reports: a user error 50000 where the number is none of its own.
  const std::int32_t serverNumber = f.number > 0 ? f.number : kServerUserError;
  f.description += " (SQLSTATE " + std::string(kServerErrorState) + ", Fehler " + std::to_string(serverNumber) + ")";
  f.number = suite::OdbcSession::kStatementFailed;
  f.source = suite::OdbcSession::kErrorSource;
  return f;
}

void applyScenario(const Scenario& scenario, suite::ScriptedSession& session,
                   suite::SuiteConfig& config) {
  session.setDataPath(scenario.dataPath);
  session.setConnectionInfo(scenario.connectionInfo);
  for (const auto& a : scenario.answers) {
    if (a.operation == "Exists") session.answerExists(a.match, a.answer.toBool());
    else if (a.operation == "GetValue") session.answerValue(a.match, a.answer);
    else if (a.operation == "GetRows") session.answerRows(a.match, a.answer);
    else if (a.operation == "GetMaxId") applyMaxIdAnswer(a, session);
  }
  // The backup query is answered for every scenario, from scenario.backup. With the None state, it
  // answers an empty Variant.
  session.answerRows(suite::StatementMatch::exact(suite::sqlserver::newestFullBackupQuery()),
                     backupAnswer(scenario.backup));
  for (const auto& f : scenario.failures) session.injectFailure(asTheSessionRaisesIt(f));
  if (!scenario.datenIni.empty()) {
    std::string text;
    // datenIni is a std::map, so sections and keys are written sorted by name, not in file order.
    for (const auto& [section, keys] : scenario.datenIni) {
      text += "[" + section + "]\n";
      for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    }
    std::string folder = scenario.dataPath;
    // A separator is added only when it is missing. "/data" and "/data/" both give
    // "/data/daten.ini", and an empty dataPath gives "daten.ini".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    config.iniFiles[folder + "daten.ini"] = text;
  }
  config.installationType = scenario.installationType;
  config.documentsRoot = scenario.documentsRoot;
  config.documentsLayout = scenario.documentsLayout;
  config.documentFiles = scenario.documentFiles;
  // The plug-in work replaces the config's whole map, whereas texts are merged one number at a
  // time and leave the config's other numbers in place.
  config.plugin = scenario.plugin;
  for (const auto& [number, text] : scenario.texts) config.texts[number] = text;
}

}  // namespace framework
