/*
 * Tests how errors are chained and reported as they pass up through procedures. ErrorRoutine adds
 * a component.class.procedure line to an error's source each time a procedure rethrows, and can
 * add a statement to its description; chainedSource decides where a line number goes.
 * Kern_gHandleError adds the version prefix once and then either rethrows or reports;
 * Kern_gErrorHandling hands a report to the KernErrorClass object and falls back to a message box.
 * The fixture sets the component name before every test and clears it after, so chain lines read
 * QEVyDBU2602.Class.procedure and no later test sees the name. FakeKernError is registered under
 * the KernErrorClass ProgID and records what a report passes to it.
 */
#include <gtest/gtest.h>

#include "automation/ClassRegistry.h"
#include "errors/ComponentInfo.h"
#include "errors/ErrorRoutine.h"
#include "errors/KernErrorHandling.h"
#include "host/ProgIds.h"
#include "support/ComErrorAssert.h"
#include "support/FakeUserInterface.h"
#include "support/ScopedEnv.h"

using automation::ComError;
using automation::Variant;

namespace {

// The version prefix that Kern_gHandleError and Kern_gAddVersionToSource put in front of a source:
// twelve characters, then a bar.
const std::string kPrefix = "002608141102|QEVyDBU2602|";

class ErrorHandlingTest : public ::testing::Test {
 protected:
  void SetUp() override { dbu::setComponentNameForTesting("QEVyDBU2602"); }
  void TearDown() override { dbu::setComponentNameForTesting(""); }
};

TEST_F(ErrorHandlingTest, EachProcedureAddsOneSourceLineAndItsStatement) {
  dbu::ErrorRoutine area("CDBUpdate_KOrg");
  dbu::ErrorRoutine driver("CDBUpdate", dbu::LineNumberPlacement::BeforeNewLine);
  // The inner procedure's line comes first and the outer one's second, each after \r\n; only the
  // inner one adds its statement to the description. The driver asks for a line number, but the
  // error carries none, so no (Zeile ...) appears.
  auto run = [&] {
    try {
      try {
        throw ComError(-2147217900, "Session", "Syntaxfehler");
      } catch (...) {
        area.raiseCurrent("mUPDATEAngelegenheit_v4_B24", "UPDATE x SET y = 1");
      }
    } catch (...) {
      driver.raiseCurrent("mCallByName (gbUpdateBuild24)");
    }
  };
  EXPECT_COM_ERROR(run(), -2147217900,
                   "Session\r\nQEVyDBU2602.CDBUpdate_KOrg.mUPDATEAngelegenheit_v4_B24\r\n"
                   "QEVyDBU2602.CDBUpdate.mCallByName (gbUpdateBuild24)",
                   "Syntaxfehler\r\nUPDATE x SET y = 1");
}

TEST_F(ErrorHandlingTest, ChainLinesPlaceTheLineNumberAsAsked) {
  using dbu::LineNumberPlacement;
  struct Case {
    std::string source;
    std::int32_t line;
    LineNumberPlacement placement;
    std::string expected;
  };
  // A line of 0 gives no line text in any placement, and an empty source still leaves the leading
  // \r\n. For example, Plugin with 30 and BeforeNewLine puts (Zeile 30) in front of the break.
  const Case cases[] = {
      {"Plugin", 30, LineNumberPlacement::BeforeNewLine, "Plugin (Zeile 30)\r\nQEVyDBU2602.C.p"},
      {"Plugin", 30, LineNumberPlacement::AfterNewLine, "Plugin\r\nQEVyDBU2602.C.p (Zeile 30)"},
      {"Plugin", 30, LineNumberPlacement::None, "Plugin\r\nQEVyDBU2602.C.p"},
      {"Plugin", 0, LineNumberPlacement::BeforeNewLine, "Plugin\r\nQEVyDBU2602.C.p"},
      {"Plugin", 0, LineNumberPlacement::AfterNewLine, "Plugin\r\nQEVyDBU2602.C.p"},
      {"", 0, LineNumberPlacement::None, "\r\nQEVyDBU2602.C.p"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dbu::chainedSource(c.source, "C", "p", c.line, c.placement), c.expected)
        << c.line << " " << static_cast<int>(c.placement);
}

TEST_F(ErrorHandlingTest, LineNumbersAreReportedByTheDriverOnly) {
  ComError numbered(5, "Plugin", "kaputt", 30);
  EXPECT_COM_ERROR(dbu::ErrorRoutine("CDBUpdate", dbu::LineNumberPlacement::BeforeNewLine).raise(numbered, "mCheckBuildDivision"), 5,
                   "Plugin (Zeile 30)\r\nQEVyDBU2602.CDBUpdate.mCheckBuildDivision", "kaputt");
  // A routine made without a placement reports no line, the same as None.
  EXPECT_COM_ERROR(dbu::ErrorRoutine("CDBUpdate_System").raise(numbered, "mTask"), 5,
                   "Plugin\r\nQEVyDBU2602.CDBUpdate_System.mTask", "kaputt");
  // The line belongs to the procedure that trapped it: the next one sees none.
  try {
    // The rethrown error's line is 0, so a further routine would add none.
    dbu::ErrorRoutine("CDBUpdate", dbu::LineNumberPlacement::BeforeNewLine).raise(numbered, "mCheckBuildDivision");
  } catch (const ComError& e) {
    EXPECT_EQ(e.line(), 0);
  }
}

TEST_F(ErrorHandlingTest, HandleErrorPrefixesTheVersionOnce) {
  ComError first(91, "Session", "weg", 0);
  ComError raised(0, {}, {});
  try {
    // Raising is asked for, so the call throws; the caught error already holds the prefix and the
    // first chain line.
    dbu::Kern_gHandleError(first, "gbStart", "CScriptRunner", true, "");
  } catch (const ComError& e) {
    raised = e;
  }
  EXPECT_EQ(raised.source(), kPrefix + "Session\r\nQEVyDBU2602.CScriptRunner.gbStart");
  EXPECT_EQ(raised.description(), "weg");
  // On the second call the prefix is not added again. The line set to 20 goes after the new chain
  // line, and the extra text follows the description after an empty line.
  raised.setLine(20);
  EXPECT_COM_ERROR(dbu::Kern_gHandleError(raised, "mOuter", "CDBUpdate_KOrg", true, "Zusatz"), 91,
                   kPrefix + "Session\r\nQEVyDBU2602.CScriptRunner.gbStart\r\n"
                             "QEVyDBU2602.CDBUpdate_KOrg.mOuter (Zeile 20)",
                   "weg\r\n\r\nZusatz");
}

TEST_F(ErrorHandlingTest, VersionPrefixPositionCountsCharacters) {
  // Eleven characters, one of them two bytes long: the bar is the 12th character.
  ComError e(1, "\xC3\xA4" "bcdefghijk|x", "d");
  dbu::Kern_gAddVersionToSource(e);
  EXPECT_EQ(e.source(), kPrefix + "\xC3\xA4" "bcdefghijk|x");
  ComError already(1, "123456789012|rest", "d");
  dbu::Kern_gAddVersionToSource(already);
  EXPECT_EQ(already.source(), "123456789012|rest");
}

// Only Kern_gShowError is answered, and any other name throws error 438. With fail set it throws
// error 70, as a report that cannot be shown would; otherwise shown keeps the arguments it was
// given.
class FakeKernError : public automation::Dispatch {
 public:
  explicit FakeKernError(bool fail) : fail_(fail) {}
  std::string typeName() const override { return "KernErrorClass"; }
  Variant invoke(std::string_view name, automation::CallKind, std::span<Variant> args) override {
    if (name != "Kern_gShowError") throw ComError::standard(438);
    if (fail_) throw ComError(70, "srvKern", "Zugriff verweigert");
    shown.assign(args.begin(), args.end());
    return {};
  }
  std::vector<Variant> shown;

 private:
  bool fail_;
};

// The report text for error 53 with source Quelle, as the fallback message box shows it.
const std::string kReport =
    "*** Problembericht ***\r\nFehler-Nr: 53\r\nDatei fehlt\r\n\r\nFehlerquelle: "
    "Quelle";

TEST_F(ErrorHandlingTest, ProblemReportGoesToTheBaseServicesAndClearsTheError) {
  testsupport::ScopedFakeUserInterface ui;
  auto kern = std::make_shared<FakeKernError>(false);
  automation::ScopedClassRegistration reg(host::progid::kKernError, [kern] { return kern; });
  ComError error(53, "Quelle", "Datei fehlt");
  dbu::Kern_gErrorHandling(error);
  // Description, source and number are passed in that order. No message box appears, the
  // interface's pointer list holds a single 0, and the error is cleared to number 0.
  EXPECT_EQ(kern->shown, (std::vector<Variant>{Variant("Datei fehlt"), Variant("Quelle"), Variant(53)}));
  EXPECT_TRUE(ui.ui->boxes.empty());
  EXPECT_EQ(ui.ui->pointers, std::vector<std::int32_t>{0});
  EXPECT_EQ(error.number(), 0);
}

TEST_F(ErrorHandlingTest, ProblemReportFallsBackToAMessageBox) {
  testsupport::ScopedFakeUserInterface ui;
  {  // the error class cannot be created
    // With the registry pointed at a missing file the class cannot be created, so one box shows
    // the 429 load error followed by the original report.
    testsupport::ScopedEnv noServers("QEV_SERVER_REGISTRY", "/nonexistent/servers.reg");
    ComError error(53, "Quelle", "Datei fehlt");
    dbu::Kern_gErrorHandling(error);
    ASSERT_EQ(ui.ui->boxes.size(), 1u);
    EXPECT_EQ(ui.ui->boxes[0].text,
              "*** Fehler beim Laden des Problemberichts ***\r\nFehler-Nr: 429\r\n"
              "Objekterstellung durch ActiveX-Komponente nicht m\u00F6glich\r\n\r\nFolgender Befehl hat diesen Fehler "
              "ausgel\xC3\xB6st:\r\n\"Set oKernError = CreateObject(\"srvKern.KernErrorClass\")\""
              "\r\n\r\nFehlerquelle: QEVyDBU2602\r\nKernErrorHandling.Kern_gErrorHandling\r\n\r\n" +
                  kReport);
    EXPECT_EQ(ui.ui->boxes[0].style, 16);
    EXPECT_EQ(ui.ui->boxes[0].title, "Problembericht");
    EXPECT_EQ(error.number(), 0);
  }
  {  // created, but showing fails: only the report of the trapped error
    auto kern = std::make_shared<FakeKernError>(true);
    automation::ScopedClassRegistration reg(host::progid::kKernError, [kern] { return kern; });
    ComError error(53, "Quelle", "Datei fehlt");
    dbu::Kern_gErrorHandling(error);
    // Both blocks share the interface, so the second block's box is at index 1, and it holds only
    // the report.
    ASSERT_EQ(ui.ui->boxes.size(), 2u);
    EXPECT_EQ(ui.ui->boxes[1].text, kReport);
  }
}

TEST_F(ErrorHandlingTest, HandleErrorWithoutRaiseReportsAndReturns) {
  testsupport::ScopedFakeUserInterface ui;
  auto kern = std::make_shared<FakeKernError>(false);
  automation::ScopedClassRegistration reg(host::progid::kKernError, [kern] { return kern; });
  ComError error(53, "Quelle", "Datei fehlt");
  // With raise set to false the error is reported through Kern_gShowError instead of thrown, and
  // its source is already prefixed and chained.
  dbu::Kern_gHandleError(error, "mSuche", "CDBUpdate_KOrg", false, "");
  ASSERT_EQ(kern->shown.size(), 3u);
  EXPECT_EQ(kern->shown[1].toString(), kPrefix + "Quelle\r\nQEVyDBU2602.CDBUpdate_KOrg.mSuche");
}

TEST_F(ErrorHandlingTest, SaveErrorKeepsOnlyTheFirst) {
  // The kept error outlives a test, so it is cleared both before and after.
  dbu::Kern_clearKeptError();
  ComError none(0, {}, {});
  // An error numbered 0 is not kept. The first nonzero error is kept, with the extra text joined
  // to its source after \r\n, and later errors are ignored.
  dbu::Kern_gSaveError(none, "");
  EXPECT_EQ(dbu::Kern_keptError().number, 0);
  ComError first(5, "A", "eins");
  dbu::Kern_gSaveError(first, "Zusatz");
  ComError second(6, "B", "zwei");
  dbu::Kern_gSaveError(second, "");
  EXPECT_EQ(dbu::Kern_keptError().number, 5);
  EXPECT_EQ(dbu::Kern_keptError().source, "A\r\nZusatz");
  dbu::Kern_clearKeptError();
}

}  // namespace
