#include "areas/korg/CDBUpdate_KOrg.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "automation/ClassRegistry.h"
#include "automation/ComError.h"
#include "automation/Text.h"
#include "errors/KernErrorHandling.h"
#include "host/DBUStatusEvent.h"
#include "host/FileSystem.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "host/SuiteGlobal.h"

namespace dbu {

using automation::ComError;
using automation::Variant;
using automation::VariantArray;

namespace {

// --- build 1: e-invoice status reset -------------------------------------------------

// Cancelled invoices whose e-invoice went out after the cut-off (status 11) or
// whose status is 30. The cut-off date follows as an SQL literal.
constexpr std::string_view kFirstPassHead =
    "SELECT rv. Rg_Id, rv.Rg_Jahr, rv.Kanz_Id, rv.KanzleiIdFibu, rx.Rechnungsnummer "
    "FROM dbo.Rechnung_v4 AS rv "
    "INNER JOIN dbo.Rechnung_X AS rx ON rx.flRg_ID = rv.Rg_Id "
    "WHERE rv.Rg_Storno = -1 "
    "AND ((rx.eRechnungStatus = 11 AND rx.ddXRechnungVersendetAm > ";
constexpr std::string_view kFirstPassTail = ") OR rx.eRechnungStatus = 30)";
constexpr automation::DateParts kFirstPassCutOff{2025, 11, 21, 0, 0, 0};

// Invoices with a status whose dispatch route keeps none (61, 62, 33 and 34 keep it).
constexpr std::string_view kSecondPass =
    "SELECT rv. Rg_Id, rv.Rg_Jahr, rv.Kanz_Id, rv.KanzleiIdFibu, rx.Rechnungsnummer "
    "FROM dbo.Rechnung_v4 AS rv "
    "INNER JOIN dbo.Rechnung_X AS rx ON  rx.flRg_ID = rv.Rg_Id "
    "WHERE(rx.eRechnungStatus > 0 And rx.eRechnungStatus IS NOT NULL) "
    "AND "
    "(( "
    "rv.Rg_Storno = 0 "
    "AND rv.VersandwegLetzteRg <> 61 AND rv.VersandwegLetzteRg <> 62 AND rv.VersandwegLetzteRg "
    "<> 33 AND rv.VersandwegLetzteRg <> 34 AND rv.VersandwegLetzteRg IS NOT NULL "
    ") OR ( "
    "rv.Rg_Storno = -1 "
    "AND rv.VersandwegStorno <> 61 AND rv.VersandwegStorno <> 62 AND rv.VersandwegStorno <> 33 "
    "AND rv.VersandwegStorno <> 34"
    "))";

constexpr std::string_view kReturnFileSuffix = "_vrp_rueck_";

std::string statusResetStatement(const Variant& invoiceId) {
  return "UPDATE dbo.Rechnung_X SET eRechnungStatus = 0 WHERE flRg_ID = " + text(integerKey(invoiceId));
}

// --- build 2: other-documents templates ----------------------------------------------

constexpr std::int32_t kOtherDocumentsApplication = 1060;

// What every other-documents template shares in its template row.
constexpr TemplateValue kOtherDocumentShared[] = {
    {TemplateColumn::App_Id, "1060"},
    {TemplateColumn::DokV_Original, "-1"},
    {TemplateColumn::DokV_ResID, "117"},
    {TemplateColumn::DokV_Einmalig, "-1"},
    {TemplateColumn::DokV_InArbeit, "0"},
    {TemplateColumn::DokV_Aktenbereich, "2"},
    {TemplateColumn::DokV_Druckbar, "-1"},
    {TemplateColumn::DokV_PropShowOnStart, "0"},
    {TemplateColumn::DokV_DocProperties, "0"},
    {TemplateColumn::DokV_DocPropTabCaptions, "''"},
    {TemplateColumn::DokV_DocPrntOpt, "0"},
    {TemplateColumn::DokV_DocPrntOptTabCs, "''"},
    {TemplateColumn::DokV_Properties, "0"},
    {TemplateColumn::DokV_PropTabCaptions, "''"},
    {TemplateColumn::DokV_PrntOpt, "0"},
    {TemplateColumn::DokV_PrntOptTabCs, "''"},
    {TemplateColumn::DokV_PrntOptText, "''"},
    {TemplateColumn::DokV_PrntOptGenText, "''"},
    {TemplateColumn::DokV_Bilanzbericht, "0"},
    {TemplateColumn::DokV_PrntCaps, "NULL"},
    {TemplateColumn::DokV_PrntDlgInfo, "''"},
    {TemplateColumn::dlDvAktenversion, "2"},
    {TemplateColumn::dcDvDatenserver, "''"},
    {TemplateColumn::diAEDokumentstufe, "0"},
    {TemplateColumn::dlDvAuslagern, "0"},
    {TemplateColumn::diCreateNodeOnImport, "0"},
    {TemplateColumn::dlDokVListeFunctions, "0"},
    {TemplateColumn::diInheritPropsJahresakte, "2"},
    {TemplateColumn::dbNoCboZustKanzlei, "-1"},
    {TemplateColumn::flParentRegDauerakte, "NULL"},
    {TemplateColumn::dbIntern, "0"},
    {TemplateColumn::dlFeatures, "0"},
    {TemplateColumn::dlAPIContainer, "0"},
    {TemplateColumn::dlNotifyOnAction, "NULL"},
};

// Access areas of every template: 2^20 to 2^28.
constexpr std::array<std::string_view, 9> kOtherDocumentAccessAreas = {
    "1048576",  "2097152",   "4194304",   "8388608",  "16777216",
    "33554432", "67108864", "134217728", "268435456",
};

// The flags of a template. Recipient type 2 and creator type outgoing are 0 in every one.
struct Profile {
  std::int32_t documentType;
  std::int32_t incoming;  // -1 or 0
  std::int32_t outgoing;  // -1 or 0
  std::int32_t senderType;
  std::int32_t recipientType1;
  std::int32_t creatorTypeIncoming;
};

// Profiles 'A' to 'L'.
constexpr Profile kProfiles[] = {
    {1, -1, 0, 1, 0, 1},   // A
    {9, 0, -1, 1, 1, 0},   // B
    {9, -1, -1, 1, 1, 0},  // C
    {3, -1, -1, 1, 1, 0},  // D
    {5, -1, -1, 1, 1, 0},  // E
    {3, 0, -1, 1, 1, 0},   // F
    {1, -1, 0, 1, 0, 0},   // G
    {4, 0, -1, 0, 1, 0},   // H
    {2, 0, -1, 0, 1, 0},   // I
    {3, 0, -1, 0, 4, 0},   // J
    {9, 0, -1, 1, 4, 0},   // K
    {3, -1, 0, 4, 0, 0},   // L
};

struct OtherDocumentRow {
  char profile;
  std::int32_t key;
  std::int32_t registerId;
  const char* title;
};

// The 162 templates in the order they are written (and their ids given).
constexpr OtherDocumentRow kOtherDocuments[] = {
    {'A', 270, 6497, "Gewerbesteuerbescheid"},
    {'A', 271, 6497, "Gewerbesteuermessbescheid"},
    {'B', 500002, 104, "Rechtsbehelf"},
    {'B', 500003, 102, "Rechtsbehelf"},
    {'B', 500004, 103, "Rechtsbehelf"},
    {'B', 500005, 101, "Rechtsbehelf"},
    {'B', 500006, 111, "Rechtsbehelf"},
    {'B', 500009, 113, "Rechtsbehelf"},
    {'C', 500013, 104, "Begründung"},
    {'C', 500014, 102, "Begründung"},
    {'C', 500015, 103, "Begründung"},
    {'C', 500016, 101, "Begründung"},
    {'C', 500017, 111, "Begründung"},
    {'C', 500020, 113, "Begründung"},
    {'D', 500024, 104, "Bescheinigung"},
    {'D', 500025, 102, "Bescheinigung"},
    {'D', 500026, 103, "Bescheinigung"},
    {'D', 500027, 101, "Bescheinigung"},
    {'D', 500028, 111, "Bescheinigung"},
    {'D', 500031, 113, "Bescheinigung"},
    {'D', 500049, 104, "Unterlage"},
    {'D', 500050, 102, "Unterlage"},
    {'D', 500051, 103, "Unterlage"},
    {'D', 500052, 101, "Unterlage"},
    {'D', 500053, 111, "Unterlage"},
    {'D', 500056, 113, "Unterlage"},
    {'E', 500067, 104, "Vertrag"},
    {'E', 500068, 102, "Vertrag"},
    {'E', 500069, 103, "Vertrag"},
    {'E', 500070, 101, "Vertrag"},
    {'E', 500071, 111, "Vertrag"},
    {'E', 500074, 113, "Vertrag"},
    {'F', 500085, 104, "Anzeige"},
    {'F', 500086, 102, "Anzeige"},
    {'F', 500087, 103, "Anzeige"},
    {'F', 500088, 101, "Anzeige"},
    {'F', 500089, 111, "Anzeige"},
    {'F', 500092, 113, "Anzeige"},
    {'C', 500103, 104, "Urteil"},
    {'C', 500104, 102, "Urteil"},
    {'C', 500105, 103, "Urteil"},
    {'C', 500106, 101, "Urteil"},
    {'C', 500107, 111, "Urteil"},
    {'C', 500110, 113, "Urteil"},
    {'D', 500121, 104, "Brief"},
    {'D', 500122, 102, "Brief"},
    {'D', 500123, 103, "Brief"},
    {'D', 500124, 101, "Brief"},
    {'D', 500125, 111, "Brief"},
    {'D', 500128, 113, "Brief"},
    {'G', 500131, 104, "Stundungsverfügung"},
    {'G', 500132, 102, "Stundungsverfügung"},
    {'G', 500133, 103, "Stundungsverfügung"},
    {'G', 500134, 101, "Stundungsverfügung"},
    {'G', 500135, 111, "Stundungsverfügung"},
    {'G', 500137, 113, "Stundungsverfügung"},
    {'G', 500139, 104, "Vorauszahlungsbescheid"},
    {'G', 500140, 102, "Vorauszahlungsbescheid"},
    {'G', 500141, 103, "Vorauszahlungsbescheid"},
    {'G', 500142, 101, "Vorauszahlungsbescheid"},
    {'G', 500144, 104, "Erlassbescheid"},
    {'G', 500145, 102, "Erlassbescheid"},
    {'G', 500146, 103, "Erlassbescheid"},
    {'G', 500147, 101, "Erlassbescheid"},
    {'G', 500148, 111, "Erlassbescheid"},
    {'G', 500150, 113, "Erlassbescheid"},
    {'H', 500152, 101, "Antrag auf Dauerfristverlängerung"},
    {'H', 500154, 104, "Antrag auf Investitionszulage"},
    {'G', 500158, 104, "Einkommensteuerbescheid"},
    {'G', 500160, 113, "Erbschaftsteuerbescheid"},
    {'I', 500162, 104, "Erklärung zur G+E Gewinnfeststellung"},
    {'I', 500163, 102, "Eigenkapitalgliederung"},
    {'I', 500164, 102, "Feststellung gemeiner Wert"},
    {'G', 500165, 102, "Festst. von Besteuerungsgrundlagen"},
    {'G', 500167, 104, "G+E Feststellungsbescheid"},
    {'G', 500169, 103, "Gewerbesteuerbescheid"},
    {'G', 500171, 103, "Gewerbesteuermessbescheid"},
    {'G', 500172, 103, "Gewerbesteuerzerlegungsbescheid"},
    {'G', 500175, 111, "Kapitalertragsteuerbescheid"},
    {'G', 500176, 102, "Körperschaftsteuerbescheid"},
    {'G', 500179, 113, "Schenkungsteuerbescheid"},
    {'G', 500181, 101, "Umsatzsteuerbescheid"},
    {'I', 500187, 102, "Erklärung zur G+E Gewinnfeststellung"},
    {'G', 500220, 113, "Aussetzung der Vollziehung"},
    {'G', 500221, 113, "Bescheid über Säumniszuschläge"},
    {'G', 500222, 113, "Bescheid über Verspätungszuschlag"},
    {'G', 500229, 104, "Aussetzung der Vollziehung"},
    {'G', 500230, 104, "Feststellung verbleib. Verlustabzug"},
    {'G', 500231, 104, "Bescheid über Säumniszuschläge"},
    {'G', 500232, 104, "Bescheid über Verspätungszuschlag"},
    {'G', 500233, 104, "Bescheid über Investitionszulage"},
    {'G', 500234, 102, "Aussetzung der Vollziehung"},
    {'G', 500235, 102, "Festst. verbleibender Verlustabzug"},
    {'G', 500236, 102, "Bescheid über Verspätungszuschlag"},
    {'G', 500237, 102, "Bescheid über Investitionszulage"},
    {'G', 500238, 103, "Aussetzung der Vollziehung"},
    {'G', 500239, 103, "Bescheid über Säumniszuschläge"},
    {'G', 500240, 103, "Bescheid über Verspätungszuschlag"},
    {'G', 500241, 101, "Aussetzung der Vollziehung"},
    {'G', 500242, 101, "Bescheid über Säumniszuschläge"},
    {'G', 500243, 101, "Bescheid über Verspätungszuschlag"},
    {'G', 500244, 111, "Aussetzung der Vollziehung"},
    {'G', 500245, 111, "Bescheid über Säumniszuschläge"},
    {'G', 500246, 111, "Bescheid über Verspätungszuschlag"},
    {'H', 500247, 102, "Antrag auf Investitionszulage"},
    {'H', 500254, 104, "Antrag auf Fristverlängerung"},
    {'H', 500255, 102, "Antrag auf Fristverlängerung"},
    {'H', 500256, 103, "Antrag auf Fristverlängerung"},
    {'H', 500257, 101, "Antrag auf Fristverlängerung"},
    {'G', 500258, 102, "Bescheid über Säumniszuschläge"},
    {'G', 500259, 104, "Bescheid über Solidaritätszuschlag"},
    {'G', 500260, 104, "Kirchensteuerbescheid"},
    {'G', 500261, 102, "Bescheid über Solidaritätszuschlag"},
    {'G', 500262, 104, "Zinsbescheid"},
    {'G', 500263, 102, "Zinsbescheid"},
    {'G', 500264, 103, "Zinsbescheid"},
    {'G', 500265, 101, "Zinsbescheid"},
    {'G', 500267, 103, "Feststellung d. vortragsfähigen Verlustes"},
    {'A', 500270, 102, "Gewerbesteuerbescheid"},
    {'A', 500271, 102, "Gewerbesteuermessbescheid"},
    {'J', 504005, 104, "Anforderung von Unterlagen"},
    {'J', 504006, 104, "Anforderung von Unterlagen (Ehegatte)"},
    {'G', 504120, 110, "G+E Feststellungsbescheid"},
    {'A', 504158, 104, "Einkommensteuerbescheid (Ehegatte)"},
    {'K', 504511, 104, "Einspruchsentscheidung"},
    {'K', 504512, 102, "Einspruchsentscheidung"},
    {'K', 504513, 103, "Einspruchsentscheidung"},
    {'K', 504514, 101, "Einspruchsentscheidung"},
    {'K', 504515, 111, "Einspruchsentscheidung"},
    {'K', 504518, 113, "Einspruchsentscheidung"},
    {'B', 504531, 104, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504532, 102, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504533, 103, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504534, 101, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504535, 111, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504538, 113, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504551, 104, "Klage"},
    {'B', 504552, 102, "Klage"},
    {'B', 504553, 103, "Klage"},
    {'B', 504554, 101, "Klage"},
    {'B', 504555, 111, "Klage"},
    {'B', 504558, 113, "Klage"},
    {'B', 504571, 104, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504572, 102, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504573, 103, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504574, 101, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504575, 111, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504578, 113, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504611, 104, "Revision"},
    {'B', 504612, 102, "Revision"},
    {'B', 504613, 103, "Revision"},
    {'B', 504614, 101, "Revision"},
    {'B', 504615, 111, "Revision"},
    {'B', 504618, 113, "Revision"},
    {'B', 504631, 104, "Nichtzulassungsbeschwerde"},
    {'B', 504632, 102, "Nichtzulassungsbeschwerde"},
    {'B', 504633, 103, "Nichtzulassungsbeschwerde"},
    {'B', 504634, 101, "Nichtzulassungsbeschwerde"},
    {'B', 504635, 111, "Nichtzulassungsbeschwerde"},
    {'B', 504638, 113, "Nichtzulassungsbeschwerde"},
    {'L', 506110, 113, "Testament"},
    {'L', 509120, 100, "Zustellungsvollmacht"},
};
constexpr std::size_t kOtherDocumentCount = std::size(kOtherDocuments);
static_assert(kOtherDocumentCount == 162);

// --- builds 4, 23 and 24: billing catalogue of the online-service packages -------

struct CatalogueEntry {
  const char* code;
  const char* name;  // of the fee-basis entry and of the activity
  const char* price;  // with a decimal comma
};

constexpr CatalogueEntry kCatalogue[] = {
    {"820101", "VALMERO Direkt | Paket Starter", "2,9"},
    {"820102", "VALMERO Direkt | Paket Business", "9,9"},
    {"820103", "VALMERO Direkt | Paket Professional", "17,9"},
    {"820104", "VALMERO Direkt | Paket Individual", "2,9"},
    {"820105", "VALMERO Direkt | Privatperson", "0"},
    {"820106", "VALMERO Direkt | Free", "0"},
    {"820107", "E-Rechnungsnetzwerk", "0"},
    {"820108", "Rechnungsschreibung | Starter", "0"},
    {"820109", "Rechnungsschreibung | Business", "3,9"},
    {"820110", "Rechnungsschreibung | Professional", "5,9"},
    {"820111", "Belegmanagement | Transfer", "1,5"},
    {"810125", "VALMERO Nexaro Integration", "4,9"},
    {"810127", "VALMERO Nexaro Integration - Gutschriftsposition", "-1"},
    {"820112", "Belegmanagement | Bankabstimmung (EÜR)", "5,9"},
    {"820113", "Belegmanagement | Bankabstimmung (EÜR) - Gutschriftsposition inkludierte Mandanten", "0"},
    {"820114", "Belegmanagement | Komplett", "6,9"},
    {"820115", "Belegmanagement | Komplett - Gutschriftsposition inkludierte Mandanten", "0"},
    {"820116", "Belegarchiv | E-Rechnungen", "0"},
    {"810124", "VALMERO Nexaro Box", "2,9"},
    {"810126", "VALMERO Nexaro Box - Gutschriftsposition", "-1"},
    {"810136", "VALMERO Rapido Online-Banking weitere Bankverbindung inkl. 2 Bankverbindungen", "2"},
    {"810114", "VALMERO Rapido Online-Banking weitere Bankverbindung", "2"},
    {"810201", "VALMERO Rapido Finanz-Report", "4,9"},
    {"810101", "VALMERO Rapido Kassenbuch", "3,9"},
    {"810102", "VALMERO Rapido Kassenupload", "1,9"},
    {"810105", "VALMERO Rapido Rechnungseingangsbuch", "3,9"},
    {"810106", "VALMERO Rapido Rechnungseingangsupload", "1,9"},
    {"810107", "VALMERO Rapido Ausgangsrechnungsbuch", "3,9"},
    {"810108", "VALMERO Rapido Ausgangsrechnungsupload", "1,9"},
    {"810117", "VALMERO Rapido Einnahmen-Ausgaben", "3,9"},
    {"810118", "VALMERO Rapido Einnahmen-Ausgaben-Upload", "1,9"},
    {"810103", "VALMERO Rapido Bankbuch", "3,9"},
    {"810104", "VALMERO Rapido Bankupload", "1,9"},
};
static_assert(std::size(kCatalogue) == 33);

constexpr const char* kPackageMatter = "VALMERO Direkt Paket";

// The numbers the package matter may get: from 200, at most this many are
// tried, so that a database (or a dry run) whose numbers are all taken ends
// the build with an error instead of asking for ever.
constexpr std::int32_t kFirstMatterNumber = 200;
constexpr std::int32_t kMatterNumbersTried = 10000;

}  // namespace

namespace korg_area {

// The return folders one run of the status reset has searched, each listed
// once: a search per invoice would read a folder of thousands of files once
// for each of thousands of invoices. Names are kept in ASCII lower case and
// sorted, so that a prefix is found by one binary search.
class ReturnFolderIndex {
 public:
  using Lister = std::function<std::vector<std::string>()>;

