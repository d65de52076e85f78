// Build 23: employees who share their GUID with another person get a new one;
// each change is logged first.
#include "areas/system/CDBUpdate_System.h"

#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "automation/ClassRegistry.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "host/SuiteGlobal.h"

namespace dbu {

using automation::Variant;
using automation::VariantArray;

namespace {

// Employees whose GUID another person shares; persons with a portal account keep theirs.
constexpr const char* kSharedEmployeeGuidsQuery =
    "SELECT p.Ps_Id, p.dcGuidSDN, p.Ps_Nr, p.Ps_Kurzname "
    "FROM   Person_v4 p INNER JOIN Personalie pl ON pl.Ps_Id = p.Ps_Id INNER JOIN "
    "Mitarbeiter_Zeit_v4 mz ON mz.Pl_Id = pl.Pl_Id "
    "WHERE  p.dcGuidSDN IN ( "
    "           SELECT dcGuidSDN "
    "           FROM   Person_v4 "
    "           GROUP  BY dcGuidSDN "
    "           HAVING COUNT(*) > 1 "
    "       ) "
    "AND    p.Ps_Id NOT IN ( "
    "           SELECT Ps_Id FROM Person_Portal "
    "       ) "
    "AND    p.Ps_Id IN ( "
    "           SELECT Ps_Id FROM Personalie "
    "               INNER JOIN Mitarbeiter_Zeit_v4 ON Mitarbeiter_Zeit_v4.Pl_Id = Personalie.Pl_Id AND "
    "                                                 Personalie.Ps_Id = p.Ps_Id) "
    "ORDER  BY p.dcGuidSDN, p.Ps_Id";

// A shown value of the GUID log: NULL shows as an empty text.
std::string shown(const Variant& value) { return value.isNull() ? std::string() : value.toString(); }

}  // namespace

void CDBUpdate_System::mChangeDataPerson_v4B23() {
  std::string diagnostic;  // kept until the tools object exists
  std::string sql;
  try {
    diagnostic = globalHelper()->CheckComponent("srvKern.dll",
                                                "Set oKern = New srvKern.KernToolsClass");
    auto oKern = automation::createObjectAs<host::KernToolsClass>(host::progid::kKernTools);
    diagnostic.clear();
    announce("Person_v4");
    sql = kSharedEmployeeGuidsQuery;
    const Variant rows = db().GetRows(sql);
    if (rows.isEmpty()) {
      mWriteLogFile("CDBUpdate_System", "Keine doppelten Mitarbeiter-GUIDs gefunden",
                    "--> INFORMATION");
      return;
    }
    forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
      const std::string guid = oKern->NewGuid();
      std::string id;
      statementWithKey(sql, a.at(0, j), [&](const std::string& key) {
        id = key;
        return "UPDATE Person_v4 SET dcGuidSDN = '" + guid + "' WHERE Ps_Id = " + key;
      });
      // Logged before the change, so that every change made is in the log.
      mWriteLogFile("CDBUpdate_System",
                    "Ändere GUID für Mitarbeiter: " + shown(a.at(3, j)) + " (Nr=" +
                        shown(a.at(2, j)) + ", ID=" + id + ") --- Alte GUID: " +
                        shown(a.at(1, j)) + ", neue GUID: " + guid,
                    "--> INFORMATION");
      db().Execute(sql);
    });
  } catch (...) {
    raiseWithDiagnostic("mChangeDataPerson_v4B23", diagnostic, sql);
  }
}

}  // namespace dbu
