// CDBUpdate_System: which tasks each build runs, in order. Each task lives in
// the file of its build and concern (Build01TaxTemplates.cpp, ...).
#include "areas/system/CDBUpdate_System.h"

namespace dbu {

CDBUpdate_System::CDBUpdate_System() : AreaUpdater("CDBUpdate_System") {
  addBuild<CDBUpdate_System>(1, {&CDBUpdate_System::mChangeDatatAutoAufgabenArtB1,
                                 &CDBUpdate_System::mChangeDatatAutoAufgabeB1,
                                 &CDBUpdate_System::mINSERTDokumentvorlage_SchenkungsteuerB1,
                                 &CDBUpdate_System::mChangeDatatDokVGueltigkeitSchenkungsteuerB1,
                                 &CDBUpdate_System::mINSERTDokumentvorlage_KFXSteuernB1,
                                 &CDBUpdate_System::mChangeDatatDokVGueltigkeitKFXSteuernB1,
                                 &CDBUpdate_System::mINSERTDokumentvorlage_ErbschaftsteuerB1,
                                 &CDBUpdate_System::mChangeDatatDokVGueltigkeitErbB1});
  addBuild<CDBUpdate_System>(2, {&CDBUpdate_System::mChangeDataDokumentvorlagenB02});
  addBuild<CDBUpdate_System>(3, {&CDBUpdate_System::mChangeDataBRFunktionOPAusLauf_Build03});
  addBuild<CDBUpdate_System>(22, {&CDBUpdate_System::mChangeDataPortalMsgCategoriesB22,
                                  &CDBUpdate_System::mChangeDataDokumentvorlagenB22,
                                  &CDBUpdate_System::mChangeDataDokumentInfoB22,
                                  &CDBUpdate_System::mChangeDataAktenstrukturB22,
                                  &CDBUpdate_System::mChangeDataAktenvorlagenStrukturB22,
                                  &CDBUpdate_System::mChangeDatatUserSettingsB22});
  addBuild<CDBUpdate_System>(23, {&CDBUpdate_System::mChangeDataPerson_v4B23,
                                  &CDBUpdate_System::mChangeDatatBRFunktionB23,
                                  &CDBUpdate_System::mChangeDatattEMVAuftragswesenB23,
                                  &CDBUpdate_System::mChangeDataDokumentvorlagenB23,
                                  &CDBUpdate_System::mChangeDataAktenstrukturB23,
                                  &CDBUpdate_System::mChangeDataAktenvorlagenStrukturB23});
}

}  // namespace dbu
