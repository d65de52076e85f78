#include "areas/rewe/CDBUpdate_Rewe.h"

#include <array>

#include "automation/ComError.h"

namespace dbu {

namespace {

// What the session reports when a key to drop is missing or a key to add
// exists already; the foreign-key renewal passes over these.
bool isHarmlessForeignKeyError(std::int32_t number) {
  constexpr std::array<std::int32_t, 4> kHarmless = {50016, 50500, 50503, 50504};
  for (auto n : kHarmless)
    if (n == number) return true;
  return false;
}

template <class Step>
void passOverHarmless(Step step) {
  try {
    step();
  } catch (const automation::ComError& e) {
    if (!isHarmlessForeignKeyError(e.number())) throw;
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
