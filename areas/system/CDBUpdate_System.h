// CDBUpdate_System: the area of general and system-wide data.
#pragma once

#include "areas/frame/AreaUpdater.h"

namespace dbu {

class CDBUpdate_System : public AreaUpdater {
 public:
  CDBUpdate_System();
};

}  // namespace dbu