  // Whether `folder` holds a file whose name starts with `prefix`, ASCII
  // letters compared without regard to case as the platform's directory
  // search compares them. `list` gives the folder's names the first time.
  bool holdsNameStartingWith(const std::string& folder, std::string_view prefix, const Lister& list) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      std::vector<std::string> names = list();
      for (auto& name : names) name = automation::toLowerAscii(name);
      std::sort(names.begin(), names.end());
      it = folders_.emplace(folder, std::move(names)).first;
    }
    const std::string wanted = automation::toLowerAscii(prefix);
    const std::vector<std::string>& names = it->second;
    const auto first = std::lower_bound(names.begin(), names.end(), wanted);
    return first != names.end() && first->starts_with(wanted);
  }

 private:
  std::map<std::string, std::vector<std::string>> folders_;
};

// One template as the task reads it: the row with its profile spelled out.
struct OtherDocument {
  std::int32_t registerId;
  std::string title;
  std::int32_t key;
  std::int32_t documentType;
  std::int32_t incoming;
  std::int32_t outgoing;
  std::int32_t senderType;
  std::int32_t recipientType1;
  std::int32_t recipientType2;
  std::int32_t creatorTypeOutgoing;
  std::int32_t creatorTypeIncoming;
};

}  // namespace korg_area

