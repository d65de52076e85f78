#include "SqlServerSamples.h"

#include "suite/SqlServerText.h"

namespace testsupport {

std::vector<SqlSample> sqlServerSamples() {
  namespace t = suite::sqlserver;
  const char* s = "DBUSession";
  const t::ColumnType remark{"nvarchar", 510, true, "Latin1_General_CI_AS"};
  const t::ColumnType code{"varchar", 20, false, "SQL_Latin1_General_CP1_CI_AS"};
  const t::ColumnType fixed{"char", 10, true, "Latin1_General_CI_AS"};
  const t::ColumnType blob{"varbinary", 100, true, ""};
  return {
      {"GetMaxId", t::maxIdQuery("Einstellungen", "Ein_Id", s)},
      {"GetMaxId with schema", t::maxIdQuery("dbo.Einstellungen", "Ein_Id", s)},
      {"UpdateStatistics", t::updateStatistics("Kunden_v4", s)},
      {"SQLDate", "SELECT " + t::dateLiteral(automation::Variant::date(automation::makeOleDate({2026, 7, 1, 13, 5, 9})), s)},
      {"column type", t::columnTypeQuery("Offener_Posten_Bemerkung", "dcBemerkung", s)},
      {"AlterColumnLength nvarchar", t::alterColumnLength("Offener_Posten_Bemerkung", "dcBemerkung", remark, 1024, s)},
      {"AlterColumnLength varchar not null", t::alterColumnLength("dbo.Kunden_v4", "Kun_Kurz", code, 40, s)},
      {"AlterColumnLength char beyond 8000", t::alterColumnLength("T", "c", fixed, 9000, s)},
      {"AlterColumnLength varbinary", t::alterColumnLength("T", "b", blob, 200, s)},
      {"foreign key columns exist", t::columnsExistQuery("Kunden_v4", "Kun_Id", "AnzAuftrag", "flIdDebitor", s)},
      {"foreign key names", t::foreignKeyNamesQuery("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", s)},
      {"DropForeignKey", t::dropForeignKey("AnzAuftrag", "FK_AnzAuftrag_Kunden_v4_flIdDebitor", s)},
      {"DropForeignKey odd name", t::dropForeignKey("AnzAuftrag", "FK]Alt 1", s)},
      {"AddForeignKey option 6", t::addForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 6, s)},
      {"AddForeignKey option 0", t::addForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 0, s), false},
      {"AddForeignKey option 7", t::addForeignKey("dbo.Kunden_v4", "dbo.AnzAuftrag", "Kun_Id", "flIdDebitor", 7, s)},
      {"WriteVersion table", t::createVersionLogTable()},
      {"WriteVersion row", t::insertVersionLog("26.02.23", "2x3")},
      {"version log rows of a version", t::versionLogRowsQuery("26.02.24")},
      {"version record", t::recordedVersionQuery()},
      {"server and database reached", t::reachedQuery()},
      {"update lock", t::updateLockQuery("QEVyDBU2602")},
      {"update lock test", t::updateLockTestQuery("QEVyDBU2602")},
      {"update lock holder", t::lockHolderQuery("QEVyDBU2602")},
      {"newest full backup", t::newestFullBackupQuery()},
      {"run history table", t::createRunHistoryTable()},
      {"run history row", t::insertRunHistory({260200, 260224, "o'brien", "kanzlei-01", "dbupdate 26.814.1102, component QEVyDBU2602 26.814.1102", 0})},
      {"run history end", t::completeRunHistory("failed at build 26.02.5", 4)},
      {"run history", t::runHistoryQuery(10)},
      {"open transactions", t::transactionCountQuery()},
      {"rollback of open transactions", t::rollbackOpenTransactions()},

      {"recorded builds", t::recordedBuildsQuery(5)},
      {"version log", t::versionLogQuery(10)},
  };
}

}  // namespace testsupport
