// Builds 23 and 24: the billing catalogue of the online-service packages:
// the package matter "VALMERO Direkt Paket", its fee-basis entries and
// activities (build 23; the rows are in Build23And24BillingCatalogueRows.h),
// then its billing kind, the online-banking entries and the product's new
// name (build 24).
#include "areas/korg/CDBUpdate_KOrg.h"

#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "areas/korg/Build23And24BillingCatalogueRows.h"
#include "automation/ComError.h"
#include "automation/Text.h"
#include "host/DBUStatusEvent.h"

namespace dbu {

using automation::ComError;
using automation::Variant;
using korg_area::CatalogueEntry;
using korg_area::kCatalogue;

namespace {

constexpr const char* kPackageMatter = "VALMERO Direkt Paket";

// The numbers the package matter may get: from 200, at most this many are
// tried, so that a database (or a dry run) whose numbers are all taken ends
// the build with an error instead of asking for ever.
constexpr std::int32_t kFirstMatterNumber = 200;
constexpr std::int32_t kMatterNumbersTried = 10000;

}  // namespace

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
      matter = nextId(db().GetMaxId("Angelegenheit_v4", "Ang_Id"));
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
    const std::int32_t id = nextId(db().GetMaxId("tGgwBasis", "idGgwBasis"));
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
      activity = nextId(db().GetMaxId("tTaetigkeit", "idTat"));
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
    const std::int32_t link = nextId(db().GetMaxId("tAngelegenheitTaetigkeit", "idAngTat"));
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