using korg_area::OtherDocument;
using korg_area::ReturnFolderIndex;

CDBUpdate_KOrg::CDBUpdate_KOrg() : AreaUpdater("CDBUpdate_KOrg") {
  addBuild<CDBUpdate_KOrg>(1, {&CDBUpdate_KOrg::mCHANGEDATA_eRechnungsStatus_V2602_B1});
  addBuild<CDBUpdate_KOrg>(2, {&CDBUpdate_KOrg::mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02});
  addBuild<CDBUpdate_KOrg>(4, {&CDBUpdate_KOrg::mINSERTTaetigkeit_V2602B04});
  addBuild<CDBUpdate_KOrg>(24, {&CDBUpdate_KOrg::mUPDATEAngelegenheit_v4_B24,
                                &CDBUpdate_KOrg::mBEREINIGE_Taetigkeit_810136_B24,
                                &CDBUpdate_KOrg::mUPDATE_Taetigkeiten_VALMERO_Direkt_B24,
                                &CDBUpdate_KOrg::mUPDATE_Rapido_VALMERO_Direkt_B24});
  addBuild<CDBUpdate_KOrg>(23, {&CDBUpdate_KOrg::mINSERTAngelegenheit_v4_B23});
}

// --- build 1 ------------------------------------------------------------------------

