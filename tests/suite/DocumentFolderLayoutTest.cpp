// The documents folder's layout: placeholders, the root, the folder the office
// class answers, and layouts that are refused.
#include "suite/DocumentFolderLayout.h"

#include <gtest/gtest.h>

#include "suite/KernOffice.h"

namespace {

using suite::DocumentFolderLayout;
using suite::DocumentLayoutError;

// Each case checks three answers of one layout: the folder for an office and year, the root, and
// text() giving the layout back unchanged. The width in {office:N} or {year:N} is a minimum padded
// with zeros and never cuts digits: {office:4} with 7 gives "0007", {office:2} with 123 stays
// "123", {year:2} with 5 gives "05". The folder always ends in a separator. The root is the fixed
// part before the first folder that holds a placeholder, the whole path when there is none, and
// "." for a relative layout.
TEST(DocumentFolderLayout, FillsThePlaceholdersAndFindsTheRoot) {
  struct Case {
    const char* layout;
    std::int32_t office, year;
    const char* folder;
    const char* root;
  } cases[] = {
      {"/srv/dok/{office}/{year}", 5, 2025, "/srv/dok/5/2025/", "/srv/dok"},
      {"/srv/dok/{office}/{year}/", 5, 2025, "/srv/dok/5/2025/", "/srv/dok"},
      {"/data/Kanzlei-{office:4}/Jahr {year}", 7, 2024, "/data/Kanzlei-0007/Jahr 2024/", "/data"},
      {"/data/{year}/{office:2}", 123, 2024, "/data/2024/123/", "/data"},
      {"/data/K{office}_{year:2}", 1, 5, "/data/K1_05/", "/data"},
      {"/dok", 1, 2025, "/dok/", "/dok"},              // one folder for every office and year
      {"/dok/", 1, 2025, "/dok/", "/dok"},
      {"{office}/{year}", 1, 2025, "1/2025/", "."},  // relative: below the current folder
      {"/{office}", 3, 2025, "/3/", "/"},
  };
  // The loop needs no setup, because a layout is built from its text alone and folder() and root()
  // depend only on that text and their arguments.
  for (const auto& c : cases) {
    DocumentFolderLayout layout(c.layout);
    EXPECT_EQ(layout.folder(c.office, c.year), c.folder) << c.layout;
    EXPECT_EQ(layout.root(), c.root) << c.layout;
    EXPECT_EQ(layout.text(), c.layout);
  }
}

// resolvedFrom puts the given folder in front of a relative layout. A leading "./" is dropped, and
// a trailing separator on the folder is not doubled. The folder's own braces become part of a name
// and not placeholders, so "/srv/{x}" stays literal in root and folder. An absolute layout comes
// back as it was.
TEST(DocumentFolderLayout, ARelativeLayoutIsResolvedFromAFolder) {
  struct Case {
    const char* layout;
    const char* from;
    const char* text;
    const char* root;
    const char* folder;  // office 1, year 2025
  } cases[] = {
      {"{office}/{year}", "/work", "/work/{office}/{year}", "/work", "/work/1/2025/"},
      {"./dok/{office}", "/work/", "/work/dok/{office}", "/work/dok", "/work/dok/1/"},
      {"dok", "/work", "/work/dok", "/work/dok", "/work/dok/"},
      {"{year}", "/", "/{year}", "/", "/2025/"},
      {"{office}", "/srv/{x}", "/srv/{x}/{office}", "/srv/{x}", "/srv/{x}/1/"},  // braces of the folder are names
      {"/abs/{office}", "/work", "/abs/{office}", "/abs", "/abs/1/"},
  };
  for (const auto& c : cases) {
    // Text, root and folder are all read from the layout that resolvedFrom returns.
    const DocumentFolderLayout layout = DocumentFolderLayout(c.layout).resolvedFrom(c.from);
    EXPECT_EQ(layout.text(), c.text) << c.layout;
    EXPECT_EQ(layout.root(), c.root) << c.layout;
    EXPECT_EQ(layout.folder(1, 2025), c.folder) << c.layout;
  }
}

// The constructor must throw DocumentLayoutError for each text. Only a distinctive part of each
// message is matched, as a substring. Positions count from 1: in "/dok/{office" the '{' is the
// sixth character, and in "/dok/office}" the '}' is the twelfth. Placeholder names are
// case-sensitive, so {Office} is unknown.
TEST(DocumentFolderLayout, RefusesWhatItCannotRead) {
  struct Case {
    const char* layout;
    const char* message;
  } cases[] = {
      {"", "the documents folder \"\" is empty"},
      {"/dok/{office}/{jahr}", "has the unknown placeholder {jahr} (known: {office}, {year}, {office:N}, {year:N})"},
      {"/dok/{Office}", "has the unknown placeholder {Office}"},
      {"/dok/{office", "has a '{' without '}' at position 6"},
      {"/dok/office}", "has a '}' without '{' at position 12"},
      {"/dok/{office:0}", "the width is one digit from 1 to 9"},
      {"/dok/{office:12}", "the width is one digit from 1 to 9"},
      {"/dok/{office:}", "the width is one digit from 1 to 9"},
      {"/dok/../etc/{office}", "names the folder \"..\""},
      {"/dok/{office}/..", "names the folder \"..\""},
  };
  for (const auto& c : cases) {
    try {
      DocumentFolderLayout layout(c.layout);
      // This is reached only when the constructor accepted a text that should have been refused.
      ADD_FAILURE() << c.layout << ": accepted";
    } catch (const DocumentLayoutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.layout << ": " << e.what();
    }
  }
}

// below(root) gives the layout root/{office}/{year}, with no doubled separator when the root
// already ends in one. Braces in the root stay literal. An empty root gives an empty layout
// instead of the error that the constructor raises for "".
TEST(DocumentFolderLayout, TheClassicLayoutBelowARootKeepsItsAnswers) {
  EXPECT_EQ(DocumentFolderLayout::below("/srv/dok").folder(1, 2025), "/srv/dok/1/2025/");
  EXPECT_EQ(DocumentFolderLayout::below("/srv/dok/").folder(1, 2025), "/srv/dok/1/2025/");
  EXPECT_EQ(DocumentFolderLayout::below("/srv/dok").root(), "/srv/dok");
  // Braces in a root are part of a folder name there.
  EXPECT_EQ(DocumentFolderLayout::below("/srv/{x}").folder(2, 2024), "/srv/{x}/2/2024/");
  EXPECT_TRUE(DocumentFolderLayout::below("").empty());
}

// GetDocumentFolder answers from the layout in the shared config. Here {office:3} turns office 7
// into "Kanzlei-007". documentsRoot is set from the layout's root so that both config fields
// agree.
TEST(KernOffice, AnswersTheLayoutsFolderAndWithoutOneRaises76) {
  suite::SuiteConfig config;
  config.documentsLayout = DocumentFolderLayout("/srv/dok/Kanzlei-{office:3}/{year}");
  config.documentsRoot = config.documentsLayout.root();
  suite::KernOffice office(std::make_shared<const suite::SuiteConfig>(config));
  std::string message;
  EXPECT_EQ(office.GetDocumentFolder(7, 2025, true, message), "/srv/dok/Kanzlei-007/2025/");

  // A default config has no layout, so the call must raise ComError 76. Its description names the
  // office and the year that were asked for.
  suite::KernOffice none(std::make_shared<const suite::SuiteConfig>());
  try {
    none.GetDocumentFolder(7, 2025, true, message);
    ADD_FAILURE() << "answered without a documents folder";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), 76);
    EXPECT_EQ(e.description(), "Kein Dokumentenverzeichnis eingerichtet (Kanzlei 7, Jahr 2025)");
  }
}

}  // namespace
