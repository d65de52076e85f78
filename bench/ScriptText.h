// Large scripts for the benchmarks, CR LF line ends: one in the style of the
// embedded migration scripts (Windows-1252 bytes), one of long data lines
// (UTF-8).
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// One batch of about twenty lines: line and block comments, tab indentation,
// an empty line, a checked CREATE line, and a GO line after each half.
inline void appendBatch(std::string& out, std::size_t n) {
  const std::string id = std::to_string(n);
  out += "-- Schritt " + id + ": Einstellungen erg\xE4nzen\r\n";
  out += "IF NOT EXISTS (SELECT 1 FROM dbo.Einstellungen WHERE Name = 'Key" + id + "')\r\n";
  out += "BEGIN\r\n";
  out += "\tINSERT INTO dbo.Einstellungen (Id, Name, Wert, Bereich)\r\n";
  out += "\tVALUES (" + id + ", 'Key" + id + "', 'W\xE4rme /* kein Kommentar */', 'SYSTEM')\r\n";
  out += "END\r\n";
  out += "/* Die folgende \xC4nderung betrifft alle Mandanten\r\n";
  out += "   und wird nur einmal ausgef\xFChrt. */\r\n";
  out += "UPDATE dbo.Mandanten SET Status = 2, Geaendert = GETDATE()\r\n";
  out += "  WHERE Status = 1 AND MandantId > " + id + " -- nur aktive\r\n";
  out += "\r\n";
  out += "IF dbo.ColumnExists('Dokumentvorlagen', 'Kategorie') = 0\r\n";
  out += "\tALTER TABLE dbo.Dokumentvorlagen ADD Kategorie INT NULL\r\n";
  out += "GO\r\n";
  out += "CREATE PROCEDURE [dbo].[SYSp_Pflege" + id + "]\r\n";
  out += "\t@Id INT\r\n";
  out += "AS\r\n";
  out += "BEGIN\r\n";
  out += "\tSET NOCOUNT ON;\r\n";
  out += "\tSELECT Id, Name, Wert FROM dbo.Einstellungen WHERE Id >= @Id ORDER BY Name;\r\n";
  out += "END\r\n";
  out += "GO\r\n";
}

// At least `bytes` long, whole batches.
inline std::string scriptOfSize(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 4096);
  for (std::size_t n = 1; text.size() < bytes; ++n) appendBatch(text, n);
  return text;
}

// A batch of data lines as exported scripts carry them, in UTF-8: eighteen
// statement lines of about 150 bytes, most with an umlaut or two, and a GO
// line; with `tabs` each statement line starts with one.
inline void appendDataBatch(std::string& out, std::size_t n, bool tabs) {
  static const char* const kNames[] = {"M\xC3\xBCller GmbH", "B\xC3\xA4" "ckerei Sommer", "Weber & Partner",
                                       "Gr\xC3\xBC" "ber KG", "Schr\xC3\xB6" "der Bau", "Hofmann AG"};
  static const char* const kStreets[] = {"Hauptstra\xC3\x9F" "e", "Am M\xC3\xBChlbach", "Lindenweg",
                                         "K\xC3\xB6nigsallee", "Marktplatz"};
  static const char* const kNotes[] = {"R\xC3\xBC" "ckruf erw\xC3\xBCnscht", "Zahlung gepr\xC3\xBC" "ft",
                                       "keine Angabe", "\xC3\x84nderung folgt", "Mahnstufe 1"};
  for (std::size_t i = 0; i < 18; ++i) {
    const std::size_t k = n * 18 + i;
    if (tabs) out += '\t';
    out += "INSERT INTO dbo.Adressen (AdressId, Name, Strasse, Hausnummer, Ort, Bemerkung) VALUES (";
    out += std::to_string(k) + ", N'" + kNames[k % 6] + "', N'" + kStreets[k % 5] + "', " + std::to_string(k % 97);
    out += ", N'Ort " + std::to_string(k % 1000) + "', N'" + kNotes[k % 5] + "')\r\n";
  }
  out += "GO\r\n";
}

// At least `bytes` long, whole data batches, UTF-8.
inline std::string dataScriptOfSize(std::size_t bytes, bool tabs) {
  std::string text;
  text.reserve(bytes + 4096);
  for (std::size_t n = 1; text.size() < bytes; ++n) appendDataBatch(text, n, tabs);
  return text;
}

}  // namespace bench
