#include "areas/system/CDBUpdate_System.h"

#include <array>
#include <memory>
#include <string_view>

#include "areas/frame/CurrentTime.h"
#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/IntegerKey.h"
#include "automation/ClassRegistry.h"
#include "automation/ComError.h"
#include "automation/Text.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "host/PropertyBag.h"
#include "host/SessionErrors.h"
#include "host/SuiteGlobal.h"

namespace dbu {

using automation::ComError;
using automation::Variant;
using automation::VariantArray;

namespace {

std::shared_ptr<host::GlobalHelper> globalHelper() {
  return automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
}

std::int32_t installationType() { return globalHelper()->InstallationType(); }

std::string text(std::int32_t number) { return std::to_string(number); }

Variant longArray(std::initializer_list<std::int32_t> values) {
  VariantArray array(values.size());
  std::int64_t k = 0;
  for (std::int32_t v : values) array.at(k++) = Variant(v);
  return Variant(std::move(array));
}

std::string joined(std::initializer_list<std::int32_t> values) {
  std::string list;
  for (std::int32_t v : values) list += (list.empty() ? "" : ", ") + text(v);
  return list;
}

Variant sqlDateArgument(const automation::DateParts& parts) {
  return Variant::date(automation::makeOleDate(parts));
}

// The rows of a GetRows result, by their row index.
template <class Fn>
void forEachRow(const Variant& rows, Fn&& fn) {
  if (rows.isEmpty()) return;
  const auto& array = rows.array();
  for (std::int64_t j = 0; j <= array.upperBound(2); ++j) fn(array, j);
}

// --- build 1: automatic server task kind 7 --------------------------------------

constexpr std::int32_t kKindClientImport = 7;

// --- build 1: tax document templates ------------------------------------------------

constexpr std::int32_t kTaxApplication = 1000015;

// The session's number for a step that two of the template insertions pass over.
constexpr std::int32_t kPassedOverByTemplates = host::sessionerr::kTemplateStepPassedOver;

// What the three tax templates share in their template row.
constexpr TemplateValue kTaxTemplateShared[] = {
    {TemplateColumn::App_Id, "1000015"},
    {TemplateColumn::DokV_Original, "-1"},
    {TemplateColumn::DokV_ResID, "113"},
    {TemplateColumn::DokV_InArbeit, "0"},
    {TemplateColumn::DokV_Aktenbereich, "2"},
    {TemplateColumn::DokV_Druckbar, "-1"},
    {TemplateColumn::DokV_PropShowOnStart, "-1"},
    {TemplateColumn::DokV_DocProperties, "-1"},
    {TemplateColumn::DokV_DocPrntOpt, "0"},
    {TemplateColumn::DokV_DocPrntOptTabCs, "''"},
    {TemplateColumn::DokV_Properties, "-1"},
    {TemplateColumn::DokV_PrntOpt, "0"},
    {TemplateColumn::DokV_PrntOptTabCs, "''"},
    {TemplateColumn::DokV_PrntOptText, "''"},
    {TemplateColumn::DokV_PrntOptGenText, "''"},
    {TemplateColumn::DokV_Bilanzbericht, "0"},
    {TemplateColumn::DokV_PrntDlgInfo, "''"},
    {TemplateColumn::dlDvAktenversion, "1002"},
    {TemplateColumn::dcDvDatenserver, "'QEV.Applications.Steuern.Proxy.AktenProxy'"},
    {TemplateColumn::diAEDokumentstufe, "16"},
    {TemplateColumn::dlDvAuslagern, "1"},
    {TemplateColumn::diCreateNodeOnImport, "-1"},
    {TemplateColumn::dlDokVListeFunctions, "0"},
    {TemplateColumn::diInheritPropsJahresakte, "0"},
    {TemplateColumn::dbNoCboZustKanzlei, "-1"},
    {TemplateColumn::flParentRegDauerakte, "NULL"},
    {TemplateColumn::diDokTyp, "2"},
    {TemplateColumn::dbPosteingang, "-1"},
    {TemplateColumn::dbPostausgang, "-1"},
    {TemplateColumn::dbIntern, "0"},
    {TemplateColumn::dlFeatures, "128"},
    {TemplateColumn::dlAPIContainer, "0"},
    {TemplateColumn::dlNotifyOnAction, "NULL"},
};

// Access areas of the gift and inheritance tax templates: 2^24 to 2^27.
constexpr std::array<std::string_view, 4> kFixedAccessAreas = {"16777216", "33554432", "67108864",
                                                               "134217728"};

// KFX-Steuern takes the access areas of the older KFX template and of register 100.
constexpr std::array<std::string_view, 2> kCopiedAccessAreaQueries = {
    "SELECT fiIA FROM tIADokvorlagen WHERE fiDokV IN (SELECT DokV_Id FROM Dokumentvorlagen "
    "WHERE DokV_Original <> 0 AND App_Id = 1000013 AND DokV_Key = 199)",
    "SELECT fiIA FROM tIARegister WHERE fiReg = 100",
};

enum class AccessAreas { Fixed, Copied };

}  // namespace

namespace system_area {

// One tax template: what its row and its steps differ in.
struct TaxTemplate {
  const char* task;
  std::int32_t key;
  std::int32_t templateRegister;       // Reg_Id and the register whose parent is looked up
  std::int32_t registerOfInstallation2;  // replaces it when InstallationType is 2 (0: never)
  std::int32_t propertyRegister;       // first argument of GetDefaultPropString
  std::array<TemplateValue, 5> own;    // the row's values that differ per template
  AccessAreas accessAreas;
  bool passesOver50006;
};

}  // namespace system_area

namespace {

using system_area::TaxTemplate;

const TaxTemplate kSchenkungsteuer{
    "mINSERTDokumentvorlage_SchenkungsteuerB1",
    14,
    113,
    2006,
    2006,
    {{{TemplateColumn::DokV_Titel, "'Schenkungsteuer'"},
      {TemplateColumn::DokV_Einmalig, "0"},
      {TemplateColumn::DokV_DocPropTabCaptions, "'Steuern'"},
      {TemplateColumn::DokV_PropTabCaptions, "'Steuern'"},
      {TemplateColumn::DokV_PrntCaps, "0"}}},
    AccessAreas::Fixed,
    false,
};

const TaxTemplate kKFXSteuern{
    "mINSERTDokumentvorlage_KFXSteuernB1",
    15,
    1200,
    0,
    1200,
    {{{TemplateColumn::DokV_Titel, "'KFX-Steuern'"},
      {TemplateColumn::DokV_Einmalig, "-1"},
      {TemplateColumn::DokV_DocPropTabCaptions, "''"},
      {TemplateColumn::DokV_PropTabCaptions, "''"},
      {TemplateColumn::DokV_PrntCaps, "NULL"}}},
    AccessAreas::Copied,
    true,
};

const TaxTemplate kErbschaftsteuer{
    "mINSERTDokumentvorlage_ErbschaftsteuerB1",
    16,
    113,
    2005,
    2005,
    {{{TemplateColumn::DokV_Titel, "'Erbschaftsteuer'"},
      {TemplateColumn::DokV_Einmalig, "0"},
      {TemplateColumn::DokV_DocPropTabCaptions, "'Steuern'"},
      {TemplateColumn::DokV_PropTabCaptions, "'Steuern'"},
      {TemplateColumn::DokV_PrntCaps, "0"}}},
    AccessAreas::Fixed,
    true,
};

// --- build 3: rights functions of the open-items clearing run -------------------------

struct RightsFunction {
  std::int32_t id;
  const char* name;
  const char* parent;  // SQL text
};

constexpr RightsFunction kClearingRunFunctions[] = {
    {122, "OP Ausgleichlauf nach ", "NULL"},  // the trailing blank is part of the name
    {123, "OP Salden (OP-Nr)", "122"},
    {124, "Null Salden", "122"},
    {125, "gleichen Beträgen", "122"},
    {126, "Salden (Beleg 1)", "122"},
    {127, "Fahrgestellnummer", "122"},
    {128, "markierte", "122"},
    {129, "zurücksetzen", "122"},
};

// --- builds 22 and 23 ------------------------------------------------------------------

// The numeric value of a list element as Basic's Val reads it: leading digits,
// blanks ignored; an element without a leading number counts as 0.
bool listHolds(std::string_view list, char separator, std::int32_t number) {
  if (list.empty()) return false;  // an empty text has no elements
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = list.find(separator, begin);
    const std::string_view element =
        list.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (automation::leadingDigitsValue(element, true) == number) return true;
    if (end == std::string_view::npos) return false;
    begin = end + 1;
  }
}

constexpr const char* kMessageTypeProperty = "Nachrichtenart";
constexpr std::int32_t kPortalMessageType = 34;
constexpr std::int32_t kReminderMessageType = 23;
constexpr const char* kReminderMarker = "'DBU_2602_26_ReminderConfig'";

// A shown value of the GUID log: NULL shows as an empty text.
std::string shown(const Variant& value) { return value.isNull() ? std::string() : value.toString(); }

}  // namespace

