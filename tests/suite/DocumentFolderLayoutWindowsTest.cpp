// The documents folder's layout as an operator writes it on Windows: either
// separator, drive letters and shares, the folders with Windows' own.
#include <gtest/gtest.h>

#include "suite/DocumentFolderLayout.h"

namespace {

using suite::DocumentFolderLayout;

// A layout may use backslashes, a drive letter or a share, and it keeps its own separators in the
// folder it answers. A bare drive keeps its separator as the root ("C:\\"), the same way "/" does.
// Non-ASCII bytes in folder names pass through unchanged.
TEST(DocumentFolderLayoutOnWindows, TakesBackslashesDrivesAndShares) {
  struct Case {
    const char* layout;
    const char* folder;  // office 7, year 2025
    const char* root;
  } cases[] = {
      {"\\\\fs01\\Dokumente\\{office}\\{year}", "\\\\fs01\\Dokumente\\7\\2025\\", "\\\\fs01\\Dokumente"},
      {"C:\\Kanzlei M\xC3\xBCller\\{office}\\{year}\\", "C:\\Kanzlei M\xC3\xBCller\\7\\2025\\", "C:\\Kanzlei M\xC3\xBCller"},
      {"C:\\{office}", "C:\\7\\", "C:\\"},
      {"D:/dok/{office}/{year}", "D:/dok/7/2025/", "D:/dok"},
  };
  for (const auto& c : cases) {
    DocumentFolderLayout layout(c.layout);
    EXPECT_EQ(layout.folder(7, 2025), c.folder) << c.layout;
    EXPECT_EQ(layout.root(), c.root) << c.layout;
  }
}

// A share, a drive path and a path with a leading backslash all count as absolute and come back
// from resolvedFrom unchanged. A ".\\" layout takes the given folder and joins it with a
// backslash.
TEST(DocumentFolderLayoutOnWindows, AbsoluteLayoutsStayAndRelativeOnesTakeTheFolder) {
  for (const char* absolute : {"\\\\fs01\\Dokumente\\{office}", "C:\\dok\\{office}", "\\dok\\{office}"})
    EXPECT_EQ(DocumentFolderLayout(absolute).resolvedFrom("C:\\Users\\anna").text(), absolute);
  const DocumentFolderLayout relative = DocumentFolderLayout(".\\dok\\{office}").resolvedFrom("C:\\Users\\anna");
  EXPECT_EQ(relative.folder(7, 2025), "C:\\Users\\anna\\dok\\7\\");
  EXPECT_EQ(relative.root(), "C:\\Users\\anna\\dok");
  EXPECT_EQ(DocumentFolderLayout::below("\\\\fs01\\Dokumente\\").folder(7, 2025), "\\\\fs01\\Dokumente\\7\\2025\\");
}

// A folder named ".." is refused whether it is set off by backslashes or by slashes.
TEST(DocumentFolderLayoutOnWindows, RefusesAFolderNamedDotDotWhicheverTheSeparator) {
  EXPECT_THROW(DocumentFolderLayout("C:\\dok\\..\\{office}"), suite::DocumentLayoutError);
  EXPECT_THROW(DocumentFolderLayout("C:/dok/../{office}"), suite::DocumentLayoutError);
}

}  // namespace
