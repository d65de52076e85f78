#include "areas/system/CDBUpdate_System.h"

namespace dbu {

// Builds are added here together with their tasks.
CDBUpdate_System::CDBUpdate_System() : AreaUpdater("CDBUpdate_System") {}

}  // namespace dbu