namespace system_area {

// Where a property-string task reads its rows and where it writes them back.
struct PropertyStringSource {
  const char* task;
  const char* table;
  const char* textColumn;
  const char* keyColumn;
  const char* query;  // key in column 0, property string in column 1
};

// A task that announces a table and runs fixed statements on it.
struct TextChange {
  const char* task;
  const char* table;
  std::array<const char*, 2> statements;  // the second may be null
};

}  // namespace system_area

namespace {

using system_area::PropertyStringSource;
using system_area::TextChange;

// The message template of application 163 (key 1) and what is made from it.
// The runs of blanks after FROM and WHERE belong to the queries.
const PropertyStringSource kMessageTemplateStrings[] = {
    {"mChangeDataDokumentvorlagenB22", "Dokumentvorlagen", "DokV_PropString", "DokV_Id",
     "SELECT DokV_Id, DokV_PropString FROM Dokumentvorlagen WHERE App_Id = 163 AND DokV_Key = 1 "
     "and DokV_Original <> 0"},
    {"mChangeDataDokumentInfoB22", "DokumentInfo", "DI_DocInfo", "DI_Id",
     "SELECT DI_Id, DI_DocInfo "
     "FROM   DokumentInfo INNER JOIN Dokumentvorlagen ON DokumentInfo.DokV_ID = "
     "Dokumentvorlagen.DokV_Id "
     "WHERE  Dokumentvorlagen.App_ID = 163 AND Dokumentvorlagen.DokV_Key = 1"},
    {"mChangeDataAktenstrukturB22", "Aktenstruktur", "dmProperties", "AS_Id",
     "SELECT AS_Id, dmProperties "
     "FROM   Aktenstruktur INNER JOIN Dokumentvorlagen ON Aktenstruktur.DokV_ID = "
     "Dokumentvorlagen.DokV_Id "
     "WHERE  Aktenstruktur.DI_Id IS NULL AND Dokumentvorlagen.App_ID = 163 AND "
     "Dokumentvorlagen.DokV_Key = 1"},
    {"mChangeDataAktenvorlagenStrukturB22", "Aktenvorlagen_Struktur", "dmProperties", "AVS_Id",
     "SELECT AVS_Id, dmProperties "
     "FROM   Aktenvorlagen_Struktur INNER JOIN Dokumentvorlagen ON "
     "Aktenvorlagen_Struktur.DokV_ID = Dokumentvorlagen.DokV_Id "
     "WHERE  Dokumentvorlagen.App_ID = 163 AND Dokumentvorlagen.DokV_Key = 1"},
};

const TextChange kPortalCategory{
    "mChangeDataPortalMsgCategoriesB22",
    "PortalMsgCategories",
    {"UPDATE PortalMsgCategories SET MsgCategoryValue = 'Banking - Aktion erforderlich' WHERE "
     "MsgCategoryValue = 'Banking Aktion erforderlich'",
     nullptr}};

// The portal product "VALMERO Rapido" is now "VALMERO Direkt".
const TextChange kPortalProductTexts[] = {
    {"mChangeDatatBRFunktionB23",
     "BRFunktion",
     {"UPDATE BRFunktion SET Rf_Name = 'VALMERO Direkt Service Login' WHERE Rf_ID = 96", nullptr}},
    {"mChangeDatattEMVAuftragswesenB23",
     "tEMVAuftragswesen",
     {"UPDATE tEMVAuftragswesen SET AUF_VersandwegRG = REPLACE(AUF_VersandwegRG, 'VALMERO Rapido', "
      "'VALMERO Direkt')",
      "UPDATE tEMVAuftragswesen SET AUF_FactoringVersandweg = REPLACE(AUF_FactoringVersandweg, "
      "'VALMERO Rapido', 'VALMERO Direkt')"}},
    {"mChangeDataDokumentvorlagenB23",
     "Dokumentvorlagen",
     {"UPDATE Dokumentvorlagen SET DokV_Titel = 'VALMERO Direkt Ausgabeliste' WHERE App_Id = 33 AND "
      "DokV_Key IN (11, 12) AND DokV_Original <> 0",
      nullptr}},
    {"mChangeDataAktenstrukturB23",
     "Aktenstruktur",
     {"UPDATE Aktenstruktur SET AS_Text = 'VALMERO Direkt Ausgabeliste' WHERE AS_Text = 'VALMERO "
      "Rapido Ausgabeliste'",
      nullptr}},
    {"mChangeDataAktenvorlagenStrukturB23",
     "Aktenvorlagen_Struktur",
     {"UPDATE Aktenvorlagen_Struktur SET AVS_Text = 'VALMERO Direkt Ausgabeliste' WHERE AVS_Text = "
      "'VALMERO Rapido Ausgabeliste'",
      nullptr}},
};

// Employees whose GUID another person shares; persons with a portal account keep theirs.
constexpr const char* kSharedEmployeeGuidsQuery =
    "SELECT p.Ps_Id, p.dcGuidSDN, p.Ps_Nr, p.Ps_Kurzname "
    "FROM   Person_v4 p INNER JOIN Personalie pl ON pl.Ps_Id = p.Ps_Id INNER JOIN "
    "Mitarbeiter_Zeit_v4 mz ON mz.Pl_Id = pl.Pl_Id "
    "WHERE  p.dcGuidSDN IN ( "
    "           SELECT dcGuidSDN "
    "           FROM   Person_v4 "
    "           GROUP  BY dcGuidSDN "
    "           HAVING COUNT(*) > 1 "
    "       ) "
    "AND    p.Ps_Id NOT IN ( "
    "           SELECT Ps_Id FROM Person_Portal "
    "       ) "
    "AND    p.Ps_Id IN ( "
    "           SELECT Ps_Id FROM Personalie "
    "               INNER JOIN Mitarbeiter_Zeit_v4 ON Mitarbeiter_Zeit_v4.Pl_Id = Personalie.Pl_Id AND "
    "                                                 Personalie.Ps_Id = p.Ps_Id) "
    "ORDER  BY p.dcGuidSDN, p.Ps_Id";

}  // namespace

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

