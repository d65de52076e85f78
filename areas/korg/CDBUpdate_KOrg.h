// CDBUpdate_KOrg: the office-organisation area: the e-invoice status reset
// (build 1), the templates of the other-documents application (build 2) and
// the billing catalogue of the online-service packages (builds 4, 23, 24).
//
// CDBUpdate_KOrg.cpp says which tasks each build runs, in order; each task is
// defined in the file named after its build and what it does, listed beside
// its members below.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "areas/frame/AreaUpdater.h"

namespace host {
class FileSystem;
}

namespace dbu {

namespace korg_area {
struct OtherDocument;
class ReturnFolderIndex;
}

class CDBUpdate_KOrg : public AreaUpdater {
 public:
  CDBUpdate_KOrg();

 private:
  friend class CDBUpdate_KOrgProbe;  // tests reach the return folder and the file test

  // Build01EInvoiceStatusReset.cpp. The task never fails its build: errors
  // become a problem report.
  void mCHANGEDATA_eRechnungsStatus_V2602_B1();
  // The office's folder of returned e-invoice files for a year; empty after a
  // problem report.
  std::string msGetDokuPfadVRPRueck(std::int32_t office, std::int32_t year);
  bool bFileExists(const std::string& path);
  // Whether the return folder holds a file of the invoice; lists the folder
  // once per run of the task (`folders`) and raises when it cannot be searched.
  bool hasReturnFile(korg_area::ReturnFolderIndex& folders, const std::string& folder,
                     const std::string& invoiceNumber);
  std::shared_ptr<host::FileSystem> fileSystem() const;

  // Build02OtherDocumentTemplates.cpp
  void mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02();
  void mFillsaDokV(std::vector<korg_area::OtherDocument>& saDokV);

  // Build04OnlineBankingActivityName.cpp
  void mINSERTTaetigkeit_V2602B04();

  // Build23And24BillingCatalogue.cpp, build 23
  void mINSERTAngelegenheit_v4_B23();
  void mFixPeppolBezeichnung_B23();
  void mINSERTtGGWBasis_B23();
  void mINSERTTaetigkeiten_B23(std::int32_t matter);
  void mUpdateOrInsertGGW_B23(const std::string& code, const std::string& name);
  // price: text with a decimal comma; matter 0 or less: no link.
  void mUpdateOrInsertTaetigkeit_B23(const std::string& code, const std::string& name,
                                     const std::string& price, std::int32_t matter);
  std::string msWert4SQL(const std::string& text);
  // A VALUES list of SQL literals made by the schema helper; the last value closes it.
  std::string sqlValues(std::initializer_list<automation::Variant> values, bool lastClosesList);

  // Build23And24BillingCatalogue.cpp, build 24
  void mUPDATEAngelegenheit_v4_B24();
  void mBEREINIGE_Taetigkeit_810136_B24();
  void mUPDATE_Taetigkeiten_VALMERO_Direkt_B24();
  void mUPDATE_Rapido_VALMERO_Direkt_B24();
};

}  // namespace dbu
