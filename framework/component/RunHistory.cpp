#include "framework/component/RunHistory.h"

#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "automation/VariantArray.h"
#include "framework/ExitCodes.h"
#include "framework/component/UpdateRun.h"
#include "platform/Environment.h"

namespace framework {

using automation::Variant;

namespace {

std::string text(const Variant& v) { return v.isNull() || v.isEmpty() ? std::string() : v.toString(); }

std::string dateText(const Variant& value) {
  if (value.type() != automation::VarType::Date) return text(value);
  const automation::DateParts p = automation::splitOleDate(value.toDate());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

std::int32_t number(const Variant& v) { return v.isNumeric() ? v.toLong() : 0; }

// At most `bytes` bytes, cut at a character's start: the column holds as many characters.
std::string cut(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  text.resize(bytes);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return text;
}

}  // namespace

suite::sqlserver::RunHistoryStart runHistoryStart(std::int32_t from, std::int32_t to, std::int32_t installationType,
                                                  const std::string& component) {
  suite::sqlserver::RunHistoryStart start;
  start.from = from;
  start.to = to;
  start.osUser = cut(platform::accountName(), 128);
  start.host = cut(platform::hostName(), 256);
  // The component's name and version, without the library's path.
  start.program = cut(std::string("dbupdate ") + DBU_PROGRAM_VERSION + ", component " +
                          component.substr(0, component.find(" (")),
                      256);
  start.installationType = installationType;
  return start;
}

std::string runOutcome(int exitCode, bool interrupted, bool timedOut, const std::string& build) {
  if (exitCode == exitcode::kOk && !interrupted) return "completed";
  const std::string at = build.empty() ? std::string() : " at build " + build;
  if (interrupted) return "interrupted" + at;
  if (timedOut) return "timed out" + at;
  return "failed" + at;
}

std::vector<RunHistoryRow> runHistoryRows(const Variant& answer, bool updateRunning) {
  std::vector<RunHistoryRow> rows;
  if (!answer.isArray() || answer.array().dimensions() != 2 || answer.array().count(1) < 11) return rows;
  const auto& a = answer.array();
  for (std::size_t i = 0; i < a.count(2); ++i) {
    const auto r = static_cast<std::int64_t>(i);
    RunHistoryRow row;
    row.id = number(a.at(0, r));
    row.started = dateText(a.at(1, r));
    row.ended = dateText(a.at(2, r));
    row.outcome = text(a.at(3, r));
    row.from = number(a.at(4, r));
    row.to = number(a.at(5, r));
    if (a.at(6, r).isNumeric()) row.builds = a.at(6, r).toLong();
    row.osUser = text(a.at(7, r));
    row.host = text(a.at(8, r));
    row.program = text(a.at(9, r));
    row.installationType = number(a.at(10, r));
    // Only the lock's holder can still be running, and its row is the newest.
    if (row.outcome == "running" && !(i == 0 && updateRunning)) row.outcome = "ended without a word";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> runHistoryLines(const std::vector<RunHistoryRow>& rows) {
  std::vector<std::string> lines;
  for (const auto& r : rows) {
    std::string line = r.started + " to " + (r.ended.empty() ? std::string("(no end)") : r.ended) + "  " +
                       r.outcome + "  " + versionText(r.from) + " to " + versionText(r.to) + ", " +
                       (r.builds ? std::to_string(*r.builds) : std::string("?")) + " builds completed  " + r.osUser +
                       "@" + r.host + ", installation type " + std::to_string(r.installationType) + ", " + r.program;
    lines.push_back(std::move(line));
  }
  return lines;
}

nlohmann::json runHistoryJson(const std::vector<RunHistoryRow>& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : rows)
    out.push_back({{"id", r.id},
                   {"started", r.started},
                   {"ended", r.ended.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.ended)},
                   {"outcome", r.outcome},
                   {"from", r.from},
                   {"to", r.to},
                   {"buildsCompleted", r.builds ? nlohmann::json(*r.builds) : nlohmann::json(nullptr)},
                   {"osUser", r.osUser},
                   {"host", r.host},
                   {"program", r.program},
                   {"installationType", r.installationType}});
  return out;
}

}  // namespace framework