void CDBUpdate_System::raiseWithDiagnostic(std::string_view procName, const std::string& diagnostic,
                                           std::string_view statement) const {
  try {
    ComError e = ComError::fromCurrentException();
    e.setDescription(e.description() + diagnostic);
    throw e;
  } catch (...) {
    mRaiseError(procName, statement);
  }
}

// --- build 1 ------------------------------------------------------------------------

void CDBUpdate_System::mChangeDatatAutoAufgabenArtB1() {
  std::string sql;
  try {
    if (installationType() == 1) return;
    announce("tAutoAufgabenArt");
    sql = "SELECT * FROM tAutoAufgabenArt WHERE AutoAufgabenArt = " + text(kKindClientImport);
    if (db().Exists(sql)) return;
    sql = std::string("INSERT INTO tAutoAufgabenArt (AutoAufgabenArt, Bezeichnung, ProcessExe, ShowInUi) ") +
          "VALUES (" + text(kKindClientImport) +
          ", 'Mandantenimport', 'Dossio.ServerProcesses.Separate.MandantenImport.exe', 1)";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mChangeDatatAutoAufgabenArtB1", sql);
  }
}

void CDBUpdate_System::mChangeDatatAutoAufgabeB1() {
  std::string sql;
  try {
    if (installationType() == 1) return;
    announce("tAutoAufgabe");
    sql = "SELECT aaa.idAutoAufgabenArt FROM tAutoAufgabenArt aaa WHERE aaa.AutoAufgabenArt = " +
          text(kKindClientImport);
    // No row is no kind: the warning below.
    const Variant kind = db().GetValue(sql);
    const std::int32_t idArt = kind.isEmpty() ? 0 : integerKey(kind);
    if (idArt == 0) {
      mWriteLogFile("CDBUpdate_System.mChangeDatatAutoAufgabeB1",
                    "Die Automatische Serveraufgabenart 7 wurde nicht gefunden.", "--> WARNUNG");
      return;
    }
    sql = "SELECT idAutoAufgabe, ZeitfensterVon, ISNULL(Ps_Id_Mitarbeiter_LetzteAenderung, 0) "
          "FROM tAutoAufgabe WHERE flArt = " +
          text(idArt);
    if (!db().GetRows(sql).isEmpty()) return;

    sql = "INSERT INTO tAutoAufgabe(flArt, "
          "LetzteAenderung, "
          "AusfuehrungAb, "
          "ZeitfensterVon, "
          "ZeitfensterBis, "
          "Rhythmus, "
          "RhythmusCount, "
          "ProcessParams) "
          "VALUES (@idArt, "
          "@geaendert, "
          "@ausfuehrungAb, "
          "@zeitfensterVon, "
          "@zeitfensterBis, "
          "@rhythmus, "
          "@rhythmusCount, "
          "'')";
    using automation::replaceAll;
    sql = replaceAll(sql, "@idArt", text(idArt));
    sql = replaceAll(sql, "@geaendert", db().SQLDate(currentDateTime(), 0));
    sql = replaceAll(sql, "@ausfuehrungAb", db().SQLDate(sqlDateArgument({2100, 1, 1, 6, 0, 0}), 0));
    sql = replaceAll(sql, "@zeitfensterVon", db().SQLDate(sqlDateArgument({2025, 1, 1, 6, 0, 0}), 0));
    sql = replaceAll(sql, "@zeitfensterBis", db().SQLDate(sqlDateArgument({2025, 1, 1, 18, 0, 0}), 0));
    // The longer marker first: "@rhythmus" is a prefix of it.
    sql = replaceAll(sql, "@rhythmusCount", "4");
    sql = replaceAll(sql, "@rhythmus", "3");
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mChangeDatatAutoAufgabeB1", sql);
  }
}