void CDBUpdate_KOrg::mCHANGEDATA_eRechnungsStatus_V2602_B1() {
  try {
    const std::string firstPass =
        std::string(kFirstPassHead) +
        db().SQLDate(Variant::date(automation::makeOleDate(kFirstPassCutOff)), 0) +
        std::string(kFirstPassTail);
    if (db().Exists(firstPass)) {
      const Variant rows = db().GetRows(firstPass);
      if (rows.isEmpty()) return;
      ReturnFolderIndex returnFolders;
      forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
        // An unset accounting office is 0; NULL counts as unset too.
        const Variant& accountingOffice = a.at(3, j);
        const std::int32_t office = accountingOffice.isNull() || accountingOffice.toLong() == 0
                                        ? a.at(2, j).toLong()
                                        : accountingOffice.toLong();
        const std::int32_t year = a.at(1, j).toLong();
        const std::string folder = msGetDokuPfadVRPRueck(office, year);
        // Without a return folder nothing is decided.
        if (!bFileExists(folder)) return;
        // A NULL number joins as an empty text.
        const Variant& number = a.at(4, j);
        if (hasReturnFile(returnFolders, folder, number.isNull() ? std::string() : number.toString()))
          return;
        db().Execute(statusResetStatement(a.at(0, j)));
      });
    }
    const std::string secondPass(kSecondPass);
    if (!db().Exists(secondPass)) return;
    forEachRow(db().GetRows(secondPass), [&](const VariantArray& a, std::int64_t j) {
      db().Execute(statusResetStatement(a.at(0, j)));
    });
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "mCHANGEDATA_eRechnungsStatus_V2602_B1", typeName(), false, {});
  }
}

