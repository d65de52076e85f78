// CDBUpdate_System: the area of general and system-wide data: automatic
// server tasks, the tax document templates and their validity, the register
// parent of a template, the rights functions of the open-items clearing run,
// message types in property strings and reminder configurations, duplicate
// employee GUIDs and the portal's product texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "areas/frame/AreaUpdater.h"

namespace dbu {

namespace system_area {
struct TaxTemplate;
struct PropertyStringSource;
struct TextChange;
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
  // Build 22
  void mChangeDataPortalMsgCategoriesB22();
  void mChangeDataDokumentvorlagenB22();
  void mChangeDataDokumentInfoB22();
  void mChangeDataAktenstrukturB22();
  void mChangeDataAktenvorlagenStrukturB22();
  void mChangeDatatUserSettingsB22();
  // Build 23
  void mChangeDataPerson_v4B23();
  void mChangeDatatBRFunktionB23();
  void mChangeDatattEMVAuftragswesenB23();
  void mChangeDataDokumentvorlagenB23();
  void mChangeDataAktenstrukturB23();
  void mChangeDataAktenvorlagenStrukturB23();

  // Adds message type 34 to the "Nachrichtenart" list of each row's property
  // string (rows: key in column 0, property string in column 1).
  void mUpdatePropertystrings(const automation::Variant& rows, const std::string& table,
                              const std::string& textColumn, const std::string& keyColumn);
  bool mbReminderConfigContainsMsgtype(const std::string& config, std::int32_t msgType);
  // keyLiteral: the Ein_Schluessel value already between apostrophes.
  void mInsertIntoEinstellungen(const std::string& keyLiteral);

  // The body of the three template insertions; errors carry the template's task name.
  void insertTaxTemplate(const system_area::TaxTemplate& tax);
  // The bodies of the four property-string tasks and of the tasks that only
  // announce a table and change texts in it.
  void updatePropertyStringsOf(const system_area::PropertyStringSource& source);
  void changeTexts(const system_area::TextChange& change);
  // Raises the error in flight with the diagnostic of a failed guarded
  // creation appended to its description; only inside a catch block.
  [[noreturn]] void raiseWithDiagnostic(std::string_view procName, const std::string& diagnostic,
                                        std::string_view statement) const;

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
