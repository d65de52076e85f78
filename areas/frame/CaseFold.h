// CaseFold: text folded for comparing without regard to letter case, the
// way the platform's directory search compares names: Unicode's simple case
// folding (one code point to one, CaseFolding.txt status C and S), for every
// script Unicode 15 folds, so "Ä-28" and "ä-28", "ΣΟΦ" and "σοφ" fold alike.
// No normalisation: a letter and its decomposed form stay apart, as they do
// for the file system.
#pragma once

#include <string>
#include <string_view>

namespace dbu {

// `text` (UTF-8) with each code point folded. Bytes that are no valid UTF-8
// pass unchanged, so any name can be folded.
std::string foldCase(std::string_view text);

// The folded form of one code point.
char32_t foldCase(char32_t codePoint);

}  // namespace dbu
