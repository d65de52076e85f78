#include "areas/korg/CDBUpdate_KOrg.h"

namespace dbu {

// Builds are added here together with their tasks.
CDBUpdate_KOrg::CDBUpdate_KOrg() : AreaUpdater("CDBUpdate_KOrg") {}

}  // namespace dbu