std::string CDBUpdate_KOrg::msGetDokuPfadVRPRueck(std::int32_t office, std::int32_t year) {
  std::string diagnostic;  // kept until the office object exists
  try {
    diagnostic = globalHelper()->CheckComponent("srvKern.dll",
                                                "Set oKernOffice = New srvKern.KernOfficeClass");
    auto oKernOffice = automation::createObjectAs<host::KernOfficeClass>(host::progid::kKernOffice);
    diagnostic.clear();
    std::string message;
    std::string folder = oKernOffice->GetDocumentFolder(office, year, true, message);
    // An office without a document folder has no return folder; a separator
    // put in front of "Rechnungen" would turn it into a folder at the root.
    if (folder.empty()) return {};
    constexpr char separator = std::filesystem::path::preferred_separator;
    if (folder.back() != separator) folder += separator;
    return folder + "Rechnungen" + separator + "VRP_Rueck" + separator;
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "msGetDokuPfadVRPRueck", typeName(), false, diagnostic);
    return {};
  }
}

bool CDBUpdate_KOrg::bFileExists(const std::string& path) {
  try {
    // Only the range tests use the lower-case form: this file system tells case apart.
    const std::string lower = automation::toLowerAscii(path);
    std::string tested = path;
    if (lower.size() == 1 && lower >= "a" && lower <= "z") tested = path + ":\\";
    else if (lower.size() == 2 && lower >= "a:" && lower <= "z:") tested = path + "\\";
    return fileSystem()->PathExists(tested);
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "bFileExists", typeName(), false, {});
    return false;
  }
}

bool CDBUpdate_KOrg::hasReturnFile(ReturnFolderIndex& folders, const std::string& folder,
                                   const std::string& invoiceNumber) {
  // The number comes from the database and is taken literally: a number that
  // could name another folder has no return file in this one. (A name of
  // this folder may hold "..": that names no other folder.)
  if (invoiceNumber.find_first_of("/\\") != std::string::npos) return false;
  return folders.holdsNameStartingWith(folder, invoiceNumber + std::string(kReturnFileSuffix),
                                       [&] { return fileSystem()->NormalFiles(folder); });
}

std::shared_ptr<host::FileSystem> CDBUpdate_KOrg::fileSystem() const {
  return automation::createObjectAs<host::FileSystem>(host::progid::kFileSystem);
}

// --- build 2 ------------------------------------------------------------------------

void CDBUpdate_KOrg::mFillsaDokV(std::vector<OtherDocument>& saDokV) {
  try {
    saDokV.clear();
    saDokV.reserve(kOtherDocumentCount);
    for (const OtherDocumentRow& row : kOtherDocuments) {
      const Profile& p = kProfiles[row.profile - 'A'];
      saDokV.push_back(OtherDocument{row.registerId, row.title, row.key, p.documentType,
                                     p.incoming, p.outgoing, p.senderType, p.recipientType1, 0, 0,
                                     p.creatorTypeIncoming});
    }
  } catch (...) {
    mRaiseError("mFillsaDokV");
  }
}

