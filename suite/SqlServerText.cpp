#include "suite/SqlServerText.h"

#include <cstdio>

#include "automation/ComError.h"
#include "automation/Text.h"

namespace suite::sqlserver {

using automation::ComError;
namespace errnum = automation::errnum;

namespace {

constexpr std::size_t kMaxIdentifier = 128;

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isIdentifier(std::string_view part) {
  if (part.empty() || automation::utf8CharCount(part) > kMaxIdentifier) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c >= 0x80 || isAsciiLetter(c) || c == '_' || c == '@' || c == '#') continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '$')) continue;
    return false;
  }
  return true;
}

ComError badName(std::string_view what, std::string_view name, std::string_view source) {
  return ComError(errnum::kInvalidProcedureCall, std::string(source),
                  "Ungültiger " + std::string(what) + "name '" + std::string(name) + "'");
}

std::string bracket(std::string_view part) { return "[" + std::string(part) + "]"; }

// The table name as it goes into N'...' for OBJECT_ID and COL_LENGTH.
std::string tableLiteral(std::string_view table, std::string_view source) {
  return unicodeLiteral(quoteTable(table, source));
}

std::string columnLiteral(std::string_view column, std::string_view source) {
  quoteColumn(column, source);
  return unicodeLiteral(column);
}

bool isUnicodeType(std::string_view type) {
  return automation::iequals(type, "nvarchar") || automation::iequals(type, "nchar");
}

bool isCollationName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(isAsciiLetter(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace

std::string quoteTable(std::string_view name, std::string_view source) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) {
    if (!isIdentifier(name)) throw badName("Tabellen", name, source);
    return bracket(name);
  }
  const auto schema = name.substr(0, dot), table = name.substr(dot + 1);
  if (!isIdentifier(schema) || !isIdentifier(table)) throw badName("Tabellen", name, source);
  return bracket(schema) + "." + bracket(table);
}

std::string quoteColumn(std::string_view name, std::string_view source) {
  if (!isIdentifier(name)) throw badName("Spalten", name, source);
  return bracket(name);
}

std::string quoteAnyName(std::string_view name) {
  return "[" + automation::replaceAll(name, "]", "]]") + "]";
}

std::string unicodeLiteral(std::string_view text) {
  return "N'" + automation::replaceAll(text, "'", "''") + "'";
}

