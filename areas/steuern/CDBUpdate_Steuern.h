// CDBUpdate_Steuern: the tax area. Release 26.02 gives it an empty build 1.
#pragma once

#include "areas/frame/AreaUpdater.h"

namespace dbu {

class CDBUpdate_Steuern : public AreaUpdater {
 public:
  CDBUpdate_Steuern();
};

}  // namespace dbu
