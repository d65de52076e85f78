// SqlServerText: the T-SQL texts the ODBC session and `dbupdate run` send to
// SQL Server, built here as plain functions so that they can be read, tested
// and grammar-checked without a server.
//
// Names that reach a statement are checked first: a table is one name or a
// schema and a name ("Kunden_v4", "dbo.Kunden_v4"), a column one name. Each
// part is a regular identifier: a letter (any non-ASCII character counts as a
// letter), "_", "@" or "#" first, then letters, digits, "_", "@", "#" or "$",
// at most 128 characters. Anything else raises ComError 5 with `source`; a
// checked name goes out bracket-quoted ("[dbo].[Kunden_v4]").
//
// Texts go as Unicode literals (N'...', apostrophes doubled).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Variant.h"
#include "host/SessionErrors.h"

namespace suite::sqlserver {

// Error numbers of the foreign-key and column operations (the accounting area
// passes over all four around its foreign-key changes).
inline constexpr std::int32_t kMissingTableOrColumn = host::sessionerr::kTableOrColumnMissing;
inline constexpr std::int32_t kForeignKeyExists = host::sessionerr::kForeignKeyExists;
inline constexpr std::int32_t kForeignKeyMissing = host::sessionerr::kForeignKeyToDropMissing;
inline constexpr std::int32_t kNoReferencedKey = host::sessionerr::kNoReferencedKey;

// AddForeignKey options, a set of bits: 1 ON DELETE CASCADE, 2 ON UPDATE
// CASCADE, 4 existing rows are checked (SQL Server's default for a new key;
// without it the key is added WITH NOCHECK and not trusted).
// 6 is what the accounting area passes: checked, updates of the parent key
// cascade, deleting a parent with children is refused.
inline constexpr std::int32_t kCascadeDelete = 1;
inline constexpr std::int32_t kCascadeUpdate = 2;
inline constexpr std::int32_t kCheckExisting = 4;

// "[dbo].[Kunden_v4]" for "dbo.Kunden_v4"; raises 5 for anything but a checked table name.
std::string quoteTable(std::string_view name, std::string_view source);
// "[dcBemerkung]"; raises 5 for anything but one checked name.
std::string quoteColumn(std::string_view name, std::string_view source);
// Any name from the server (a constraint's), brackets doubled inside.
std::string quoteAnyName(std::string_view name);
// N'text' with apostrophes doubled.
std::string unicodeLiteral(std::string_view text);

// CONVERT(DATETIME, 'yyyy-mm-dd hh:mm:ss', 120); raises 13 for anything but a Date.
std::string dateLiteral(const automation::Variant& date, std::string_view source);

// SELECT MAX([id]) FROM [table]
std::string maxIdQuery(std::string_view table, std::string_view idColumn, std::string_view source);
// UPDATE STATISTICS [table]
std::string updateStatistics(std::string_view table, std::string_view source);

// What AlterColumnLength needs to know of a column.
struct ColumnType {
  std::string typeName;   // system type: varchar, nvarchar, char, nchar, varbinary, binary
  std::int32_t maxLength = 0;  // in bytes as sys.columns gives it; -1 for MAX
  bool nullable = true;
  std::string collation;  // empty for binary types
};
// One row (type name, max_length, is_nullable, collation_name), none when the column is missing.
std::string columnTypeQuery(std::string_view table, std::string_view column, std::string_view source);
// Length in characters (bytes for binary types) the column has now; -1 for MAX.
std::int32_t currentLength(const ColumnType& type);
// ALTER TABLE [t] ALTER COLUMN [c] NVARCHAR(1024) COLLATE x NULL: same type
// family, collation and nullability; lengths beyond the type's limit become
// MAX. Raises 5 for a type without a length, a length below 1 or an odd collation.
std::string alterColumnLength(std::string_view table, std::string_view column,
                              const ColumnType& type, std::int32_t length, std::string_view source);

// 1 when both columns exist (and so their tables), else 0.
std::string columnsExistQuery(std::string_view parentTable, std::string_view parentKeyColumn,
                              std::string_view childTable, std::string_view childColumn,
                              std::string_view source);
// Names of the single-column foreign keys from child.childColumn to
// parent.parentKeyColumn, one row each.
std::string foreignKeyNamesQuery(std::string_view parentTable, std::string_view childTable,
                                 std::string_view parentKeyColumn, std::string_view childColumn,
                                 std::string_view source);
// ALTER TABLE [child] DROP CONSTRAINT [name]
std::string dropForeignKey(std::string_view childTable, std::string_view constraintName,
                           std::string_view source);
// ALTER TABLE [child] ADD CONSTRAINT [FK_child_parent_column] FOREIGN KEY ([column])
// REFERENCES [parent] ([key]) ON UPDATE CASCADE (option 6); raises 5 for option
// bits other than the three above.
std::string addForeignKey(std::string_view parentTable, std::string_view childTable,
                          std::string_view parentKeyColumn, std::string_view childColumn,
                          std::int32_t option, std::string_view source);
// The name addForeignKey gives a key (at most 128 characters).
std::string foreignKeyName(std::string_view parentTable, std::string_view childTable,
                           std::string_view childColumn);

// WriteVersion: the log table created when missing, then one row per call.
std::string createVersionLogTable();
std::string insertVersionLog(std::string_view versionText, std::string_view kind);
// How many rows of the version log name `versionText`; no result when the
// table does not exist. `run` asks it for the recorded build, whose row a
// failure between the record and the row may have left out.
std::string versionLogRowsQuery(std::string_view versionText);

// The newest completed build recorded by the schema helper; no result (or NULL)
// when the database has no version record.
std::string recordedVersionQuery();

// The server and database the connection reached (a data source may name
// either): one row, @@SERVERNAME and DB_NAME().
std::string reachedQuery();

// How many transactions the connection has open, and the rollback of all of them.
std::string transactionCountQuery();
std::string rollbackOpenTransactions();

// `dbupdate status`, reading only: the newest recorded builds (dlVersion,
// dsVersion, ddRecorded), newest first, and the newest rows of the version log
// (dsVersion, dsKind, ddRecorded); no result when the table does not exist.
std::string recordedBuildsQuery(int count);
std::string versionLogQuery(int count);

// Takes the exclusive application lock `resource` for the connection without
// waiting and selects sp_getapplock's result: 0 or 1 granted, -1 held by
// another connection, below that failed.
std::string updateLockQuery(std::string_view resource);

// Whether the exclusive application lock `resource` could be taken by the
// connection, without taking it: 1 yes, 0 another connection holds it.
std::string updateLockTestQuery(std::string_view resource);

// The database's newest finished full backup (type D, copy-only ones
// included) from msdb's backup history, asked only where this login may read
// it: one row (1, backup_finish_date, its age in minutes by the server's
// clock, is_copy_only); no row when there is none; (0, NULL, NULL, NULL) when
// the login may not read msdb.dbo.backupset.
std::string newestFullBackupQuery();

// Who holds the exclusive application lock `resource` of this database, other
// than this connection: one row (1, host_name, program_name, login_name,
// login_time); no row when nobody does; (0, NULL, NULL, NULL, NULL) when the
// login lacks VIEW SERVER STATE, without which the server shows no other
// session's locks.
std::string lockHolderQuery(std::string_view resource);

// The run history: one row per `run` that began to change the database,
// written at its start (outcome "running") and completed at its end. The
// completion names the table's newest row: rows are written only under the
// update lock, so the newest one is the holder's own.
inline constexpr const char* kRunHistoryTable = "dbo.DBUpdateRunHistory";
struct RunHistoryStart {
  std::int32_t from = 0, to = 0;
  std::string osUser, host, program;
  std::int32_t installationType = 0;
};
std::string createRunHistoryTable();
std::string insertRunHistory(const RunHistoryStart& start);
std::string completeRunHistory(std::string_view outcome, std::int32_t buildsCompleted);
// The newest `count` rows, newest first: dlId, ddStarted, ddEnded, dsOutcome,
// dlFrom, dlTo, dlBuilds, dsOsUser, dsHost, dsProgram, dlInstallationType; no
// result when the table does not exist.
std::string runHistoryQuery(int count);

}  // namespace suite::sqlserver