std::string dateLiteral(const automation::Variant& date, std::string_view source) {
  if (date.type() != automation::VarType::Date)
    throw ComError::standard(errnum::kTypeMismatch, std::string(source));
  const automation::DateParts p = automation::splitOleDate(date.toDate());
  char buf[64];
  std::snprintf(buf, sizeof buf, "CONVERT(DATETIME, '%04d-%02d-%02d %02d:%02d:%02d', 120)", p.year,
                p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

std::string maxIdQuery(std::string_view table, std::string_view idColumn,
                       std::string_view source) {
  return "SELECT MAX(" + quoteColumn(idColumn, source) + ") FROM " + quoteTable(table, source);
}

std::string updateStatistics(std::string_view table, std::string_view source) {
  return "UPDATE STATISTICS " + quoteTable(table, source);
}

std::string columnTypeQuery(std::string_view table, std::string_view column,
                            std::string_view source) {
  return "SELECT TYPE_NAME(c.system_type_id), c.max_length, c.is_nullable, c.collation_name "
         "FROM sys.columns AS c WHERE c.object_id = OBJECT_ID(" +
         tableLiteral(table, source) + ") AND c.name = " + columnLiteral(column, source);
}

std::int32_t currentLength(const ColumnType& type) {
  if (type.maxLength < 0) return -1;
  return isUnicodeType(type.typeName) ? type.maxLength / 2 : type.maxLength;
}

std::string alterColumnLength(std::string_view table, std::string_view column,
                              const ColumnType& type, std::int32_t length,
                              std::string_view source) {
  const std::string target = quoteTable(table, source);
  const std::string name = quoteColumn(column, source);
  const std::string family = automation::toLowerAscii(type.typeName);
  const bool text = family == "varchar" || family == "nvarchar" || family == "char" || family == "nchar";
  if (!text && family != "varbinary" && family != "binary")
    throw ComError(errnum::kInvalidProcedureCall, std::string(source),
                   "Die Spalte " + target + "." + name + " hat den Typ " + type.typeName +
                       " ohne Länge");
  if (length < 1)
    throw ComError(errnum::kInvalidProcedureCall, std::string(source),
                   "Ungültige Spaltenlänge " + std::to_string(length));
  // Fixed-length types have no MAX; beyond their limit only the variable type can hold it.
  const std::int32_t limit = isUnicodeType(family) ? 4000 : 8000;
  std::string typeText = automation::toUpperAscii(family);
  if (length > limit) {
    if (family == "char") typeText = "VARCHAR";
    if (family == "nchar") typeText = "NVARCHAR";
    if (family == "binary") typeText = "VARBINARY";
    typeText += "(MAX)";
  } else {
    typeText += "(" + std::to_string(length) + ")";
  }
  std::string sql = "ALTER TABLE " + target + " ALTER COLUMN " + name + " " + typeText;
  if (text && !type.collation.empty()) {
    if (!isCollationName(type.collation))
      throw ComError(errnum::kInvalidProcedureCall, std::string(source),
                     "Unerwartete Sortierung '" + type.collation + "'");
    sql += " COLLATE " + type.collation;
  }
  return sql + (type.nullable ? " NULL" : " NOT NULL");
}

std::string columnsExistQuery(std::string_view parentTable, std::string_view parentKeyColumn,
                              std::string_view childTable, std::string_view childColumn,
                              std::string_view source) {
  return "SELECT CASE WHEN COL_LENGTH(" + tableLiteral(parentTable, source) + ", " +
         columnLiteral(parentKeyColumn, source) + ") IS NULL OR COL_LENGTH(" +
         tableLiteral(childTable, source) + ", " + columnLiteral(childColumn, source) +
         ") IS NULL THEN 0 ELSE 1 END";
}

std::string foreignKeyNamesQuery(std::string_view parentTable, std::string_view childTable,
                                 std::string_view parentKeyColumn, std::string_view childColumn,
                                 std::string_view source) {
  return "SELECT fk.name FROM sys.foreign_keys AS fk INNER JOIN sys.foreign_key_columns AS fkc "
         "ON fkc.constraint_object_id = fk.object_id WHERE fk.parent_object_id = OBJECT_ID(" +
         tableLiteral(childTable, source) + ") AND fk.referenced_object_id = OBJECT_ID(" +
         tableLiteral(parentTable, source) +
         ") AND COL_NAME(fkc.parent_object_id, fkc.parent_column_id) = " +
         columnLiteral(childColumn, source) +
         " AND COL_NAME(fkc.referenced_object_id, fkc.referenced_column_id) = " +
         columnLiteral(parentKeyColumn, source) +
         " AND NOT EXISTS (SELECT 1 FROM sys.foreign_key_columns AS other "
         "WHERE other.constraint_object_id = fk.object_id AND other.constraint_column_id > 1) "
         "ORDER BY fk.name";
}

std::string dropForeignKey(std::string_view childTable, std::string_view constraintName,
                           std::string_view source) {
  return "ALTER TABLE " + quoteTable(childTable, source) + " DROP CONSTRAINT " +
         quoteAnyName(constraintName);
}

std::string foreignKeyName(std::string_view parentTable, std::string_view childTable,
                           std::string_view childColumn) {
  auto last = [](std::string_view table) {
    const auto dot = table.find('.');
    return dot == std::string_view::npos ? table : table.substr(dot + 1);
  };
  std::string name = "FK_" + std::string(last(childTable)) + "_" + std::string(last(parentTable)) +
                     "_" + std::string(childColumn);
  // Cut at a character boundary.
  while (automation::utf8CharCount(name) > kMaxIdentifier) {
    do name.pop_back();
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80);
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  return name;
}

std::string addForeignKey(std::string_view parentTable, std::string_view childTable,
                          std::string_view parentKeyColumn, std::string_view childColumn,
                          std::int32_t option, std::string_view source) {
  if (option < 0 || (option & ~(kCascadeDelete | kCascadeUpdate | kCheckExisting)) != 0)
    throw ComError(errnum::kInvalidProcedureCall, std::string(source),
                   "Unbekannte Option " + std::to_string(option) + " für AddForeignKey");
  // A new key is checked unless WITH NOCHECK says otherwise.
  std::string sql = "ALTER TABLE " + quoteTable(childTable, source) +
                    ((option & kCheckExisting) ? "" : " WITH NOCHECK") + " ADD CONSTRAINT " +
                    quoteAnyName(foreignKeyName(parentTable, childTable, childColumn)) +
                    " FOREIGN KEY (" + quoteColumn(childColumn, source) + ") REFERENCES " +
                    quoteTable(parentTable, source) + " (" + quoteColumn(parentKeyColumn, source) +
                    ")";
  if (option & kCascadeDelete) sql += " ON DELETE CASCADE";
  if (option & kCascadeUpdate) sql += " ON UPDATE CASCADE";
  return sql;
}

std::string createVersionLogTable() {
  return "IF OBJECT_ID(N'dbo.DBUpdateVersionLog', N'U') IS NULL CREATE TABLE dbo.DBUpdateVersionLog "
         "(dlId INT IDENTITY(1, 1) NOT NULL PRIMARY KEY, dsVersion NVARCHAR(20) NOT NULL, "
         "dsKind NVARCHAR(20) NOT NULL, ddRecorded DATETIME NOT NULL)";
}

std::string insertVersionLog(std::string_view versionText, std::string_view kind) {
  return "INSERT INTO dbo.DBUpdateVersionLog (dsVersion, dsKind, ddRecorded) VALUES (" +
         unicodeLiteral(versionText) + ", " + unicodeLiteral(kind) + ", GETDATE())";
}

std::string versionLogRowsQuery(std::string_view versionText) {
  return "IF OBJECT_ID(N'dbo.DBUpdateVersionLog', N'U') IS NOT NULL "
         "SELECT COUNT(*) FROM dbo.DBUpdateVersionLog WHERE dsVersion = " +
         unicodeLiteral(versionText);
}

std::string reachedQuery() { return "SELECT @@SERVERNAME, DB_NAME()"; }

std::string recordedVersionQuery() {
  return "IF OBJECT_ID(N'dbo.DBUpdateVersion', N'U') IS NOT NULL "
         "SELECT MAX(dlVersion) FROM dbo.DBUpdateVersion";
}

std::string transactionCountQuery() { return "SELECT @@TRANCOUNT"; }

std::string rollbackOpenTransactions() { return "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"; }

std::string recordedBuildsQuery(int count) {
  return "IF OBJECT_ID(N'dbo.DBUpdateVersion', N'U') IS NOT NULL SELECT TOP (" + std::to_string(count) +
         ") dlVersion, dsVersion, ddRecorded FROM dbo.DBUpdateVersion ORDER BY dlVersion DESC";
}

std::string versionLogQuery(int count) {
  return "IF OBJECT_ID(N'dbo.DBUpdateVersionLog', N'U') IS NOT NULL SELECT TOP (" + std::to_string(count) +
         ") dsVersion, dsKind, ddRecorded FROM dbo.DBUpdateVersionLog ORDER BY dlId DESC";
}

std::string updateLockQuery(std::string_view resource) {
  return "DECLARE @result INT; EXEC @result = sp_getapplock @Resource = " +
         unicodeLiteral(resource) +
         ", @LockMode = N'Exclusive', @LockOwner = N'Session', @LockTimeout = 0; SELECT @result";
}

std::string updateLockTestQuery(std::string_view resource) {
  return "SELECT APPLOCK_TEST(N'public', " + unicodeLiteral(resource) + ", N'Exclusive', N'Session')";
}

std::string newestFullBackupQuery() {
  return "IF HAS_PERMS_BY_NAME(N'msdb.dbo.backupset', N'OBJECT', N'SELECT') = 1 "
         "SELECT TOP (1) 1, b.backup_finish_date, DATEDIFF(MINUTE, b.backup_finish_date, GETDATE()), b.is_copy_only "
         "FROM msdb.dbo.backupset AS b WHERE b.database_name = DB_NAME() AND b.type = 'D' "
         "AND b.backup_finish_date IS NOT NULL ORDER BY b.backup_finish_date DESC "
         "ELSE SELECT 0, NULL, NULL, NULL";
}

std::string lockHolderQuery(std::string_view resource) {
  // An application lock's resource_description reads "<principal>:[<name>]:(<hash>)".
  return "IF HAS_PERMS_BY_NAME(NULL, NULL, N'VIEW SERVER STATE') = 1 "
         "SELECT TOP (1) 1, s.host_name, s.program_name, s.login_name, s.login_time "
         "FROM sys.dm_tran_locks AS l INNER JOIN sys.dm_exec_sessions AS s ON s.session_id = l.request_session_id "
         "WHERE l.resource_type = N'APPLICATION' AND l.resource_database_id = DB_ID() AND l.request_mode = N'X' "
         "AND l.request_status = N'GRANT' AND l.request_session_id <> @@SPID AND CHARINDEX(" +
         unicodeLiteral(":[" + std::string(resource) + "]:") +
         ", l.resource_description) > 0 ELSE SELECT 0, NULL, NULL, NULL, NULL";
}

std::string createRunHistoryTable() {
  return "IF OBJECT_ID(N'dbo.DBUpdateRunHistory', N'U') IS NULL CREATE TABLE dbo.DBUpdateRunHistory "
         "(dlId INT IDENTITY(1, 1) NOT NULL PRIMARY KEY, ddStarted DATETIME NOT NULL, ddEnded DATETIME NULL, "
         "dsOutcome NVARCHAR(200) NOT NULL, dlFrom INT NOT NULL, dlTo INT NOT NULL, dlBuilds INT NULL, "
         "dsOsUser NVARCHAR(128) NOT NULL, dsHost NVARCHAR(256) NOT NULL, dsProgram NVARCHAR(256) NOT NULL, "
         "dlInstallationType INT NOT NULL)";
}

std::string insertRunHistory(const RunHistoryStart& s) {
  return "INSERT INTO dbo.DBUpdateRunHistory (ddStarted, dsOutcome, dsOsUser, dsHost, dsProgram, dlFrom, dlTo, "
         "dlInstallationType) VALUES (GETDATE(), N'running', " +
         unicodeLiteral(s.osUser) + ", " + unicodeLiteral(s.host) + ", " + unicodeLiteral(s.program) + ", " +
         std::to_string(s.from) + ", " + std::to_string(s.to) + ", " + std::to_string(s.installationType) + ")";
}

std::string completeRunHistory(std::string_view outcome, std::int32_t buildsCompleted) {
  return "UPDATE dbo.DBUpdateRunHistory SET ddEnded = GETDATE(), dsOutcome = " + unicodeLiteral(outcome) +
         ", dlBuilds = " + std::to_string(buildsCompleted) +
         " WHERE dlId = (SELECT MAX(dlId) FROM dbo.DBUpdateRunHistory) AND dsOutcome = N'running'";
}

std::string runHistoryQuery(int count) {
  return "IF OBJECT_ID(N'dbo.DBUpdateRunHistory', N'U') IS NOT NULL SELECT TOP (" + std::to_string(count) +
         ") dlId, ddStarted, ddEnded, dsOutcome, dlFrom, dlTo, dlBuilds, dsOsUser, dsHost, dsProgram, "
         "dlInstallationType FROM dbo.DBUpdateRunHistory ORDER BY dlId DESC";
}

}  // namespace suite::sqlserver