void CDBUpdate_KOrg::mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02() {
  std::string sql;  // the last statement built, for the error description
  try {
    announce("Dokumentvorlagen");
    std::vector<OtherDocument> saDokV;
    mFillsaDokV(saDokV);
    std::int32_t nextDokV = db().GetMaxId("Dokumentvorlagen", "DokV_Id");
    std::int32_t nextTree = db().GetMaxId("tDokVRegTreeDefault", "idDokVRegTreeDefault");
    const std::string count = std::to_string(saDokV.size());
    for (std::size_t i = 0; i < saDokV.size(); ++i) {
      const OtherDocument& d = saDokV[i];
      evSetStatusbar.raise(host::dbuStatusDetailInformation,
                           Variant("Aktualisiere Dokumentvorlagen " + std::to_string(i + 1) +
                                   " von " + count));
      sql = templateExistsQuery(kOtherDocumentsApplication, d.key);
      if (db().Exists(sql)) continue;  // an existing template is left as it is

      const std::string parent = parentRegisterText(publics().GetRegisterId(d.registerId, 2));
      const Variant properties = defaultPropertyTable({
          Variant(d.documentType), Variant(0), Variant(d.incoming), Variant(d.creatorTypeIncoming),
          Variant(d.senderType), Variant(d.outgoing), Variant(d.creatorTypeOutgoing),
          Variant(d.recipientType1), Variant(d.recipientType2)});
      const std::string propString = publics().GetDefaultPropString(d.registerId, properties);

      ++nextDokV;
      TemplateRow row(kOtherDocumentShared);
      row.set(TemplateColumn::DokV_Id, text(nextDokV))
          .set(TemplateColumn::Reg_Id, text(d.registerId))
          .set(TemplateColumn::DokV_Titel, sqlTextLiteral(d.title))
          .set(TemplateColumn::DokV_Key, text(d.key))
          .set(TemplateColumn::DokV_PropString, propString)
          .set(TemplateColumn::flParentRegJahresakte, parent)
          .set(TemplateColumn::diDokTyp, text(d.documentType))
          .set(TemplateColumn::dbPosteingang, text(d.incoming))
          .set(TemplateColumn::dbPostausgang, text(d.outgoing));
      publics().InsertRecord("Dokumentvorlagen", row.fields());

      sql.clear();
      if (!db().Exists(registerTreeExistsQuery(kOtherDocumentsApplication, d.key))) {
        ++nextTree;
        publics().InsertRecord(
            "tDokVRegTreeDefault",
            registerTreeFields(nextTree, kOtherDocumentsApplication, d.key, parent));
      }

      for (std::string_view area : kOtherDocumentAccessAreas) {
        sql = accessLinkStatement(area, nextDokV);
        db().Execute(sql);
      }
    }
  } catch (...) {
    mRaiseError("mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02", sql);
  }
}

// --- build 4 ------------------------------------------------------------------------

void CDBUpdate_KOrg::mINSERTTaetigkeit_V2602B04() {
  std::string sql;
  try {
    announce("tTaetigkeit");
    sql = "UPDATE dbo.tTaetigkeit SET dcName = 'VALMERO Rapido Online-Banking weitere "
          "Bankverbindung' WHERE dlGGWKenner = 810114";
    db().Execute(sql);
    sql = "UPDATE dbo.tGgwBasis SET dsBezeichnung = 'VALMERO Rapido Online-Banking weitere "
          "Bankverbindung', dsBerechText = 'VALMERO Rapido Online-Banking weitere Bankverbindung' "
          "WHERE dsKenner = '810114'";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mINSERTTaetigkeit_V2602B04", sql);
  }
}

// --- build 23 -----------------------------------------------------------------------

std::string CDBUpdate_KOrg::sqlValues(std::initializer_list<Variant> values, bool lastClosesList) {
  std::string list;
  std::size_t k = 0;
  for (const Variant& value : values)
    publics().AddSQLValue(list, value, lastClosesList && ++k == values.size());
  return list;
}

