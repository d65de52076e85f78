// The session's operations as the component calls them, each recorded, and
// the SQL of the schema helper's operations (column lengths, foreign keys).
#include "suite/OdbcSession.h"

#include "automation/ComError.h"
#include "suite/OdbcInternal.h"
#include "suite/SqlServerText.h"

namespace suite {

using automation::ComError;
using automation::Variant;
namespace tsql = sqlserver;

// --- host::DBUSession ----------------------------------------------------------------

std::string OdbcSession::ConnectionInfo() {
  // Every host operation goes through recorder_.call, which records it under its name and
  // arguments and returns the lambda's Variant. ConnectionInfo only hands back the text stored at
  // connect time and sends nothing to the server.
  return recorder_.call("ConnectionInfo", {}, [&] { return Variant(connectionInfo_); }).asString();
}

void OdbcSession::Execute(const std::string& sql) {
  // The counter is raised only after run returns, so a batch that throws is not counted in
  // executedStatements.
  recorder_.call("Execute", callArguments(Variant(sql)), [&] {
    run(sql, Want::Nothing);
    ++executed_;
    return Variant();
  });
}

// Runs the same path as Execute but bypasses recorder_ and executed_, so the program's own
// bookkeeping shows up in neither the call log nor the count.
void OdbcSession::executeOwn(const std::string& sql) { run(sql, Want::Nothing); }

bool OdbcSession::Exists(const std::string& query) {
  // Only whether any row came back matters; FirstRow is asked for because one row is enough to
  // answer.
  return recorder_
      .call("Exists", callArguments(Variant(query)),
            [&] { return Variant::boolean(!run(query, Want::FirstRow).rows.empty()); })
      .toBool();
}

Variant OdbcSession::GetValue(const std::string& query) {
  return recorder_.call("GetValue", callArguments(Variant(query)), [&] { return firstResult(query, Want::FirstRow); });
}

Variant OdbcSession::GetRows(const std::string& query) {
  return recorder_.call("GetRows", callArguments(Variant(query)), [&] { return firstResult(query, Want::AllRows); });
}

void OdbcSession::UpdateStatistics(const std::string& table) {
  recorder_.call("UpdateStatistics", callArguments(Variant(table)), [&] {
    // The table name goes to the T-SQL builder with kErrorSource, so any error the builder raises
    // carries the session's source.
    run(tsql::updateStatistics(table, kErrorSource), Want::Nothing);
    return Variant();
  });
}

void OdbcSession::WriteVersion(const std::string& versionText, const std::string& kind) {
  recorder_.call("WriteVersion", callArguments(Variant(versionText), Variant(kind)), [&] {
    // Order matters: the log table is created first when missing, then the row is inserted, and
    // only then is @@TRANCOUNT checked. A transaction left open is rolled back, and the row goes
    // with it.
    run(tsql::createVersionLogTable(), Want::Nothing);
    run(tsql::insertVersionLog(versionText, kind), Want::Nothing);
    ensureNoOpenTransaction("Die Zeile '" + versionText + "' des Versionsprotokolls",
                            "die Zeile ist nicht geschrieben");
    return Variant();
  });
}

// Only the date reaches the literal builder; the flag is recorded as an argument but not used.
std::string OdbcSession::SQLDate(const Variant& date, std::int16_t flag) {
  return recorder_
      .call("SQLDate", callArguments(date, Variant::integer(flag)),
            [&] { return Variant(tsql::dateLiteral(date, kErrorSource)); })
      .asString();
}

std::int32_t OdbcSession::GetMaxId(const std::string& table, const std::string& idColumn) {
  return recorder_
      .call("GetMaxId", callArguments(Variant(table), Variant(idColumn)),
            [&] {
              Variant max = firstResult(tsql::maxIdQuery(table, idColumn, kErrorSource), Want::FirstRow);
              // MAX over an empty table gives NULL, and an empty result gives an empty Variant;
              // both become 0.
              return Variant(max.isEmpty() || max.isNull() ? 0 : max.toLong());
            })
      .toLong();
}

std::string OdbcSession::DataPath() {
  return recorder_.call("DataPath", {}, [&] { return Variant(dataPath_); }).asString();
}

void OdbcSession::AlterColumnLength(const std::string& table, const std::string& column,
                                    std::int32_t length) {
  recorder_.call("AlterColumnLength", callArguments(Variant(table), Variant(column), Variant(length)), [&] {
    // The query's first row is read by position: type name, maximum length, nullability,
    // collation. No row means the table or column is missing.
    Rows found = run(tsql::columnTypeQuery(table, column, kErrorSource), Want::FirstRow);
    if (found.rows.empty())
      throw ComError(tsql::kMissingTableOrColumn, kErrorSource,
                     "Die Spalte " + column + " der Tabelle " + table + " gibt es nicht");
    const auto& row = found.rows.front();
    tsql::ColumnType type;
    type.typeName = row.at(0).toString();
    type.maxLength = row.at(1).toLong();
    type.nullable = row.at(2).toBool();
    // Non-text columns have a NULL collation, which becomes an empty string.
    type.collation = row.at(3).isNull() ? std::string() : row.at(3).toString();
    // When the length derived from the stored type already equals the one asked for, no ALTER is
    // sent.
    if (tsql::currentLength(type) == length) return Variant();
    run(tsql::alterColumnLength(table, column, type, length, kErrorSource), Want::Nothing);
    return Variant();
  });
}

namespace {

// For parent "Customers", child "Orders", parentKey "Id", childColumn "CustId" this gives
// "Orders.CustId -> Customers.Id".
std::string keyText(const std::string& parent, const std::string& child,
                    const std::string& parentKey, const std::string& childColumn) {
  return child + "." + childColumn + " -> " + parent + "." + parentKey;
}

}  // namespace

OdbcSession::Rows OdbcSession::foreignKeysBetween(const std::string& parentTable,
                                                  const std::string& childTable,
                                                  const std::string& parentKeyColumn,
                                                  const std::string& childColumn) {
  Variant exists = firstResult(
      tsql::columnsExistQuery(parentTable, parentKeyColumn, childTable, childColumn, kErrorSource),
      Want::FirstRow);
  // An empty answer or a count of 0 means one of the four names does not exist, and 50500 is
  // raised before the key names are looked up.
  if (exists.isEmpty() || exists.toLong() == 0)
    throw ComError(tsql::kMissingTableOrColumn, kErrorSource,
                   "Tabelle oder Spalte fehlt für den Fremdschlüssel " +
                       keyText(parentTable, childTable, parentKeyColumn, childColumn));
  return run(tsql::foreignKeyNamesQuery(parentTable, childTable, parentKeyColumn, childColumn, kErrorSource),
             Want::AllRows);
}

void OdbcSession::DropForeignKey(const std::string& parentTable, const std::string& childTable,
                                 const std::string& parentKeyColumn,
                                 const std::string& childColumn) {
  recorder_.call(
      "DropForeignKey",
      callArguments(Variant(parentTable), Variant(childTable), Variant(parentKeyColumn), Variant(childColumn)),
      [&] {
        const std::string key = keyText(parentTable, childTable, parentKeyColumn, childColumn);
        Rows names = foreignKeysBetween(parentTable, childTable, parentKeyColumn, childColumn);
        if (names.rows.empty())
          throw ComError(tsql::kForeignKeyMissing, kErrorSource,
                         "Es gibt keinen Fremdschlüssel " + key);
        // Each key found is dropped with its own statement. Because statements run in autocommit,
        // if a later drop fails, the earlier ones stay dropped.
        for (const auto& row : names.rows)
          run(tsql::dropForeignKey(childTable, row.at(0).toString(), kErrorSource), Want::Nothing);
        return Variant();
      });
}

void OdbcSession::AddForeignKey(const std::string& parentTable, const std::string& childTable,
                                const std::string& parentKeyColumn, const std::string& childColumn,
                                std::int32_t option) {
  recorder_.call(
      "AddForeignKey",
      callArguments(Variant(parentTable), Variant(childTable), Variant(parentKeyColumn), Variant(childColumn),
       Variant(option)),
      [&] {
        const std::string key = keyText(parentTable, childTable, parentKeyColumn, childColumn);
        // The ADD statement is built before any lookup, so names or an option the builder rejects
        // fail before a query is sent.
        const std::string add = tsql::addForeignKey(parentTable, childTable, parentKeyColumn,
                                                    childColumn, option, kErrorSource);
        Rows names = foreignKeysBetween(parentTable, childTable, parentKeyColumn, childColumn);
        // The error names the first existing key found.
        if (!names.rows.empty())
          throw ComError(tsql::kForeignKeyExists, kErrorSource,
                         "Den Fremdschlüssel " + key + " gibt es schon (" +
                             names.rows.front().at(0).toString() + ")");
        try {
          run(add, Want::Nothing);
        } catch (ComError& e) {
          // 1776: no primary or candidate key of the parent matches the column.
          if (e.description().find(", Fehler 1776)") != std::string::npos) e.setNumber(tsql::kNoReferencedKey);
          throw;
        }
        return Variant();
      });
}

}  // namespace suite