void CDBUpdate_System::mINSERTDokumentvorlage_SchenkungsteuerB1() { insertTaxTemplate(kSchenkungsteuer); }

void CDBUpdate_System::mINSERTDokumentvorlage_KFXSteuernB1() { insertTaxTemplate(kKFXSteuern); }

void CDBUpdate_System::mINSERTDokumentvorlage_ErbschaftsteuerB1() { insertTaxTemplate(kErbschaftsteuer); }

void CDBUpdate_System::insertTaxTemplate(const TaxTemplate& tax) {
  std::string sql;  // the last statement built, for the error description
  // Where the template passes 50006 over, such an error abandons only the step that raised it.
  auto step = [&tax](auto&& body) {
    try {
      body();
    } catch (const ComError& e) {
      if (!tax.passesOver50006 || e.number() != kPassedOverByTemplates) throw;
    }
  };
  try {
    announce("Dokumentvorlagen");
    sql = templateExistsQuery(kTaxApplication, tax.key);
    // Not passed over: a check that failed cannot tell whether the template
    // exists, and a second one written would be there for good.
    if (db().Exists(sql)) return;

    std::int32_t templateRegister = tax.templateRegister;
    if (tax.registerOfInstallation2 != 0 && installationType() == 2)
      templateRegister = tax.registerOfInstallation2;
    std::string parent = "NULL";
    step([&] { parent = parentRegisterText(publics().GetRegisterId(templateRegister, 2)); });

    const Variant properties =
        defaultPropertyTable({Variant(2), Variant(0), Variant::boolean(true), Variant(1), Variant(1),
                              Variant::boolean(true), Variant(4), Variant(1)});
    // Not passed over: without its id the row and its links would land on a wrong template.
    const std::int32_t id = db().GetMaxId("Dokumentvorlagen", "DokV_Id") + 1;

    bool rowWritten = false;
    step([&] {
      TemplateRow row(kTaxTemplateShared);
      row.set(tax.own)
          .set(TemplateColumn::DokV_Id, text(id))
          .set(TemplateColumn::Reg_Id, text(templateRegister))
          .set(TemplateColumn::DokV_Key, text(tax.key))
          .set(TemplateColumn::DokV_PropString,
               publics().GetDefaultPropString(tax.propertyRegister, properties))
          .set(TemplateColumn::flParentRegJahresakte, parent);
      publics().InsertRecord("Dokumentvorlagen", row.fields());
      rowWritten = true;
    });
    // A tree entry or link of a row that was not written would point at
    // whatever template holds the id, or at none.
    if (!rowWritten) return;

    step([&] {
      sql = registerTreeExistsQuery(kTaxApplication, tax.key);
      if (db().Exists(sql)) return;
      const std::int32_t treeId = db().GetMaxId("tDokVRegTreeDefault", "idDokVRegTreeDefault") + 1;
      publics().InsertRecord("tDokVRegTreeDefault",
                             registerTreeFields(treeId, kTaxApplication, tax.key, parent));
    });

    auto link = [&](std::string_view accessArea) {
      step([&] {
        sql = accessLinkStatement(accessArea, id);
        db().Execute(sql);
      });
    };
    if (tax.accessAreas == AccessAreas::Fixed) {
      for (std::string_view area : kFixedAccessAreas) link(area);
    } else {
      for (std::string_view query : kCopiedAccessAreaQueries) {
        Variant rows;
        step([&] {
          sql = query;
          rows = db().GetRows(sql);
        });
        forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
          link(text(integerKey(a.at(0, j))));
        });
      }
    }

    for (std::int32_t fileType : {1, 2}) {
      step([&] {
        sql = "INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (" + text(fileType) + ", " +
              text(id) + ")";
        db().Execute(sql);
      });
    }
  } catch (...) {
    mRaiseError(tax.task, sql);
  }
}

