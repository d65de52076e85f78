// Builds 22 and 23: texts the portal shows: a message category (build 22) and
// the product "VALMERO Rapido", now "VALMERO Direkt" (build 23).
#include "areas/system/CDBUpdate_System.h"

#include <array>

#include "areas/frame/TaskSupport.h"

namespace dbu {

namespace system_area {

// A task that announces a table and runs fixed statements on it.
struct TextChange {
  const char* task;
  const char* table;
  std::array<const char*, 2> statements;  // the second may be null
};

}  // namespace system_area

namespace {

using system_area::TextChange;

const TextChange kPortalCategory{
    "mChangeDataPortalMsgCategoriesB22",
    "PortalMsgCategories",
    {"UPDATE PortalMsgCategories SET MsgCategoryValue = 'Banking - Aktion erforderlich' WHERE "
     "MsgCategoryValue = 'Banking Aktion erforderlich'",
     nullptr}};

// The portal product "VALMERO Rapido" is now "VALMERO Direkt".
const TextChange kPortalProductTexts[] = {
    {"mChangeDatatBRFunktionB23",
     "BRFunktion",
     {"UPDATE BRFunktion SET Rf_Name = 'VALMERO Direkt Service Login' WHERE Rf_ID = 96", nullptr}},
    {"mChangeDatattEMVAuftragswesenB23",
     "tEMVAuftragswesen",
     {"UPDATE tEMVAuftragswesen SET AUF_VersandwegRG = REPLACE(AUF_VersandwegRG, 'VALMERO Rapido', "
      "'VALMERO Direkt')",
      "UPDATE tEMVAuftragswesen SET AUF_FactoringVersandweg = REPLACE(AUF_FactoringVersandweg, "
      "'VALMERO Rapido', 'VALMERO Direkt')"}},
    {"mChangeDataDokumentvorlagenB23",
     "Dokumentvorlagen",
     {"UPDATE Dokumentvorlagen SET DokV_Titel = 'VALMERO Direkt Ausgabeliste' WHERE App_Id = 33 AND "
      "DokV_Key IN (11, 12) AND DokV_Original <> 0",
      nullptr}},
    {"mChangeDataAktenstrukturB23",
     "Aktenstruktur",
     {"UPDATE Aktenstruktur SET AS_Text = 'VALMERO Direkt Ausgabeliste' WHERE AS_Text = 'VALMERO "
      "Rapido Ausgabeliste'",
      nullptr}},
    {"mChangeDataAktenvorlagenStrukturB23",
     "Aktenvorlagen_Struktur",
     {"UPDATE Aktenvorlagen_Struktur SET AVS_Text = 'VALMERO Direkt Ausgabeliste' WHERE AVS_Text = "
      "'VALMERO Rapido Ausgabeliste'",
      nullptr}},
};

}  // namespace

void CDBUpdate_System::changeTexts(const TextChange& change) {
  std::string sql;
  try {
    announce(change.table);
    for (const char* statement : change.statements) {
      if (!statement) continue;
      sql = statement;
      db().Execute(sql);
    }
  } catch (...) {
    mRaiseError(change.task, sql);
  }
}

void CDBUpdate_System::mChangeDataPortalMsgCategoriesB22() { changeTexts(kPortalCategory); }

void CDBUpdate_System::mChangeDatatBRFunktionB23() { changeTexts(kPortalProductTexts[0]); }

void CDBUpdate_System::mChangeDatattEMVAuftragswesenB23() { changeTexts(kPortalProductTexts[1]); }

void CDBUpdate_System::mChangeDataDokumentvorlagenB23() { changeTexts(kPortalProductTexts[2]); }

void CDBUpdate_System::mChangeDataAktenstrukturB23() { changeTexts(kPortalProductTexts[3]); }

void CDBUpdate_System::mChangeDataAktenvorlagenStrukturB23() { changeTexts(kPortalProductTexts[4]); }

}  // namespace dbu
