#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "automation/ClassRegistry.h"
#include "suite/DefaultPlugin.h"
#include "suite/GlobalHelperImpl.h"
#include "suite/GlobalTextImpl.h"
#include "suite/KernError.h"
#include "suite/KernOffice.h"
#include "suite/MessageBoxService.h"
#include "support/PrintVariant.h"
#include "support/ComErrorAssert.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;
using suite::SuiteConfig;

// Messages for the user go to a list instead of the terminal.
struct Outlets {
  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::vector<std::string> messages;
  std::vector<SuiteConfig::MessageKind> kinds;

  std::shared_ptr<const SuiteConfig> config(SuiteConfig c = {}) {
    c.quiet = true;
    c.messageSink = [this](std::string_view m, SuiteConfig::MessageKind k) {
      messages.emplace_back(m);
      kinds.push_back(k);
    };
    return std::make_shared<const SuiteConfig>(std::move(c));
  }
};

TEST(GlobalHelper, CheckComponentReadsWellAfterAnErrorDescription) {
  automation::ScopedClassRegistration known("srvKern.KernToolsClass", [] {
    return std::shared_ptr<automation::Dispatch>();
  });
  suite::GlobalHelperImpl helper;
  struct Case {
    std::string file, statement, text;
  } cases[] = {
      {"srvKern.dll", "Set oKern = New srvKern.KernToolsClass",
       " (Komponente 'srvKern.dll' konnte nicht erstellt werden: Set oKern = New "
       "srvKern.KernToolsClass)"},
      {"KelvoATDotNet.tlb", "Set moATDotNet = New KelvoATDotNet.ATPlugin_Fehlt",
       " (Komponente 'KelvoATDotNet.tlb' konnte nicht erstellt werden: Set moATDotNet = New "
       "KelvoATDotNet.ATPlugin_Fehlt; Klasse 'KelvoATDotNet.ATPlugin_Fehlt' ist nicht "
       "registriert)"},
      {"x.dll", "Set oNew = New Fehlt.Klasse",
       " (Komponente 'x.dll' konnte nicht erstellt werden: Set oNew = New Fehlt.Klasse; Klasse "
       "'Fehlt.Klasse' ist nicht registriert)"},
      {"srvKern.dll", "Set oKernError = CreateObject(\"srvKern.Fehlt\")",
       " (Komponente 'srvKern.dll' konnte nicht erstellt werden: Set oKernError = "
       "CreateObject(\"srvKern.Fehlt\"); Klasse 'srvKern.Fehlt' ist nicht registriert)"},
  };
  for (const auto& c : cases) EXPECT_EQ(helper.CheckComponent(c.file, c.statement), c.text);
}

TEST(GlobalHelper, InstallationTypeComesFromConfiguration) {
  Outlets out;
  SuiteConfig config;
  config.installationType = 2;
  suite::GlobalHelperImpl helper(out.config(config), out.log);
  EXPECT_EQ(helper.InstallationType(), 2);
  EXPECT_EQ(out.log->lines(), std::vector<std::string>{"GlobalHelper.InstallationType() = 2"});
}

TEST(GlobalText, TextsWithInsertions) {
  Outlets out;
  SuiteConfig config;
  config.texts[1001] = "Zusatzmodule %1 (%2)";
  config.texts[7] = "%9%1%%1 %0 %";
  suite::GlobalTextImpl texts(out.config(config));
  std::array<std::string, 9> none{};
  std::array<std::string, 9> some{"eins", "%2", "", "", "", "", "", "", "neun"};
  EXPECT_EQ(texts.GetText(1001, some), "Zusatzmodule eins (%2)");  // insertions are not rescanned
  EXPECT_EQ(texts.GetText(7, some), "neuneins%eins %0 %");
  EXPECT_EQ(texts.GetText(1002, none), "Datenbankupdate auf Version ");
  EXPECT_FALSE(suite::GlobalTextImpl().GetText(1001, none).empty());
  EXPECT_COM_ERROR(texts.GetText(4711, none), 5, "GlobalText", "Text 4711 ist nicht vorhanden");
}

class KernOfficeFolders : public ::testing::Test {
 protected:
  KernOfficeFolders() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("suite_docs_" + std::to_string(rd()));
  }
  ~KernOfficeFolders() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  Outlets out;
};

