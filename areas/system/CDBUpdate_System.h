// CDBUpdate_System: the area of general and system-wide data: automatic
// server tasks, the tax document templates and their validity, the register
// parent of a template and the rights functions of the open-items clearing run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "areas/frame/AreaUpdater.h"

namespace dbu {

namespace system_area {
struct TaxTemplate;
}  // namespace system_area

class CDBUpdate_System : public AreaUpdater {
 public:
  CDBUpdate_System();

 private:
  // Build 1
  void mChangeDatatAutoAufgabenArtB1();
  void mChangeDatatAutoAufgabeB1();
  void mINSERTDokumentvorlage_SchenkungsteuerB1();
  void mChangeDatatDokVGueltigkeitSchenkungsteuerB1();
  void mINSERTDokumentvorlage_KFXSteuernB1();
  void mChangeDatatDokVGueltigkeitKFXSteuernB1();
  void mINSERTDokumentvorlage_ErbschaftsteuerB1();
  void mChangeDatatDokVGueltigkeitErbB1();
  // Build 2
  void mChangeDataDokumentvorlagenB02();
  // Build 3
  void mChangeDataBRFunktionOPAusLauf_Build03();

  // The body of the three template insertions; errors carry the template's task name.
  void insertTaxTemplate(const system_area::TaxTemplate& tax);

  // Steps of the validity tasks. Each leaves the statement it builds in `sql`
  // for the task's error routine.
  bool validityProbe(std::string& sql, std::int32_t application, std::int32_t key);
  void deleteValidity(std::string& sql, std::int32_t application,
                      std::initializer_list<std::int32_t> keys);
  void persistValidity(std::int32_t application, std::int32_t firstYear, std::int32_t lastYear,
                       std::int32_t yearReplaced, std::initializer_list<std::int32_t> keys,
                       std::initializer_list<std::int32_t> successorKeys,
                       std::int32_t successorApplication);
};

}  // namespace dbu