bool CDBUpdate_System::validityProbe(std::string& sql, std::int32_t application, std::int32_t key) {
  sql = "SELECT idDokVGueltigkeit FROM tDokVGueltigkeit WHERE flIDApp = " + text(application) +
        " AND dlDokVKey = " + text(key) + " AND dlYearReplaced = 0";
  return !db().GetValue(sql).isEmpty();
}

void CDBUpdate_System::deleteValidity(std::string& sql, std::int32_t application,
                                      std::initializer_list<std::int32_t> keys) {
  sql = "DELETE FROM tDokVGueltigkeit WHERE idDokVGueltigkeit IN (SELECT idDokVGueltigkeit FROM "
        "tDokVGueltigkeit WHERE flIDApp = " +
        text(application) +
        (keys.size() == 1 ? " AND dlDokVKey = " + joined(keys) + ")"
                          : " AND dlDokVKey IN (" + joined(keys) + "))");
  db().Execute(sql);
}

void CDBUpdate_System::persistValidity(std::int32_t application, std::int32_t firstYear,
                                       std::int32_t lastYear, std::int32_t yearReplaced,
                                       std::initializer_list<std::int32_t> keys,
                                       std::initializer_list<std::int32_t> successorKeys,
                                       std::int32_t successorApplication) {
  publics().PersistTemplateValidity(application, firstYear, lastYear, yearReplaced, 1,
                                    longArray(keys), longArray(successorKeys),
                                    successorApplication, 0, 0);
}

