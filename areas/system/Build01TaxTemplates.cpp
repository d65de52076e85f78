// Build 1: the tax document templates (gift tax, KFX taxes, inheritance tax)
// of application 1000015, each followed by its validity and that of the
// templates it replaces.
#include "areas/system/CDBUpdate_System.h"

#include <array>
#include <string_view>

#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "areas/frame/TransactionBatch.h"
#include "automation/ComError.h"
#include "host/SessionErrors.h"

namespace dbu {

using automation::ComError;
using automation::Variant;
using automation::VariantArray;

namespace {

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

}  // namespace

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
    const std::int32_t id = nextId(db().GetMaxId("Dokumentvorlagen", "DokV_Id"));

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
      const std::int32_t treeId = nextId(db().GetMaxId("tDokVRegTreeDefault", "idDokVRegTreeDefault"));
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
          // A bit-flag value, not a key: it enters as a whole number of its
          // column's 64 bits.
          std::string area;
          statementWithKey(
              sql, a.at(0, j),
              [&](const std::string& value) {
                area = value;
                return accessLinkStatement(value, id);
              },
              wholeNumber64Text);
          link(area);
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

// --- the validities --------------------------------------------------------------

namespace {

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

std::string deleteValidityStatement(std::int32_t application,
                                    std::initializer_list<std::int32_t> keys) {
  return "DELETE FROM tDokVGueltigkeit WHERE idDokVGueltigkeit IN (SELECT idDokVGueltigkeit FROM "
         "tDokVGueltigkeit WHERE flIDApp = " +
         text(application) +
         (keys.size() == 1 ? " AND dlDokVKey = " + joined(keys) + ")"
                           : " AND dlDokVKey IN (" + joined(keys) + "))");
}

}  // namespace

bool CDBUpdate_System::validityProbe(std::string& sql, std::int32_t application, std::int32_t key) {
  sql = "SELECT idDokVGueltigkeit FROM tDokVGueltigkeit WHERE flIDApp = " + text(application) +
        " AND dlDokVKey = " + text(key) + " AND dlYearReplaced = 0";
  return !db().GetValue(sql).isEmpty();
}

void CDBUpdate_System::persistValidity(host::DBUPublics& helper, std::int32_t application,
                                       std::int32_t firstYear, std::int32_t lastYear,
                                       std::int32_t yearReplaced,
                                       std::initializer_list<std::int32_t> keys,
                                       std::initializer_list<std::int32_t> successorKeys,
                                       std::int32_t successorApplication) {
  helper.PersistTemplateValidity(application, firstYear, lastYear, yearReplaced, 1, longArray(keys),
                                 longArray(successorKeys), successorApplication, 0, 0);
}

void CDBUpdate_System::replaceValidity(std::string& sql, std::int32_t application,
                                       std::initializer_list<std::int32_t> keys,
                                       std::int32_t firstYear, std::int32_t lastYear,
                                       std::int32_t yearReplaced,
                                       std::initializer_list<std::int32_t> successorKeys) {
  // Sent apart, a delete that ran before a failed write would leave nothing
  // for the next run's probe to find, and the rows would never come back.
  TransactionBatch batch(session(), [this](std::int32_t eEvent, const Variant& vParam) {
    evSetStatusbar.raise(eEvent, vParam);
  });
  sql = deleteValidityStatement(application, keys);
  batch.add(sql);
  persistValidity(batch.publics(), application, firstYear, lastYear, yearReplaced, keys,
                  successorKeys, kTaxApplication);
  sql = batch.text();
  batch.execute();
}

void CDBUpdate_System::mChangeDatatDokVGueltigkeitSchenkungsteuerB1() {
  std::string sql;
  try {
    persistValidity(publics(), kTaxApplication, 2016, 0, 0, {14}, {0}, 0);
    if (validityProbe(sql, 1000013, 31))
      replaceValidity(sql, 1000013, {31, 32, 33, 59}, 2008, 2020, 2021, {14});
    if (validityProbe(sql, 113, 113001))
      replaceValidity(sql, 113, {113001}, 2010, 2020, 2021, {14});
  } catch (...) {
    mRaiseError("mChangeDatatDokVGueltigkeitSchenkungsteuerB1", sql);
  }
}

void CDBUpdate_System::mChangeDatatDokVGueltigkeitKFXSteuernB1() {
  try {
    persistValidity(publics(), kTaxApplication, 2020, 0, 0, {15}, {0}, 0);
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
    persistValidity(publics(), kTaxApplication, 2016, 0, 0, {16}, {0}, 0);
    for (const Rename& r : kOlderTemplates) {
      sql = std::string("UPDATE Dokumentvorlagen SET DokV_Titel = '") + r.title +
            "' WHERE App_Id = 1000013 AND DokV_Key = " + text(r.key) + " AND DokV_Original <> 0";
      db().Execute(sql);
    }
    // Written whether or not there was anything to delete.
    if (validityProbe(sql, 1000013, 28))
      replaceValidity(sql, 1000013, {28, 29, 30, 58}, 2008, 2021, 2022, {16});
    else
      persistValidity(publics(), 1000013, 2008, 2021, 2022, {28, 29, 30, 58}, {16}, kTaxApplication);
    sql = "UPDATE Dokumentvorlagen SET DokV_Titel = 'Erbschaftsteuer (bis RL 30.06.2016)' "
          "WHERE App_Id = 112 AND DokV_Key = 112001 AND DokV_Original <> 0";
    db().Execute(sql);
    if (validityProbe(sql, 112, 112001))
      replaceValidity(sql, 112, {112001}, 2008, 2021, 2022, {16});
    else
      persistValidity(publics(), 112, 2008, 2021, 2022, {112001}, {16}, kTaxApplication);
  } catch (...) {
    mRaiseError("mChangeDatatDokVGueltigkeitErbB1", sql);
  }
}

}  // namespace dbu
