// CDBUpdate_System: the area of general and system-wide data: automatic
// server tasks, the tax document templates and their validity, the register
// parent of a template, the rights functions of the open-items clearing run,
// message types in property strings and reminder configurations, duplicate
// employee GUIDs and the portal's product texts.
//
// CDBUpdate_System.cpp says which tasks each build runs, in order; each task
// is defined in the file named after its build and what it does, listed
// beside its members below.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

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
  // Build01ClientImportServerTask.cpp
  void mChangeDatatAutoAufgabenArtB1();
  void mChangeDatatAutoAufgabeB1();

  // Build01TaxTemplates.cpp
  void mINSERTDokumentvorlage_SchenkungsteuerB1();
  void mChangeDatatDokVGueltigkeitSchenkungsteuerB1();
  void mINSERTDokumentvorlage_KFXSteuernB1();
  void mChangeDatatDokVGueltigkeitKFXSteuernB1();
  void mINSERTDokumentvorlage_ErbschaftsteuerB1();
  void mChangeDatatDokVGueltigkeitErbB1();
  // The body of the three template insertions; errors carry the template's task name.
  void insertTaxTemplate(const system_area::TaxTemplate& tax);
  // Steps of the validity tasks. Each leaves the statement it builds in `sql`
  // for the task's error routine.
  bool validityProbe(std::string& sql, std::int32_t application, std::int32_t key);
  void persistValidity(host::DBUPublics& helper, std::int32_t application, std::int32_t firstYear,
                       std::int32_t lastYear, std::int32_t yearReplaced,
                       std::initializer_list<std::int32_t> keys,
                       std::initializer_list<std::int32_t> successorKeys,
                       std::int32_t successorApplication);
  // Deletes the older templates' validity rows and writes them anew as one
  // transaction, so that a failure leaves the old rows for the next run.
  void replaceValidity(std::string& sql, std::int32_t application,
                       std::initializer_list<std::int32_t> keys, std::int32_t firstYear,
                       std::int32_t lastYear, std::int32_t yearReplaced,
                       std::initializer_list<std::int32_t> successorKeys);

  // Build02TemplateRegisterParent.cpp
  void mChangeDataDokumentvorlagenB02();

  // Build03ClearingRunRightsFunctions.cpp
  void mChangeDataBRFunktionOPAusLauf_Build03();

  // Build22MessageTypePropertyStrings.cpp
  void mChangeDataDokumentvorlagenB22();
  void mChangeDataDokumentInfoB22();
  void mChangeDataAktenstrukturB22();
  void mChangeDataAktenvorlagenStrukturB22();
  // The body of the four tasks.
  void updatePropertyStringsOf(const system_area::PropertyStringSource& source);
  // Adds message type 34 to the "Nachrichtenart" list of each row's property
  // string (rows: key in column 0, property string in column 1).
  void mUpdatePropertystrings(const automation::Variant& rows, const std::string& table,
                              const std::string& textColumn, const std::string& keyColumn);

  // Build22ReminderConfiguration.cpp
  void mChangeDatatUserSettingsB22();
  bool mbReminderConfigContainsMsgtype(const std::string& config, std::int32_t msgType);
  // keyLiteral: the Ein_Schluessel value already between apostrophes.
  void mInsertIntoEinstellungen(const std::string& keyLiteral);

  // Build22And23PortalTexts.cpp
  void mChangeDataPortalMsgCategoriesB22();
  void mChangeDatatBRFunktionB23();
  void mChangeDatattEMVAuftragswesenB23();
  void mChangeDataDokumentvorlagenB23();
  void mChangeDataAktenstrukturB23();
  void mChangeDataAktenvorlagenStrukturB23();
  // The body of these tasks: announces a table and changes texts in it.
  void changeTexts(const system_area::TextChange& change);

  // Build23DuplicateEmployeeGuids.cpp
  void mChangeDataPerson_v4B23();
};

}  // namespace dbu