void CDBUpdate_System::mChangeDatatDokVGueltigkeitSchenkungsteuerB1() {
  std::string sql;
  try {
    persistValidity(kTaxApplication, 2016, 0, 0, {14}, {0}, 0);
    // Written in every run, as the inheritance-tax task does: a run that
    // failed between the delete and the write leaves nothing for the probe to
    // find, and the rows would never come back.
    if (validityProbe(sql, 1000013, 31)) deleteValidity(sql, 1000013, {31, 32, 33, 59});
    persistValidity(1000013, 2008, 2020, 2021, {31, 32, 33, 59}, {14}, kTaxApplication);
    if (validityProbe(sql, 113, 113001)) deleteValidity(sql, 113, {113001});
    persistValidity(113, 2010, 2020, 2021, {113001}, {14}, kTaxApplication);
  } catch (...) {
    mRaiseError("mChangeDatatDokVGueltigkeitSchenkungsteuerB1", sql);
  }
}

void CDBUpdate_System::mChangeDatatDokVGueltigkeitKFXSteuernB1() {
  try {
    persistValidity(kTaxApplication, 2020, 0, 0, {15}, {0}, 0);
  } catch (...) {
    mRaiseError("mChangeDatatDokVGueltigkeitKFXSteuernB1");
  }
}

void CDBUpdate_System::mChangeDatatDokVGueltigkeitErbB1() {
  struct Rename {
    std::int32_t key;
    const char* title;
  };
  constexpr Rename kOlderTemplates[] = {
      {28, "ErbSt Mantelbogen (bis RL 30.06.2016)"},
      {58, "ErbSt Auswertungen (bis RL 30.06.2016)"},
      {29, "ErbSt Berechnung (bis RL 30.06.2016)"},
      {30, "ErbSt Jobkette (bis RL 30.06.2016)"},
  };
  std::string sql;
  try {
    persistValidity(kTaxApplication, 2016, 0, 0, {16}, {0}, 0);
    for (const Rename& r : kOlderTemplates) {
      sql = std::string("UPDATE Dokumentvorlagen SET DokV_Titel = '") + r.title +
            "' WHERE App_Id = 1000013 AND DokV_Key = " + text(r.key) + " AND DokV_Original <> 0";
      db().Execute(sql);
    }
    if (validityProbe(sql, 1000013, 28)) deleteValidity(sql, 1000013, {28, 29, 30, 58});
    persistValidity(1000013, 2008, 2021, 2022, {28, 29, 30, 58}, {16}, kTaxApplication);
    sql = "UPDATE Dokumentvorlagen SET DokV_Titel = 'Erbschaftsteuer (bis RL 30.06.2016)' "
          "WHERE App_Id = 112 AND DokV_Key = 112001 AND DokV_Original <> 0";
    db().Execute(sql);
    if (validityProbe(sql, 112, 112001)) deleteValidity(sql, 112, {112001});
    persistValidity(112, 2008, 2021, 2022, {112001}, {16}, kTaxApplication);
  } catch (...) {
    mRaiseError("mChangeDatatDokVGueltigkeitErbB1", sql);
  }
}

// --- build 2 ------------------------------------------------------------------------

