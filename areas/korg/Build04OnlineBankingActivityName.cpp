// Build 4: the online-banking activity 810114 of the billing catalogue gets
// its name "VALMERO Rapido Online-Banking weitere Bankverbindung".
#include "areas/korg/CDBUpdate_KOrg.h"

namespace dbu {

void CDBUpdate_KOrg::mINSERTTaetigkeit_V2602B04() {
  std::string sql;
  try {
    announce("tTaetigkeit");
    sql = "UPDATE dbo.tTaetigkeit SET dcName = 'VALMERO Rapido Online-Banking weitere "
          "Bankverbindung' WHERE dlGGWKenner = 810114";
    db().Execute(sql);
    sql = "UPDATE dbo.tGgwBasis SET dsBezeichnung = 'VALMERO Rapido Online-Banking weitere "
          "Bankverbindung', dsBerechText = 'VALMERO Rapido Online-Banking weitere Bankverbindung' "
          "WHERE dsKenner = '810114'";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mINSERTTaetigkeit_V2602B04", sql);
  }
}

}  // namespace dbu