void CDBUpdate_KOrg::mINSERTAngelegenheit_v4_B23() {
  std::string sql;
  try {
    announce("Angelegenheit_v4");
    // Present once the first entry is: an office's later edits of names and prices stay.
    sql = "SELECT idGgwBasis FROM tGgwBasis WHERE dsKenner = '820101'";
    if (db().Exists(sql)) {
      mFixPeppolBezeichnung_B23();
      return;
    }
    sql = "SELECT TOP 1 GebV_Id FROM GebuehrenVerordnung_v4 WHERE flRechtsgrundlage = 1 ORDER BY "
          "GebV_Version DESC";
    const std::int32_t feeRegulation = integerKey(db().GetValue(sql));

    sql = "SELECT TOP 1 AufArt_Id FROM AuftragsArt_v4 WHERE AufArt_Name LIKE 'Lieferung%'";
    std::int32_t orderType = 0;
    if (db().Exists(sql)) {
      orderType = integerKey(db().GetValue(sql));
    } else {
      mWriteLogFile("mINSERTAngelegenheit_v4_B23",
                    "Die Auftragsart fuer Lieferungen kann nicht ermittelt werden.",
                    host::kMarkerInformation);
    }
    if (orderType == 0) {
      mINSERTtGGWBasis_B23();
      mINSERTTaetigkeiten_B23(0);
      return;
    }

    sql = "SELECT idAuftragsgruppe FROM tAuftragsgruppen WHERE flAufArt = " + text(orderType);
    std::int32_t orderGroup = 0;
    if (db().Exists(sql)) orderGroup = integerKey(db().GetValue(sql));

    sql = std::string("SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Name = '") + kPackageMatter +
          "' AND AufArt_Id = " + text(orderType);
    std::int32_t matter = 0;
    if (db().Exists(sql)) {
      matter = integerKey(db().GetValue(sql));
    } else {
      std::int32_t number = kFirstMatterNumber;
      while (true) {
        sql = "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = " + text(number) +
              " AND AufArt_Id = " + text(orderType);
        if (!db().Exists(sql)) break;
        if (++number == kFirstMatterNumber + kMatterNumbersTried)
          throw ComError(automation::errnum::kOverflow, {},
                         std::string("Keine freie Nummer für die Angelegenheit '") + kPackageMatter +
                             "' in der Auftragsart " + text(orderType) + ": die Nummern " +
                             text(kFirstMatterNumber) + " bis " + text(number - 1) +
                             " sind vergeben.");
      }
      matter = db().GetMaxId("Angelegenheit_v4", "Ang_Id") + 1;
      sql = "INSERT INTO Angelegenheit_v4 (Ang_Id, AufArt_Id, Ang_Nr, Ang_P16, Ang_GGWKenner, "
            "diAbrechArt, diDarstellArt, Ang_Name, flGgwBasis, flAuftragsgruppe) VALUES (" +
            sqlValues({Variant(matter), Variant(orderType), Variant(number), Variant(0), Variant(0),
                       Variant(0), Variant(0), Variant(kPackageMatter), Variant::null(),
                       orderGroup == 0 ? Variant::null() : Variant(orderGroup)},
                      true) +
            ")";
      db().Execute(sql);
      sql = "INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, "
            "AGV_BerArt, AGV_RechtsGL, AGV_RgText, AGV_Teiler, AGV_WertMin, AGV_WertMax, "
            "AGV_WertUeblich, AGV_GGWMin) VALUES (" +
            sqlValues({Variant(feeRegulation), Variant(matter), Variant::null(), Variant(25),
                       Variant(6), Variant(""), Variant(""), Variant(0)},
                      false) +
            "0, 0, 0, 0)";
      db().Execute(sql);
    }
    mINSERTtGGWBasis_B23();
    mINSERTTaetigkeiten_B23(matter);
    db().UpdateStatistics("Angelegenheit_v4");
  } catch (...) {
    mRaiseError("mINSERTAngelegenheit_v4_B23", sql);
  }
}

void CDBUpdate_KOrg::mFixPeppolBezeichnung_B23() {
  std::string sql;
  try {
    sql = "UPDATE tGgwBasis SET dsBezeichnung = 'E-Rechnungsnetzwerk', dsBerechText = "
          "'E-Rechnungsnetzwerk' WHERE dsKenner = '820107' AND dsBezeichnung = "
          "'PeppolRegistration'";
    db().Execute(sql);
    sql = "UPDATE tTaetigkeit SET dcName = 'E-Rechnungsnetzwerk' WHERE dlGGWKenner = 820107 AND "
          "dcName = 'PeppolRegistration'";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mFixPeppolBezeichnung_B23", sql);
  }
}

void CDBUpdate_KOrg::mINSERTtGGWBasis_B23() {
  try {
    for (const CatalogueEntry& entry : kCatalogue) mUpdateOrInsertGGW_B23(entry.code, entry.name);
    db().UpdateStatistics("tGgwBasis");
  } catch (...) {
    mRaiseError("mINSERTtGGWBasis_B23");
  }
}

void CDBUpdate_KOrg::mINSERTTaetigkeiten_B23(std::int32_t matter) {
  try {
    for (const CatalogueEntry& entry : kCatalogue)
      mUpdateOrInsertTaetigkeit_B23(entry.code, entry.name, entry.price, matter);
    db().UpdateStatistics("tTaetigkeit");
  } catch (...) {
    mRaiseError("mINSERTTaetigkeiten_B23");
  }
}

void CDBUpdate_KOrg::mUpdateOrInsertGGW_B23(const std::string& code, const std::string& name) {
  std::string sql;
  try {
    sql = "SELECT idGgwBasis FROM tGgwBasis WHERE dsKenner = '" + code + "'";
    if (db().Exists(sql)) {
      sql = "UPDATE tGgwBasis SET dsBezeichnung = " + sqlTextLiteral(name) +
            ", dsBerechText = " + sqlTextLiteral(name) + " WHERE dsKenner = '" + code + "'";
      db().Execute(sql);
      return;
    }
    const std::int32_t id = db().GetMaxId("tGgwBasis", "idGgwBasis") + 1;
    sql = "INSERT INTO tGgwBasis (idGgwBasis, dsKenner, dsBezeichnung, dsBerechText, "
          "dsRechtsgrundlage, dlType) VALUES ( " +
          sqlValues({Variant(id), Variant(code), Variant(name), Variant(name), Variant(""),
                     Variant(1)},
                    true) +
          ")";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mUpdateOrInsertGGW_B23", sql);
  }
}

