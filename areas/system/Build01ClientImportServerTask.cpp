// Build 1: the automatic server task that imports clients (kind 7), and its
// schedule. Installation type 1 has no server tasks.
#include "areas/frame/CurrentTime.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "areas/system/CDBUpdate_System.h"
#include "automation/Text.h"

namespace dbu {

using automation::Variant;

namespace {

constexpr std::int32_t kKindClientImport = 7;

Variant sqlDateArgument(const automation::DateParts& parts) {
  return Variant::date(automation::makeOleDate(parts));
}

}  // namespace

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

}  // namespace dbu
