// AreaRun: one constructed area in a scripted world, run build by build the
// way the driver runs it, with the transcript of everything it did (SystemRun
// and KOrgRun for the two areas with builds of their own).
//
// The transcript shows one call or event per line, calls made from inside
// another one (the schema helper's SQL) indented under it, and every
// two-dimensional array (field arrays, property tables, GetRows results) one
// row per line below its call, so that a golden file reads column by column.
// taskTranscripts() cuts it after each progress step: one part per task.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "areas/korg/CDBUpdate_KOrg.h"
#include "areas/system/CDBUpdate_System.h"
#include "automation/Dispatch.h"
#include "suite/CallLog.h"
#include "suite/SchemaHelper.h"
#include "support/AreaEvents.h"
#include "support/Golden.h"
#include "support/PrintVariant.h"
#include "support/ErrorTriple.h"
#include "support/UpdateWorld.h"

namespace testsupport {

template <class Area>
class AreaRun {
 public:
  explicit AreaRun(std::int32_t installationType = 0) : AreaRun(configWith(installationType)) {}
  explicit AreaRun(suite::SuiteConfig config) : world(std::move(config)) {
    area.fConstructor(world.session);
    world.clearTranscript();
  }

  // gbUpdateBuild<N> by name, vParam by reference; keeps vParam.
  bool run(std::int32_t build) {
    std::vector<automation::Variant> args(1);
    const automation::Variant returned =
        area.invoke("gbUpdateBuild" + std::to_string(build), automation::CallKind::Method, args);
    vParam = args[0];
    return returned.toBool();
  }

  // --- answers --------------------------------------------------------------
  void exists(const std::string& query, bool answer = true) {
    world.session->answerExists(suite::StatementMatch::exact(query), answer);
  }
  void value(const std::string& query, automation::Variant answer) {
    world.session->answerValue(suite::StatementMatch::exact(query), std::move(answer));
  }
  void rows(const std::string& query, const std::vector<std::vector<automation::Variant>>& rows) {
    world.session->answerRows(suite::StatementMatch::exact(query),
                              suite::ScriptedSession::rows(rows));
  }
  void rowsMatching(const std::string& pattern,
                    const std::vector<std::vector<automation::Variant>>& rows) {
    world.session->answerRows(suite::StatementMatch::pattern(pattern),
                              suite::ScriptedSession::rows(rows));
  }
  void maxId(const std::string& table, const std::string& column, std::int32_t answer) {
    world.session->answerMaxId(suite::StatementMatch::exact(table + "|" + column), answer);
  }
  // GetMaxId answers `start` and one more after each row an insert matching `insert` writes.
  void growingMaxId(const std::string& table, const std::string& column, std::int32_t start,
                    const std::string& insert) {
    maxId(table, column, start);
    auto highest = std::make_shared<std::int32_t>(start);
    world.session->onCall("Execute", suite::StatementMatch::pattern(insert),
                          [table, column, highest](suite::ScriptedSession& s) {
                            s.answerMaxId(suite::StatementMatch::exact(table + "|" + column),
                                          ++*highest);
                          });
  }
  void registerId(std::int32_t registerId, std::int32_t answer) {
    value(suite::SchemaHelper::registerIdQuery(registerId, 2), automation::Variant(answer));
  }
  // The n-th (0: every) session call of `operation` whose subject matches raises.
  void fail(const std::string& operation, const std::string& pattern, std::int32_t number,
            const std::string& description, std::size_t occurrence = 1) {
    world.session->injectFailure({operation, suite::StatementMatch::pattern(pattern), occurrence,
                                  number, description, "DBUSession"});
  }

  // --- observation ------------------------------------------------------------
  std::vector<std::string> transcript() const {
    std::vector<std::string> lines;
    for (const auto& record : world.log->records()) appendRecord(lines, record);
    return lines;
  }

  std::vector<std::vector<std::string>> taskTranscripts() const {
    std::vector<std::vector<std::string>> parts(1);
    for (const auto& record : world.log->records()) {
      appendRecord(parts.back(), record);
      if (record.event && record.depth == 0 && record.operation == "evSetStatusbar" &&
          record.arguments.at(0) == automation::Variant(1))
        parts.emplace_back();
    }
    if (parts.back().empty()) parts.pop_back();
    return parts;
  }

  // Successful Execute statements, in order.
  std::vector<std::string> statements() const {
    std::vector<std::string> out;
    for (const auto& record : world.log->records())
      if (record.object == "DBUSession" && record.operation == "Execute" && !record.error)
        out.push_back(record.arguments.at(0).toString());
    return out;
  }

  ::testing::AssertionResult hasErrorTriple(std::int32_t number, const std::string& source,
                                            const std::string& description) const {
    return testsupport::isErrorTriple(vParam, number, source, description);
  }

  UpdateWorld world;
  Area area;
  AreaEvents events{area, world.log};
  automation::Variant vParam;

 private:
  static suite::SuiteConfig configWith(std::int32_t installationType) {
    auto config = UpdateWorld::quietConfig();
    config.installationType = installationType;
    return config;
  }

  static bool isTable(const automation::Variant& v) {
    return v.isArray() && v.array().dimensions() == 2;
  }

  static void appendRecord(std::vector<std::string>& lines, const suite::CallRecord& record) {
    const std::string indent(2 * static_cast<std::size_t>(record.depth), ' ');
    std::string line = indent + record.object + (record.event ? " raises " : ".") +
                       record.operation + "(";
    std::vector<const automation::Variant*> tables;
    for (std::size_t i = 0; i < record.arguments.size(); ++i) {
      if (i) line += ", ";
      if (isTable(record.arguments[i])) {
        tables.push_back(&record.arguments[i]);
        line += "<table " + std::to_string(tables.size()) + ">";
      } else {
        line += suite::describeValue(record.arguments[i]);
      }
    }
    line += ")";
    if (isTable(record.result)) {
      tables.push_back(&record.result);
      line += " = <table " + std::to_string(tables.size()) + ">";
    } else if (!record.result.isEmpty()) {
      line += " = " + suite::describeValue(record.result);
    }
    if (record.error)
      line += " !! " + std::to_string(record.error->number) + " " +
              suite::describeValue(automation::Variant(record.error->description));
    lines.push_back(line);
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const auto& array = tables[t]->array();
      for (std::size_t row = 0; row < array.count(2); ++row) {
        std::string cells;
        for (std::size_t col = 0; col < array.count(1); ++col)
          cells += (col ? " | " : "") +
                   suite::describeValue(array.at(static_cast<std::int64_t>(col),
                                                 static_cast<std::int64_t>(row)));
        lines.push_back(indent + "    " + std::to_string(t + 1) + ": " + cells);
      }
    }
  }
};

using SystemRun = AreaRun<dbu::CDBUpdate_System>;
using KOrgRun = AreaRun<dbu::CDBUpdate_KOrg>;

}  // namespace testsupport
