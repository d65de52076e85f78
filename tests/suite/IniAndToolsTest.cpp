/*
 * Tests IniFile parsing and its byte-to-text decoding, and two KernTools methods: ReadIni and
 * NewGuid. IniFile is checked on text held in memory, while ReadIni reads real files that the
 * TempFolder fixture writes into a fresh folder and deletes afterwards. NewGuid is checked for its
 * shape through hasForm, for being different on each call, and for the records it leaves in the
 * CallLog handed to KernTools.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "suite/IniFile.h"
#include "suite/KernTools.h"

namespace {

namespace fs = std::filesystem;
using suite::IniFile;
using suite::KernTools;

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  // Two random numbers joined in the name make it unlikely that parallel runs collide.
  TempFolder() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("suite_tests_" + std::to_string(rd()) + "_" +
                                        std::to_string(rd()));
    fs::create_directories(dir_);
  }
  ~TempFolder() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Binary mode writes "\r\n" and bytes that are not UTF-8 exactly as given, so the decoder sees
  // the raw file.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// The sample mixes CRLF and LF lines, has comments starting with ';' and with '#', a key before
// any section, a repeated key, a line without '=', a section name with blanks inside its brackets,
// and the same section repeated in another case.
const char* const kDatenIni =
    "; Datenverzeichnis der Kanzlei\r\n"
    "# auch so ein Kommentar\r\n"
    "Vorspann = ohne Abschnitt\r\n"
    "[Relativ]\r\n"
    "  NGPath   =   NG\\Daten  \r\n"
    "Leer=\r\n"
    "Zitat = \"  mit Blanks  \"\r\n"
    "Gleich = a=b ; kein Kommentar\r\n"
    "ohne Gleichheitszeichen\r\n"
    "NGPATH = zweiter Wert\r\n"
    "[ Absolut ]\n"
    "Pfad=\\\\server\\daten\n"
    "[RELATIV]\n"
    "Spaeter=auch da\n";

// value() gives nullopt when the section or the key is missing. Sections and keys are matched
// ignoring case. Comment lines and lines without '=' never become keys. After the first '=', a ';'
// is part of the value and starts no comment.
TEST(IniFile, LooksUpSectionsAndKeys) {
  IniFile ini = IniFile::parse(kDatenIni);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"RELATIV", "NGPATH", "NG\\Daten"},      // case ignored, blanks trimmed, first one wins
      {"relativ", "ngpath", "NG\\Daten"},
      {"Relativ", "Leer", ""},
      {"Relativ", "Zitat", "  mit Blanks  "},  // quotes removed, inner blanks kept
      {"Relativ", "Gleich", "a=b ; kein Kommentar"},
      {"Relativ", "Spaeter", "auch da"},       // a repeated section adds its keys
      {"Absolut", "Pfad", "\\\\server\\daten"},
      {"", "Vorspann", "ohne Abschnitt"},
      {"Relativ", "Fehlt", std::nullopt},
      {"Fehlt", "NGPATH", std::nullopt},
      {"Relativ", "; Datenverzeichnis der Kanzlei", std::nullopt},
      {"Relativ", "ohne Gleichheitszeichen", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.value(c.section, c.key), c.value) << c.section << "/" << c.key;
}

// decode returns UTF-8 text. A byte-order mark chooses UTF-8 or UTF-16. Without a mark, valid
// UTF-8 is kept as it is and anything else is read as Windows-1252. The UTF-16 cases are built
// with an explicit length of 6, because their NUL bytes would otherwise end the literal early.
TEST(IniFile, DecodesByteOrderMarksUtf8AndWindows1252) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"M\xFCnchen \x80", "München €"},                    // Windows-1252
      {"M\xC3\xBCnchen \xE2\x82\xAC", "München €"},        // UTF-8
      {"\xEF\xBB\xBFM\xC3\xBCnchen", "München"},           // UTF-8 with mark
      {std::string("\xFF\xFEM\0\xFC\0", 6), "Mü"},         // UTF-16 LE
      {std::string("\xFE\xFF\0M\0\xFC", 6), "Mü"},         // UTF-16 BE
      {"\xC3\x28", "Ã("},                                  // broken UTF-8 is read as 1252
      {"\xED\xA0\x80", "í\xC2\xA0\xE2\x82\xAC"},           // a UTF-8 surrogate is no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(IniFile::decode(c.bytes), c.text) << c.text;
}

using KernToolsFiles = TempFolder;

// ReadIni returns "" for a missing file, section or key, and for a folder. "\\daten.ini" finds
// "Daten.INI", so the last separator may be a backslash and the file name is matched ignoring
// case. Files without a mark decode as Windows-1252 or UTF-8, just as decode does.
TEST_F(KernToolsFiles, ReadIniReadsWindowsNamesAndCodePages) {
  write("Daten.INI", "[RELATIV]\r\nNGPATH=M\xFCnchen\\NG\r\n");
  write("utf8.ini", "[RELATIV]\nNGPATH=Gr\xC3\xBC\xC3\x9F" "e\n");
  KernTools tools;
  // The component joins the data folder and the file name with a backslash.
  EXPECT_EQ(tools.ReadIni(dir_.string() + "\\daten.ini", "Relativ", "NgPath"), "München\\NG");
  EXPECT_EQ(tools.ReadIni((dir_ / "utf8.ini").string(), "RELATIV", "NGPATH"), "Grüße");
  EXPECT_EQ(tools.ReadIni((dir_ / "fehlt.ini").string(), "RELATIV", "NGPATH"), "");
  EXPECT_EQ(tools.ReadIni((dir_ / "utf8.ini").string(), "ABSOLUT", "NGPATH"), "");
  EXPECT_EQ(tools.ReadIni((dir_ / "utf8.ini").string(), "RELATIV", "FEHLT"), "");
  EXPECT_EQ(tools.ReadIni(dir_.string(), "RELATIV", "NGPATH"), "");  // a folder, no file
}

// h: upper-case hex digit, y: 8, 9, A or B; anything else stands for itself.
bool hasForm(const std::string& text, const std::string& form) {
  // Different lengths fail before any character is compared.
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only upper-case digits count as hex here, so a lower-case GUID does not match the form.
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    bool ok = form[i] == 'h'   ? hex
              : form[i] == 'y' ? (c == '8' || c == '9' || c == 'A' || c == 'B')
                               : c == form[i];
    if (!ok) return false;
  }
  return true;
}

// Every NewGuid answer must be 38 characters: braces, the version digit 4, and 8, 9, A or B in the
// variant position. Two calls must differ, and each one is logged once under
// KernToolsClass.NewGuid.
TEST(KernToolsGuid, IsBracedUpperCaseVersion4AndFresh) {
  auto log = std::make_shared<suite::CallLog>();
  KernTools tools(log);
  const std::string form = "{hhhhhhhh-hhhh-4hhh-yhhh-hhhhhhhhhhhh}";
  std::string a = tools.NewGuid();
  std::string b = tools.NewGuid();
  EXPECT_TRUE(hasForm(a, form)) << a;
  EXPECT_TRUE(hasForm(b, form)) << b;
  EXPECT_NE(a, b);
  EXPECT_EQ(log->count("KernToolsClass", "NewGuid"), 2u);
}

}  // namespace
