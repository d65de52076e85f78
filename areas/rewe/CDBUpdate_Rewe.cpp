#include "areas/rewe/CDBUpdate_Rewe.h"

#include "automation/ComError.h"
#include "host/SessionErrors.h"

namespace dbu {

namespace {

template <class Step>
void passOverHarmless(Step step) {
  try {
    step();
  } catch (const automation::ComError& e) {
    if (!host::sessionerr::isHarmlessForeignKeyError(e.number())) throw;
  }
}

}  // namespace

CDBUpdate_Rewe::CDBUpdate_Rewe() : AreaUpdater("CDBUpdate_Rewe") {
  addBuild<CDBUpdate_Rewe>(1, {});
  addBuild<CDBUpdate_Rewe>(2, {&CDBUpdate_Rewe::mChangeTable_Offener_Posten_BemerkungB02});
  addBuild<CDBUpdate_Rewe>(3, {&CDBUpdate_Rewe::mChangeTable_AnzahlungsManagerAuftragsStamm});
}

void CDBUpdate_Rewe::mChangeTable_Offener_Posten_BemerkungB02() {
  try {
    announce("Offener_Posten_Bemerkung");
    db().AlterColumnLength("Offener_Posten_Bemerkung", "dcBemerkung", 1024);
  } catch (...) {
    mRaiseError("mChangeTable_Offener_Posten_BemerkungB02");
  }
}

void CDBUpdate_Rewe::mChangeTable_AnzahlungsManagerAuftragsStamm() {
  try {
    passOverHarmless([this] { announce("AnzAuftrag"); });
    passOverHarmless(
        [this] { db().DropForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor"); });
    passOverHarmless(
        [this] { db().AddForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 6); });
  } catch (...) {
    mRaiseError("mChangeTable_AnzahlungsManagerAuftragsStamm");
  }
}

}  // namespace dbu