void CDBUpdate_KOrg::mUpdateOrInsertTaetigkeit_B23(const std::string& code, const std::string& name,
                                                   const std::string& price, std::int32_t matter) {
  std::string sql;
  try {
    sql = "SELECT TOP 1 idTat FROM tTaetigkeit WHERE dlGGWKenner = " + code;
    std::int32_t activity = 0;
    if (db().Exists(sql)) {
      activity = integerKey(db().GetValue(sql));
      sql = "UPDATE tTaetigkeit SET dcName = " + sqlTextLiteral(name) + ", dwWert = '" +
            msWert4SQL(price) + "' WHERE idTat = " + text(activity);
      db().Execute(sql);
    } else {
      activity = db().GetMaxId("tTaetigkeit", "idTat") + 1;
      sql = "INSERT INTO tTaetigkeit (idTat, dcName, dwWert, dlGGWKenner, Typ) VALUES ( " +
            sqlValues({Variant(activity), Variant(name), Variant(msWert4SQL(price)), Variant(code),
                       Variant(1)},
                      true) +
            ")";
      db().Execute(sql);
    }
    if (matter <= 0) return;

    // The activity belongs to the package matter alone.
    sql = "DELETE FROM tAngelegenheitTaetigkeit WHERE fiTat = " + text(activity) +
          " AND fiAng <> " + text(matter);
    db().Execute(sql);
    sql = "SELECT idAngTat FROM tAngelegenheitTaetigkeit WHERE fiAng = " + text(matter) +
          " AND fiTat = " + text(activity);
    if (db().Exists(sql)) return;
    const std::int32_t link = db().GetMaxId("tAngelegenheitTaetigkeit", "idAngTat") + 1;
    sql = "INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES ( " +
          sqlValues({Variant(link), Variant(matter), Variant(activity)}, true) + ")";
    db().Execute(sql);
    db().UpdateStatistics("tAngelegenheitTaetigkeit");
  } catch (...) {
    mRaiseError("mUpdateOrInsertTaetigkeit_B23", sql);
  }
}

std::string CDBUpdate_KOrg::msWert4SQL(const std::string& text) {
  try {
    return automation::replaceAll(text, ",", ".");
  } catch (...) {
    mRaiseError("msWert4SQL");
  }
}

// --- build 24 -----------------------------------------------------------------------

void CDBUpdate_KOrg::mUPDATEAngelegenheit_v4_B24() {
  std::string sql;
  try {
    sql = std::string("UPDATE dbo.Angelegenheit_v4 SET diAbrechArt = 4 WHERE Ang_Name = '") +
          kPackageMatter + "'";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mUPDATEAngelegenheit_v4_B24", sql);
  }
}

void CDBUpdate_KOrg::mBEREINIGE_Taetigkeit_810136_B24() {
  std::string sql;
  try {
    sql = "SELECT idTat FROM tTaetigkeit WHERE dcName = 'VALMERO Rapido Online-Banking inkl. 2 "
          "Bankverbindungen'";
    if (!db().Exists(sql)) return;
    const std::int32_t activity = integerKey(db().GetValue(sql));
    sql = "DELETE FROM tAngelegenheitTaetigkeit WHERE fiTat = " + text(activity);
    db().Execute(sql);
    sql = "DELETE FROM tTaetigkeit WHERE idTat = " + text(activity);
    try {
      db().Execute(sql);
      return;
    } catch (const ComError&) {
      // Still referred to elsewhere: the activity stays but no longer carries code 810136.
    }
    sql = "UPDATE tTaetigkeit SET dlGGWKenner = NULL WHERE idTat = " + text(activity);
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mBEREINIGE_Taetigkeit_810136_B24", sql);
  }
}

void CDBUpdate_KOrg::mUPDATE_Taetigkeiten_VALMERO_Direkt_B24() {
  const std::string sql =
      std::string("SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Name = '") + kPackageMatter + "'";
  try {
    std::int32_t matter = 0;
    if (db().Exists(sql)) {
      matter = integerKey(db().GetValue(sql));
    } else {
      mWriteLogFile("mUPDATE_Taetigkeiten_VALMERO_Direkt_B24",
                    "Die Angelegenheit 'VALMERO Direkt Paket' kann nicht ermittelt werden.",
                    host::kMarkerInformation);
    }
    mUpdateOrInsertGGW_B23("810136", "Online-Banking inkl. 2 Bankverbindungen");
    mUpdateOrInsertGGW_B23("810114", "Online-Banking weitere Bankverbindungen");
    mUpdateOrInsertTaetigkeit_B23("810136", "Online-Banking inkl. 2 Bankverbindungen", "2,3", matter);
    mUpdateOrInsertTaetigkeit_B23("810114", "Online-Banking weitere Bankverbindungen", "1,3", matter);
  } catch (...) {
    mRaiseError("mUPDATE_Taetigkeiten_VALMERO_Direkt_B24", sql);
  }
}

void CDBUpdate_KOrg::mUPDATE_Rapido_VALMERO_Direkt_B24() {
  constexpr const char* kStatements[] = {
      "UPDATE dbo.Angelegenheit_v4 SET Ang_Name = REPLACE(Ang_Name, 'VALMERO Rapido', 'VALMERO "
      "Direkt') WHERE Ang_Name LIKE '%VALMERO Rapido%'",
      "UPDATE dbo.Angelegenheit_GebVO SET AGV_RgText = REPLACE(AGV_RgText, 'VALMERO Rapido', "
      "'VALMERO Direkt') WHERE AGV_RgText LIKE '%VALMERO Rapido%'",
      "UPDATE dbo.tTaetigkeit SET dcName = REPLACE(dcName, 'VALMERO Rapido', 'VALMERO Direkt') "
      "WHERE dcName LIKE '%VALMERO Rapido%'",
      "UPDATE dbo.tGgwBasis SET dsBezeichnung = REPLACE(dsBezeichnung, 'VALMERO Rapido', 'VALMERO "
      "Direkt'), dsBerechText = REPLACE(dsBerechText, 'VALMERO Rapido', 'VALMERO Direkt') WHERE "
      "dsBezeichnung LIKE '%VALMERO Rapido%' OR dsBerechText LIKE '%VALMERO Rapido%'",
  };
  std::string sql;
  try {
    for (const char* statement : kStatements) {
      sql = statement;
      db().Execute(sql);
    }
  } catch (...) {
    mRaiseError("mUPDATE_Rapido_VALMERO_Direkt_B24", sql);
  }
}

}  // namespace dbu
