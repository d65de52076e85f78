// The update log's one line form, whatever a text holds.
#include "framework/outputs/UpdateLog.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using framework::UpdateLog;

TEST(UpdateLog, EveryLineIsTimeKindTextAndLineBreaksBecomeContinuationLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string lines;
  } cases[] = {
      {"one line", "Aktualisierung auf Build '26.02.1'", "T\tstatus\tAktualisierung auf Build '26.02.1'\n"},
      {"CR LF", "Fehler: x\r\nUPDATE t\r\nSET a = 1", "T\tstatus\tFehler: x\nT\tstatus\t  UPDATE t\nT\tstatus\t  SET a = 1\n"},
      {"LF and lone CR", "a\nb\rc", "T\tstatus\ta\nT\tstatus\t  b\nT\tstatus\t  c\n"},
      {"tabs and controls", "a\tb\x01" "c\x1b]52;x\xc2\x9b" "8m", "T\tstatus\ta b\\u0001c\\u001B]52;x\\u009B8m\n"},
      {"leading blanks of the first line", "   eingerückt\n  weiter", "T\tstatus\teingerückt\nT\tstatus\t    weiter\n"},
      {"empty lines inside stay, trailing ones go", "a\n\nb\r\n\r\n", "T\tstatus\ta\nT\tstatus\t  \nT\tstatus\t  b\n"},
      {"empty text", "", "T\tstatus\t\n"},
  };
  // The case name goes into the failure message, so a mismatch says which text broke.
  for (const auto& c : cases) EXPECT_EQ(UpdateLog::format("T", "status", c.text), c.lines) << c.name;
}

// An entry with "--> WARNUNG" is logged as kind warning, other entries as entry. An empty name
// drops the "name: " part. An error gives one line for its number, one per source line and the
// description with continuation lines.
TEST(UpdateLog, EntriesErrorsAndTheClosingLine) {
  std::ostringstream out;
  UpdateLog log(&out);
  log.entry("Datenbankupdate", "Datenbankupdate '26.02.1' abgeschlossen - 17 Aufgaben", "--> OK");
  log.entry("CDBUpdate_System.mChangeDatatAutoAufgabeB1", "Die Automatische Serveraufgabenart 7 wurde nicht gefunden.",
            "--> WARNUNG");
  log.entry("", "plain text", "");
  log.error(automation::ComError(50001, "mImportSQLScripts\r\nQEVyDBU2602.CDBUpdate.gDBU", "Fehler: x\r\nUPDATE t"));
  log.close("failed", 1, 17, 2);
  std::string text = out.str();
  // The times differ from run to run.
  std::string withoutTimes;
  std::istringstream in(text);
  // Cutting after the first tab drops the time and keeps kind and text.
  for (std::string line; std::getline(in, line);) withoutTimes += line.substr(line.find('\t') + 1) + "\n";
  EXPECT_EQ(withoutTimes,
            "entry\tDatenbankupdate: Datenbankupdate '26.02.1' abgeschlossen - 17 Aufgaben --> OK\n"
            "warning\tCDBUpdate_System.mChangeDatatAutoAufgabeB1: Die Automatische Serveraufgabenart 7 wurde nicht "
            "gefunden. --> WARNUNG\n"
            "entry\tplain text\n"
            "error\tFehler 50001\n"
            "error\tsource: mImportSQLScripts\n"
            "error\tsource: QEVyDBU2602.CDBUpdate.gDBU\n"
            "error\tdescription: Fehler: x\n"
            "error\t  UPDATE t\n"
            "end\tfailed: 1 build completed, 17 statements, 2 warnings, 0.0 s\n");
  // A log on a null stream takes a write and gives no output; the test only needs this write to
  // return.
  UpdateLog nowhere(nullptr);
  nowhere.write("status", "nothing happens");
}

}  // namespace
