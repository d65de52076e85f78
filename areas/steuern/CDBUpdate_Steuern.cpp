#include "areas/steuern/CDBUpdate_Steuern.h"

namespace dbu {

CDBUpdate_Steuern::CDBUpdate_Steuern() : AreaUpdater("CDBUpdate_Steuern") {
  addBuild<CDBUpdate_Steuern>(1, {});
}

}  // namespace dbu
