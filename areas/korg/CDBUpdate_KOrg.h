// CDBUpdate_KOrg: the office-organisation area (billing, documents, e-invoices).
#pragma once

#include "areas/frame/AreaUpdater.h"

namespace dbu {

class CDBUpdate_KOrg : public AreaUpdater {
 public:
  CDBUpdate_KOrg();
};

}  // namespace dbu
