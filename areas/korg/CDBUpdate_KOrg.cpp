// CDBUpdate_KOrg: which tasks each build runs, in order. Each task lives in
// the file of its build and concern (Build01EInvoiceStatusReset.cpp, ...).
#include "areas/korg/CDBUpdate_KOrg.h"

namespace dbu {

CDBUpdate_KOrg::CDBUpdate_KOrg() : AreaUpdater("CDBUpdate_KOrg") {
  addBuild<CDBUpdate_KOrg>(1, {&CDBUpdate_KOrg::mCHANGEDATA_eRechnungsStatus_V2602_B1});
  addBuild<CDBUpdate_KOrg>(2, {&CDBUpdate_KOrg::mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02});
  addBuild<CDBUpdate_KOrg>(4, {&CDBUpdate_KOrg::mINSERTTaetigkeit_V2602B04});
  addBuild<CDBUpdate_KOrg>(23, {&CDBUpdate_KOrg::mINSERTAngelegenheit_v4_B23});
  addBuild<CDBUpdate_KOrg>(24, {&CDBUpdate_KOrg::mUPDATEAngelegenheit_v4_B24,
                                &CDBUpdate_KOrg::mBEREINIGE_Taetigkeit_810136_B24,
                                &CDBUpdate_KOrg::mUPDATE_Taetigkeiten_VALMERO_Direkt_B24,
                                &CDBUpdate_KOrg::mUPDATE_Rapido_VALMERO_Direkt_B24});
}

}  // namespace dbu
