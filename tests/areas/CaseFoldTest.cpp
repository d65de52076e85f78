// Names compared without regard to case fold every letter Unicode folds, one
// code point to one; what is no UTF-8 stays as it is.
#include "areas/frame/CaseFold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CaseFold, FoldsTheLettersOfEveryScript) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"RE-17_VRP_Rueck", "re-17_vrp_rueck"},
      {"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df", "\u00e4\u00f6\u00fc\u00e4\u00f6\u00fc\u00df"},  // ß stays
      {"\u1e9e", "\u00df"},                                  // capital sharp s
      {"\u00c0\u00de\u00d8", "\u00e0\u00fe\u00f8"},           // Latin-1
      {"\u0141\u00d3D\u0179\u0178", "\u0142\u00f3d\u017a\u00ff"},  // Latin Extended-A
      {"\u01c4\u01c5\u0186", "\u01c6\u01c6\u0254"},           // Latin Extended-B
      {"\u03a3\u03c2\u039f\u03a6", "\u03c3\u03c3\u03bf\u03c6"},  // Greek, final sigma
      {"\u0416\u0401", "\u0436\u0451"},                       // Cyrillic
      {"\u0531", "\u0561"},                                   // Armenian
      {"\u212a\u017f", "ks"},                                 // Kelvin sign, long s
      {"\U00010400", "\U00010428"},                           // beyond the BMP (Deseret)
      {"\u0130", "\u0130"},                                   // no simple folding
      {"A\u0308", "a\u0308"},                                 // decomposed: the mark stays
      {"12-_.", "12-_."},
  };
  for (const auto& c : cases) EXPECT_EQ(dbu::foldCase(std::string(c.text)), c.folded) << c.text;
}

TEST(CaseFold, BytesThatAreNoUtf8PassUnchanged) {
  const std::string cases[] = {
      "A\xc4-28",          // Windows-1252 "Ä"
      "\xc3",              // cut short
      "\xc0\x81",          // overlong
      "\xed\xa0\x80",      // surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xff\xfe",
  };
  for (const std::string& text : cases) {
    std::string expected = text;
    if (expected[0] == 'A') expected[0] = 'a';
    EXPECT_EQ(dbu::foldCase(text), expected);
  }
}

// Folding once is folding: what folds, folds to a code point that stays.
TEST(CaseFold, FoldingIsStable) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const char32_t folded = dbu::foldCase(cp);
    ASSERT_EQ(dbu::foldCase(folded), folded) << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
