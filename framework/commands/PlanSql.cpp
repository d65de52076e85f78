#include "framework/commands/PlanSql.h"

#include "automation/Text.h"
#include "host/DBUStatusEvent.h"
#include "scripts/ScriptSplitter.h"

namespace framework {

namespace {

constexpr const char* kBreak = "\r\n";

// One line of comment: no break, and nothing the splitter takes for a block comment.
std::string commentText(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space && !out.empty() && out.back() != ' ') out += ' ';
    space = false;
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if ((c == '*' && !out.empty() && out.back() == '/') || (c == '/' && !out.empty() && out.back() == '*'))
      out += ' ';
    out += c;
  }
  return out;
}

std::string argumentText(const suite::CallRecord& r, std::size_t i) {
  return i < r.arguments.size() ? r.arguments[i].toString() : std::string();
}

// Why a statement would not split back into itself, or "".
std::string readsBackOtherwise(const std::string& text) {
  std::size_t batches = 0;
  std::string back;
  const std::string message = dbu::script::split(text + kBreak + "GO" + kBreak, [&](std::string_view batch) {
    ++batches;
    back = batch;
  });
  if (!message.empty()) return message;
  if (batches != 1) return "it reads back as " + std::to_string(batches) + " batches";
  if (back != text + kBreak) return "a line of it reads back changed (an empty line, a tab or a comment line)";
  return {};
}

}  // namespace

std::string scriptText(const std::string& sql) {
  std::string text;
  text.reserve(sql.size() + sql.size() / 32);
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n') continue;
    if (sql[i] == '\n')
      text += kBreak;
    else
      text += sql[i];
  }
  while (text.ends_with(kBreak)) text.resize(text.size() - 2);
  return text;
}

PlanSql::PlanSql(std::ostream& out, suite::CallLog& log, const std::vector<std::string>& assumed) : out_(out) {
  out_ << "\xEF\xBB\xBF";
  for (const char* line : {
           "Statements of a database update, written by dbupdate plan from a dry run against a scripted",
           "database: nothing was executed on a server. Every statement the update sent, in order, each batch",
           "ended by GO; a comment before each build and task; every question the update asked, with the",
           "answer the dry run assumed. On a real database the answers, and the statements that follow",
           "from them, may differ: run the update with dbupdate run, and this script by hand only",
           "where you know the database answers as assumed here.",
           "",
           "The dry run assumed:"})
    comment(line);
  for (const auto& line : assumed) comment("  " + line);
  comment("");
  subscription_ = log.subscribe([this](const suite::CallRecord& r) { finished(r); });
}

void PlanSql::comment(const std::string& text) {
  const std::string line = commentText(text);
  out_ << (line.empty() ? "--" : "-- " + line) << kBreak;
}

void PlanSql::close(const std::string& result) {
  out_ << kBreak;
  comment(result);
  out_.flush();
}

void PlanSql::finished(const suite::CallRecord& r) {
  if (r.event) return;
  if (r.object == "Host" && automation::iequals(r.operation, "SetStatusbar") && r.arguments.size() == 2 &&
      r.arguments[0].isNumeric()) {
    const std::int32_t code = r.arguments[0].toLong();
    const std::string text = r.arguments[1].isString() ? r.arguments[1].asString() : std::string();
    if (code == host::dbuStatusInformation) {
      out_ << kBreak;
      comment("==== " + text);
    } else if (code == host::dbuStatusDetailInformation && !text.empty()) {
      comment("Task: " + text);
    }
    return;
  }
  if (r.object != "DBUSession") return;
  const std::string& op = r.operation;
  if (automation::iequals(op, "Execute")) {
    statement(argumentText(r, 0), r);
    return;
  }
  std::string question;
  if (automation::iequals(op, "Exists") || automation::iequals(op, "GetValue") || automation::iequals(op, "GetRows"))
    question = op + ": " + argumentText(r, 0);
  else if (automation::iequals(op, "GetMaxId"))
    question = "GetMaxId: highest " + argumentText(r, 1) + " of " + argumentText(r, 0);
  else
    return;
  comment("Asked " + question);
  comment("  answer assumed: " +
          (r.error ? "error " + std::to_string(r.error->number) + " " + r.error->description
                   : suite::describeValue(r.result)));
}

void PlanSql::statement(const std::string& sql, const suite::CallRecord& r) {
  const std::string text = scriptText(sql);
  if (text.empty()) return;
  if (r.error) comment("In the dry run this statement failed: error " + std::to_string(r.error->number) + " " +
                       r.error->description);
  if (const std::string why = readsBackOtherwise(text); !why.empty())
    comment("Check this statement before running it by hand: " + why + ".");
  out_ << text << kBreak << "GO" << kBreak;
  ++statements_;
}

}  // namespace framework