TEST_F(KernOfficeFolders, AnswersRootOfficeYearAndCreatesOnlyWhenAllowed) {
  SuiteConfig config;
  config.documentsRoot = root_;
  suite::KernOffice dryRun(out.config(config));
  std::string message;
  std::string folder = dryRun.GetDocumentFolder(3, 2025, true, message);
  EXPECT_EQ(folder, root_.generic_string() + "/3/2025/");
  EXPECT_FALSE(fs::exists(root_));

  config.createDocumentFolders = true;
  suite::KernOffice real(out.config(config));
  EXPECT_EQ(real.GetDocumentFolder(3, 2025, false, message), folder);
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_EQ(real.GetDocumentFolder(3, 2025, true, message), folder);
  EXPECT_TRUE(fs::is_directory(root_ / "3" / "2025"));
  EXPECT_EQ(message, "");
}

TEST_F(KernOfficeFolders, WithoutRootRaisesPathNotFound) {
  suite::KernOffice office(out.config());
  std::string message;
  EXPECT_COM_ERROR(office.GetDocumentFolder(3, 2025, true, message), 76, "KernOfficeClass",
                   "Kein Dokumentenverzeichnis eingerichtet (Kanzlei 3, Jahr 2025)");
}

TEST(KernError, ShowErrorWritesProblemReportByName) {
  Outlets out;
  auto kernError = std::make_shared<suite::KernError>(out.config(), out.log);
  std::vector<Variant> args{Variant("Timeout\r\nUPDATE t SET a = 1"),
                            Variant("DBUSession\r\nQEVyDBU2602.CDBUpdate_KOrg.mTask"),
                            Variant(-2147217871)};
  automation::callByName(*kernError, "kern_gshowerror", automation::CallKind::Method, args);
  EXPECT_EQ(out.messages, std::vector<std::string>{
                              "Problembericht: Fehler -2147217871\n"
                              "  Timeout\n"
                              "  UPDATE t SET a = 1\n"
                              "Quelle:\n"
                              "  DBUSession\n"
                              "  QEVyDBU2602.CDBUpdate_KOrg.mTask"});
  EXPECT_EQ(out.log->count("KernErrorClass", "Kern_gShowError"), 1u);

  std::vector<Variant> two{Variant("a"), Variant("b")};
  EXPECT_COM_ERROR_NUMBER(automation::callByName(*kernError, "Kern_gShowError",
                                                 automation::CallKind::Method, two),
                          450);
  EXPECT_COM_ERROR_NUMBER(automation::callMethod(*kernError, "Clear"), 438);
}

TEST(MessageBoxService, WritesIconTitleTextAndAnswersFirstButton) {
  Outlets out;
  suite::MessageBoxService ui(out.config(), out.log);
  EXPECT_EQ(ui.MsgBox("Plug-in meldet Fehler", host::vbCritical, "Fehler"), host::vbOK);
  EXPECT_EQ(ui.MsgBox("Hinweis", host::vbInformation, std::nullopt), host::vbOK);
  EXPECT_EQ(ui.MsgBox("Weiter?", 4 | 32, "Frage"), 6);  // Yes/No: Yes
  ui.SetMousePointer(host::vbDefaultPointer);
  EXPECT_EQ(out.messages, (std::vector<std::string>{"[Fehler] Fehler: Plug-in meldet Fehler",
                                                    "[Information] dbupdate: Hinweis",
                                                    "[Frage] Frage: Weiter?"}));
  EXPECT_EQ(out.log->lines().back(), "UserInterface.SetMousePointer(0)");
}

// A host counts problem reports as warnings: the base services' report and
// the error module's own box of that title come as problem reports.
TEST(MessageBoxService, ProblemReportsAreHandedOnAsSuch) {
  using Kind = SuiteConfig::MessageKind;
  Outlets out;
  suite::MessageBoxService ui(out.config(), out.log);
  ui.MsgBox("*** Problembericht ***\r\nFehler-Nr: 76", host::vbCritical, std::string("Problembericht"));
  ui.MsgBox("Plug-in meldet Fehler", host::vbCritical, "Fehler");
  auto kernError = std::make_shared<suite::KernError>(out.config(), out.log);
  std::vector<Variant> args{Variant("Timeout"), Variant("DBUSession"), Variant(-2147217871)};
  automation::callByName(*kernError, "Kern_gShowError", automation::CallKind::Method, args);
  EXPECT_EQ(out.kinds, (std::vector<Kind>{Kind::ProblemReport, Kind::MessageBox, Kind::ProblemReport}));
}

