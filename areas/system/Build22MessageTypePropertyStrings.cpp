// Build 22: message type 34 (the portal) joins the "Nachrichtenart" list in the
// property strings of the message template (application 163, key 1) and of
// what was made from it.
#include "areas/system/CDBUpdate_System.h"

#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "areas/system/Build22MessageTypeList.h"
#include "automation/ClassRegistry.h"
#include "host/ProgIds.h"
#include "host/PropertyBag.h"
#include "host/SuiteGlobal.h"

namespace dbu {

using automation::Variant;
using automation::VariantArray;
using system_area::listHolds;

namespace system_area {

// Where a property-string task reads its rows and where it writes them back.
struct PropertyStringSource {
  const char* task;
  const char* table;
  const char* textColumn;
  const char* keyColumn;
  const char* query;  // key in column 0, property string in column 1
};

}  // namespace system_area

namespace {

using system_area::PropertyStringSource;

constexpr const char* kMessageTypeProperty = "Nachrichtenart";
constexpr std::int32_t kPortalMessageType = 34;

// The message template of application 163 (key 1) and what is made from it.
// The runs of blanks after FROM and WHERE belong to the queries.
const PropertyStringSource kMessageTemplateStrings[] = {
    {"mChangeDataDokumentvorlagenB22", "Dokumentvorlagen", "DokV_PropString", "DokV_Id",
     "SELECT DokV_Id, DokV_PropString FROM Dokumentvorlagen WHERE App_Id = 163 AND DokV_Key = 1 "
     "and DokV_Original <> 0"},
    {"mChangeDataDokumentInfoB22", "DokumentInfo", "DI_DocInfo", "DI_Id",
     "SELECT DI_Id, DI_DocInfo "
     "FROM   DokumentInfo INNER JOIN Dokumentvorlagen ON DokumentInfo.DokV_ID = "
     "Dokumentvorlagen.DokV_Id "
     "WHERE  Dokumentvorlagen.App_ID = 163 AND Dokumentvorlagen.DokV_Key = 1"},
    {"mChangeDataAktenstrukturB22", "Aktenstruktur", "dmProperties", "AS_Id",
     "SELECT AS_Id, dmProperties "
     "FROM   Aktenstruktur INNER JOIN Dokumentvorlagen ON Aktenstruktur.DokV_ID = "
     "Dokumentvorlagen.DokV_Id "
     "WHERE  Aktenstruktur.DI_Id IS NULL AND Dokumentvorlagen.App_ID = 163 AND "
     "Dokumentvorlagen.DokV_Key = 1"},
    {"mChangeDataAktenvorlagenStrukturB22", "Aktenvorlagen_Struktur", "dmProperties", "AVS_Id",
     "SELECT AVS_Id, dmProperties "
     "FROM   Aktenvorlagen_Struktur INNER JOIN Dokumentvorlagen ON "
     "Aktenvorlagen_Struktur.DokV_ID = Dokumentvorlagen.DokV_Id "
     "WHERE  Dokumentvorlagen.App_ID = 163 AND Dokumentvorlagen.DokV_Key = 1"},
};

}  // namespace

void CDBUpdate_System::updatePropertyStringsOf(const PropertyStringSource& source) {
  std::string sql;
  try {
    announce(source.table);
    sql = source.query;
    const Variant rows = db().GetRows(sql);
    if (!rows.isEmpty())
      mUpdatePropertystrings(rows, source.table, source.textColumn, source.keyColumn);
  } catch (...) {
    mRaiseError(source.task, sql);
  }
}

void CDBUpdate_System::mChangeDataDokumentvorlagenB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[0]);
}

void CDBUpdate_System::mChangeDataDokumentInfoB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[1]);
}

void CDBUpdate_System::mChangeDataAktenstrukturB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[2]);
}

void CDBUpdate_System::mChangeDataAktenvorlagenStrukturB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[3]);
}

void CDBUpdate_System::mUpdatePropertystrings(const Variant& rows, const std::string& table,
                                              const std::string& textColumn,
                                              const std::string& keyColumn) {
  std::string diagnostic;  // kept until the property object exists
  std::string sql;
  try {
    if (rows.isEmpty()) return;
    diagnostic = globalHelper()->CheckComponent("srvPropBag.dll",
                                                "Set oPrC = New srvPropBag.PrCPropBagClass");
    auto oPrC = automation::createObjectAs<host::PrCPropBagClass>(host::progid::kPropBag);
    diagnostic.clear();
    forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
      // A NULL string holds no list to add to; writing it back would corrupt it.
      if (a.at(1, j).isNull()) return;
      std::string propString = a.at(1, j).toString();
      oPrC->AddProp(kMessageTypeProperty, "", 8, Variant(""));
      oPrC->TransferPropString(true, propString);
      // A Null list holds no message type, like a missing one; converting it
      // would stop every later run at this row.
      const Variant listValue = oPrC->GetProp(kMessageTypeProperty);
      std::string list = listValue.isNull() ? std::string() : listValue.toString();
      if (!list.empty() && !listHolds(list, ',', kPortalMessageType)) {
        list += "," + text(kPortalMessageType);
        oPrC->SetProp(kMessageTypeProperty, Variant(list));
        oPrC->TransferPropString(false, propString);
        statementWithKey(sql, a.at(0, j), [&](const std::string& key) {
          return "UPDATE " + table + " SET " + textColumn + " = " + sqlTextLiteral(propString) +
                 " WHERE " + keyColumn + " = " + key;
        });
        db().Execute(sql);
      }
      oPrC->ClearProps();
    });
  } catch (...) {
    raiseWithDiagnostic("mUpdatePropertystrings", diagnostic, sql);
  }
}

}  // namespace dbu
