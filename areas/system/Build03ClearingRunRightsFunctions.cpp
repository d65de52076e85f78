// Build 3: the rights functions of the open-items clearing run.
#include "areas/system/CDBUpdate_System.h"

#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/TaskSupport.h"

namespace dbu {

namespace {

struct RightsFunction {
  std::int32_t id;
  const char* name;
  const char* parent;  // SQL text
};

constexpr RightsFunction kClearingRunFunctions[] = {
    {122, "OP Ausgleichlauf nach ", "NULL"},  // the trailing blank is part of the name
    {123, "OP Salden (OP-Nr)", "122"},
    {124, "Null Salden", "122"},
    {125, "gleichen Beträgen", "122"},
    {126, "Salden (Beleg 1)", "122"},
    {127, "Fahrgestellnummer", "122"},
    {128, "markierte", "122"},
    {129, "zurücksetzen", "122"},
};

}  // namespace

void CDBUpdate_System::mChangeDataBRFunktionOPAusLauf_Build03() {
  std::string sql;
  try {
    announce("BRFunktion");
    for (const RightsFunction& f : kClearingRunFunctions) {
      sql = "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = " + text(f.id);
      if (db().Exists(sql)) continue;  // an existing function keeps its name and flags
      publics().InsertRecord("BRFunktion", insertRecordFields({
                                               {"Rf_ID", text(f.id)},
                                               {"Rf_Name", sqlTextLiteral(f.name)},
                                               {"Rf_Neuanlage", "0"},
                                               {"Rf_Aenderung", "-1"},
                                               {"Rf_Loeschen", "0"},
                                               {"Rf_MandEinschr", "0"},
                                               {"Rf_HlpContextID", "0"},
                                               {"Rf_Helpfile", "NULL"},
                                               {"ParentBRFunktionId", f.parent},
                                           }));
    }
  } catch (...) {
    mRaiseError("mChangeDataBRFunktionOPAusLauf_Build03", sql);
  }
}

}  // namespace dbu