void CDBUpdate_System::mChangeDataDokumentvorlagenB02() {
  std::string sql;
  try {
    announce("Dokumentvorlagen");
    const std::int32_t parent = publics().GetRegisterId(112, 2);
    if (parent == 0) return;
    sql = "UPDATE Dokumentvorlagen SET flParentRegJahresakte = " + text(parent) +
          " WHERE App_Id = 118 AND DokV_Key = 118030";
    db().Execute(sql);
    sql = "UPDATE tDokVRegTreeDefault SET flParentRegJahresakte = " + text(parent) +
          " WHERE flIDApp = 118 AND dlDokVKey = 118030";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mChangeDataDokumentvorlagenB02", sql);
  }
}

// --- build 3 ------------------------------------------------------------------------

void CDBUpdate_System::mChangeDataBRFunktionOPAusLauf_Build03() {
  std::string sql;
  try {
    announce("BRFunktion");
    for (const RightsFunction& f : kClearingRunFunctions) {
      sql = "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = " + text(f.id);
      if (db().Exists(sql)) continue;  // an existing function keeps its name and flags
      publics().InsertRecord("BRFunktion", insertRecordFields({
                                               {"Rf_ID", text(f.id)},
                                               {"Rf_Name", sqlTextLiteral(f.name)},
                                               {"Rf_Neuanlage", "0"},
                                               {"Rf_Aenderung", "-1"},
                                               {"Rf_Loeschen", "0"},
                                               {"Rf_MandEinschr", "0"},
                                               {"Rf_HlpContextID", "0"},
                                               {"Rf_Helpfile", "NULL"},
                                               {"ParentBRFunktionId", f.parent},
                                           }));
    }
  } catch (...) {
    mRaiseError("mChangeDataBRFunktionOPAusLauf_Build03", sql);
  }
}

// --- build 22 -----------------------------------------------------------------------

void CDBUpdate_System::changeTexts(const TextChange& change) {
  std::string sql;
  try {
    announce(change.table);
    for (const char* statement : change.statements) {
      if (!statement) continue;
      sql = statement;
      db().Execute(sql);
    }
  } catch (...) {
    mRaiseError(change.task, sql);
  }
}

void CDBUpdate_System::mChangeDataPortalMsgCategoriesB22() { changeTexts(kPortalCategory); }

void CDBUpdate_System::updatePropertyStringsOf(const PropertyStringSource& source) {
  std::string sql;
  try {
    announce(source.table);
    sql = source.query;
    const Variant rows = db().GetRows(sql);
    if (!rows.isEmpty())
      mUpdatePropertystrings(rows, source.table, source.textColumn, source.keyColumn);
  } catch (...) {
    mRaiseError(source.task, sql);
  }
}

void CDBUpdate_System::mChangeDataDokumentvorlagenB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[0]);
}

void CDBUpdate_System::mChangeDataDokumentInfoB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[1]);
}

void CDBUpdate_System::mChangeDataAktenstrukturB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[2]);
}

void CDBUpdate_System::mChangeDataAktenvorlagenStrukturB22() {
  updatePropertyStringsOf(kMessageTemplateStrings[3]);
}

void CDBUpdate_System::mUpdatePropertystrings(const Variant& rows, const std::string& table,
                                              const std::string& textColumn,
                                              const std::string& keyColumn) {
  std::string diagnostic;  // kept until the property object exists
  std::string sql;
  try {
    if (rows.isEmpty()) return;
    diagnostic = globalHelper()->CheckComponent("srvPropBag.dll",
                                                "Set oPrC = New srvPropBag.PrCPropBagClass");
    auto oPrC = automation::createObjectAs<host::PrCPropBagClass>(host::progid::kPropBag);
    diagnostic.clear();
    forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
      // A NULL string holds no list to add to; writing it back would corrupt it.
      if (a.at(1, j).isNull()) return;
      std::string propString = a.at(1, j).toString();
      oPrC->AddProp(kMessageTypeProperty, "", 8, Variant(""));
      oPrC->TransferPropString(true, propString);
      // A Null list holds no message type, like a missing one; converting it
      // would stop every later run at this row.
      const Variant listValue = oPrC->GetProp(kMessageTypeProperty);
      std::string list = listValue.isNull() ? std::string() : listValue.toString();
      if (!list.empty() && !listHolds(list, ',', kPortalMessageType)) {
        list += "," + text(kPortalMessageType);
        oPrC->SetProp(kMessageTypeProperty, Variant(list));
        oPrC->TransferPropString(false, propString);
        sql = "UPDATE " + table + " SET " + textColumn + " = " + sqlTextLiteral(propString) +
              " WHERE " + keyColumn + " = " + text(integerKey(a.at(0, j)));
        db().Execute(sql);
      }
      oPrC->ClearProps();
    });
  } catch (...) {
    raiseWithDiagnostic("mUpdatePropertystrings", diagnostic, sql);
  }
}

