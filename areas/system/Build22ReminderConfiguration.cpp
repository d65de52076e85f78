// Build 22: message type 23 joins every reminder window configuration; a
// marker in Einstellungen records that it ran.
#include "areas/system/CDBUpdate_System.h"

#include "areas/frame/CurrentTime.h"
#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "areas/system/Build22MessageTypeList.h"

namespace dbu {

using automation::Variant;
using automation::VariantArray;
using system_area::listHolds;

namespace {

constexpr std::int32_t kReminderMessageType = 23;
constexpr const char* kReminderMarker = "'DBU_2602_26_ReminderConfig'";

}  // namespace

void CDBUpdate_System::mChangeDatatUserSettingsB22() {
  std::string sql;
  try {
    announce("tUserSettings");
    sql = std::string("SELECT Ein_ID FROM Einstellungen WHERE Ein_Schluessel = ") + kReminderMarker;
    if (db().Exists(sql)) return;  // ran before
    sql = "SELECT IDUserSettings, dmValue FROM tUserSettings WHERE dcSubKey = "
          "'QEV.Common.KOrg.ReminderWindow.ReminderWindowConfi'";
    const Variant rows = db().GetRows(sql);
    forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
      // A NULL configuration is left alone rather than turned into "|23|".
      if (a.at(1, j).isNull()) return;
      std::string value = a.at(1, j).toString();
      if (mbReminderConfigContainsMsgtype(value, kReminderMessageType)) return;
      if (!value.ends_with("|")) value += "|";
      value += text(kReminderMessageType) + "|";
      // The configuration comes from the database: its apostrophes are doubled.
      statementWithKey(sql, a.at(0, j), [&](const std::string& key) {
        return "UPDATE tUserSettings SET dmValue = " + sqlTextLiteral(value) +
               " WHERE IDUserSettings = " + key;
      });
      db().Execute(sql);
    });
    mInsertIntoEinstellungen(kReminderMarker);
  } catch (...) {
    mRaiseError("mChangeDatatUserSettingsB22", sql);
  }
}

bool CDBUpdate_System::mbReminderConfigContainsMsgtype(const std::string& config,
                                                       std::int32_t msgType) {
  try {
    return listHolds(config, '|', msgType);
  } catch (...) {
    mRaiseError("mbReminderConfigContainsMsgtype");
  }
}

void CDBUpdate_System::mInsertIntoEinstellungen(const std::string& keyLiteral) {
  std::string sql;
  try {
    const std::int32_t id = nextId(db().GetMaxId("Einstellungen", "Ein_Id"));
    sql = std::string("INSERT Einstellungen (Ein_Id, Ein_Long, Ein_Double, Ein_Datum, Ein_Schluessel, "
                      "Ein_String) ") +
          "VALUES(" + text(id) + ", 0, 0, " + db().SQLDate(currentDateTime(), 0) + ", " +
          keyLiteral + ", '')";
    db().Execute(sql);
    db().UpdateStatistics("Einstellungen");
  } catch (...) {
    mRaiseError("mInsertIntoEinstellungen", sql);
  }
}

}  // namespace dbu
