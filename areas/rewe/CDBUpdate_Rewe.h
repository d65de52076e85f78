// CDBUpdate_Rewe: the accounting area. Its builds change accounting tables
// through the session's schema operations only.
#pragma once

#include "areas/frame/AreaUpdater.h"

namespace dbu {

class CDBUpdate_Rewe : public AreaUpdater {
 public:
  CDBUpdate_Rewe();

 private:
  void mChangeTable_Offener_Posten_BemerkungB02();
  void mChangeTable_AnzahlungsManagerAuftragsStamm();
};

}  // namespace dbu