void CDBUpdate_System::mChangeDatatUserSettingsB22() {
  std::string sql;
  try {
    announce("tUserSettings");
    sql = std::string("SELECT Ein_ID FROM Einstellungen WHERE Ein_Schluessel = ") + kReminderMarker;
    if (db().Exists(sql)) return;  // ran before
    sql = "SELECT IDUserSettings, dmValue FROM tUserSettings WHERE dcSubKey = "
          "'QEV.Common.KOrg.ReminderWindow.ReminderWindowConfi'";
    const Variant rows = db().GetRows(sql);
    forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
      // A NULL configuration is left alone rather than turned into "|23|".
      if (a.at(1, j).isNull()) return;
      std::string value = a.at(1, j).toString();
      if (mbReminderConfigContainsMsgtype(value, kReminderMessageType)) return;
      if (!value.ends_with("|")) value += "|";
      value += text(kReminderMessageType) + "|";
      // The configuration comes from the database: its apostrophes are doubled.
      sql = "UPDATE tUserSettings SET dmValue = " + sqlTextLiteral(value) +
            " WHERE IDUserSettings = " + text(integerKey(a.at(0, j)));
      db().Execute(sql);
    });
    mInsertIntoEinstellungen(kReminderMarker);
  } catch (...) {
    mRaiseError("mChangeDatatUserSettingsB22", sql);
  }
}

bool CDBUpdate_System::mbReminderConfigContainsMsgtype(const std::string& config,
                                                       std::int32_t msgType) {
  try {
    return listHolds(config, '|', msgType);
  } catch (...) {
    mRaiseError("mbReminderConfigContainsMsgtype");
  }
}

void CDBUpdate_System::mInsertIntoEinstellungen(const std::string& keyLiteral) {
  std::string sql;
  try {
    const std::int32_t id = db().GetMaxId("Einstellungen", "Ein_Id") + 1;
    sql = std::string("INSERT Einstellungen (Ein_Id, Ein_Long, Ein_Double, Ein_Datum, Ein_Schluessel, "
                      "Ein_String) ") +
          "VALUES(" + text(id) + ", 0, 0, " + db().SQLDate(currentDateTime(), 0) + ", " +
          keyLiteral + ", '')";
    db().Execute(sql);
    db().UpdateStatistics("Einstellungen");
  } catch (...) {
    mRaiseError("mInsertIntoEinstellungen", sql);
  }
}

// --- build 23 -----------------------------------------------------------------------

void CDBUpdate_System::mChangeDataPerson_v4B23() {
  std::string diagnostic;  // kept until the tools object exists
  std::string sql;
  try {
    diagnostic = globalHelper()->CheckComponent("srvKern.dll",
                                                "Set oKern = New srvKern.KernToolsClass");
    auto oKern = automation::createObjectAs<host::KernToolsClass>(host::progid::kKernTools);
    diagnostic.clear();
    announce("Person_v4");
    sql = kSharedEmployeeGuidsQuery;
    const Variant rows = db().GetRows(sql);
    if (rows.isEmpty()) {
      mWriteLogFile("CDBUpdate_System", "Keine doppelten Mitarbeiter-GUIDs gefunden",
                    "--> INFORMATION");
      return;
    }
    forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
      const std::string id = text(integerKey(a.at(0, j)));
      const std::string guid = oKern->NewGuid();
      // Logged before the change, so that every change made is in the log.
      mWriteLogFile("CDBUpdate_System",
                    "Ändere GUID für Mitarbeiter: " + shown(a.at(3, j)) + " (Nr=" +
                        shown(a.at(2, j)) + ", ID=" + id + ") --- Alte GUID: " +
                        shown(a.at(1, j)) + ", neue GUID: " + guid,
                    "--> INFORMATION");
      sql = "UPDATE Person_v4 SET dcGuidSDN = '" + guid + "' WHERE Ps_Id = " + id;
      db().Execute(sql);
    });
  } catch (...) {
    raiseWithDiagnostic("mChangeDataPerson_v4B23", diagnostic, sql);
  }
}

void CDBUpdate_System::mChangeDatatBRFunktionB23() { changeTexts(kPortalProductTexts[0]); }

void CDBUpdate_System::mChangeDatattEMVAuftragswesenB23() { changeTexts(kPortalProductTexts[1]); }

void CDBUpdate_System::mChangeDataDokumentvorlagenB23() { changeTexts(kPortalProductTexts[2]); }

void CDBUpdate_System::mChangeDataAktenstrukturB23() { changeTexts(kPortalProductTexts[3]); }

void CDBUpdate_System::mChangeDataAktenvorlagenStrukturB23() { changeTexts(kPortalProductTexts[4]); }

}  // namespace dbu