TEST(MessageBoxService, WritesToConsoleUnlessQuiet) {
  std::ostringstream console;
  SuiteConfig config;
  config.console = &console;
  suite::MessageBoxService ui(std::make_shared<const SuiteConfig>(config));
  ui.MsgBox("Achtung", host::vbExclamation, "Warnung");
  EXPECT_EQ(console.str(), "[Warnung] Warnung: Achtung\n");
}

class DefaultPluginTest : public ::testing::Test {
 protected:
  DefaultPluginTest() {
    SuiteConfig config;
    suite::PluginWork work;
    work.taskCount = 3;
    work.events = {{suite::PluginEvent::Channel::Log, 4, "Zusatzmodule werden aktualisiert"},
                   {suite::PluginEvent::Channel::Log, 6, ""},
                   {suite::PluginEvent::Channel::MsgBox, 2, "Bitte prüfen"}};
    config.plugin[260230] = work;
    suite::PluginWork failing;
    failing.taskCount = 1;
    failing.failNumber = 5000;
    failing.failDescription = "Modul defekt";
    config.plugin[260231] = failing;
    plugin = std::make_shared<suite::DefaultPlugin>(out.config(config), out.log);
    logConnection = plugin->LogEvent.connect(
        [this](const Variant& sender, const host::PluginEventArgs& e) {
          seen.push_back("log " + std::to_string(e.Kind()) + " " + e.Text());
          senderIsPlugin = sender.isObject() && sender.object() == plugin;
        });
    boxConnection = plugin->MsgBoxEvent.connect(
        [this](const Variant&, const host::PluginEventArgs& e) {
          seen.push_back("box " + std::to_string(e.Kind()) + " " + e.Text());
        });
  }

  Variant run(Variant version) {
    return automation::callMethod(*plugin, host::kPluginRun, version, "Datenbankupdate",
                                  "/daten/", "/daten/NG", "Server=db;PWD=geheim", 0);
  }

  Outlets out;
  std::shared_ptr<suite::DefaultPlugin> plugin;
  automation::Connection logConnection, boxConnection;
  std::vector<std::string> seen;
  bool senderIsPlugin = false;
};

TEST_F(DefaultPluginTest, TaskCountPerVersionAsNumberOrText) {
  struct Case {
    Variant version;
    std::int32_t count;
  } cases[] = {
      {Variant(260230), 3}, {Variant("260230"), 3}, {Variant(260231), 1},
      {Variant(260207), 0}, {Variant("260299"), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(automation::callMethod(*plugin, host::kPluginGetTaskCount, c.version).toLong(),
              c.count)
        << suite::describeValue(c.version);
  EXPECT_COM_ERROR_NUMBER(automation::callMethod(*plugin, host::kPluginGetTaskCount, "abc"), 13);
  EXPECT_EQ(plugin->typeName(), "ATPlugin");
}

TEST_F(DefaultPluginTest, RunRaisesConfiguredEventsInOrder) {
  run(Variant("260230"));
  EXPECT_EQ(seen, (std::vector<std::string>{"log 4 Zusatzmodule werden aktualisiert", "log 6 ",
                                            "box 2 Bitte prüfen"}));
  EXPECT_TRUE(senderIsPlugin);
  EXPECT_EQ(out.log->lines(),
            (std::vector<std::string>{
                "ATPlugin.DBUpdateRun(\"260230\", \"Datenbankupdate\", \"/daten/\", "
                "\"/daten/NG\", \"Server=db;PWD=***\", 0)",
                "ATPlugin raises LogEvent(4, \"Zusatzmodule werden aktualisiert\")",
                "ATPlugin raises LogEvent(6, \"\")",
                "ATPlugin raises MsgBoxEvent(2, \"Bitte prüfen\")",
            }));
}

TEST_F(DefaultPluginTest, RunWithoutWorkDoesNothingAndFailureIsRaised) {
  run(Variant(260207));
  EXPECT_TRUE(seen.empty());
  EXPECT_COM_ERROR(run(Variant(260231)), 5000, "KelvoATDotNet.ATPlugin", "Modul defekt");
  EXPECT_COM_ERROR_NUMBER(automation::callMethod(*plugin, host::kPluginRun, 260230), 450);
  EXPECT_COM_ERROR_NUMBER(automation::getProperty(*plugin, "DBUpdateRun"), 438);
}

}  // namespace
