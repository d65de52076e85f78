// A large script in the style of the embedded migration scripts, for the
// benchmarks: Windows-1252 bytes, CR LF line ends.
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

}  // namespace bench
