// The driver against a scripted outside world: version model, discovery,
// dispatch, status relay and the error chain the host receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "automation/ClassRegistry.h"
#include "automation/Dispatch.h"
#include "host/ProgIds.h"
#include "component/CDBUpdate.h"
#include "support/ComErrorAssert.h"
#include "support/Golden.h"
#include "support/ScopedEnv.h"
#include "support/UpdateWorld.h"

namespace dbu {

// Reaches the driver's private state the way the tests need it.
class CDBUpdateProbe {
 public:
  static std::int32_t maxDBVersion(const CDBUpdate& u) { return u.mlMaxDBVersion; }
  static std::int32_t baseDBVersion(const CDBUpdate& u) { return u.mlBaseDBVersion; }
  static bool probed(const CDBUpdate& u) { return static_cast<bool>(u.moSystem); }
  static std::string ngPath(CDBUpdate& u) { return u.msGetNGPath(); }
};

}  // namespace dbu

namespace {

using automation::Variant;
using dbu::CDBUpdate;
using dbu::CDBUpdateProbe;
using testsupport::UpdateWorld;

// Scripts of the release's SQL builds, one or two short statements each.
void addReleaseScripts(UpdateWorld& world) {
  for (int build : {1, 2, 3, 4, 6, 21, 22, 23, 24}) {
    std::string text = "-- build " + std::to_string(build) + "\r\nUPDATE t SET b = " +
                       std::to_string(build) + "\r\nGO\r\n";
    if (build == 23) text += "UPDATE t SET c = 'Stra\u00DFe'\r\nGO\r\n";
    world.addScript(260200 + build, text);
  }
  world.addScript(260205, "-- nur Kommentare\r\n--- GO\r\n");
  // The billing catalogue of build 23 needs a fee regulation to file its matter under.
  world.session->answerValue(suite::StatementMatch::pattern("^SELECT TOP 1 GebV_Id "), Variant(1));
}

suite::SuiteConfig configWith(std::function<void(suite::SuiteConfig&)> change) {
  auto config = UpdateWorld::quietConfig();
  change(config);
  return config;
}

struct ConstructedUpdate {
  explicit ConstructedUpdate(UpdateWorld& world) : update(std::make_shared<CDBUpdate>()) {
    update->gConstructor(world.status, world.session);
  }
  std::shared_ptr<CDBUpdate> update;
};

TEST(VersionModelTest, DisplayText) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {260201, "26.02.1"}, {260224, "26.02.24"}, {260200, "26.02.0"}, {260207, "26.02.7"},
      {260220, "26.02.20"}, {90305, "9.03.5"},   {260299, "26.02.99"}, {1, "1..0"},
  };
  for (const auto& [version, text] : cases) EXPECT_EQ(CDBUpdate::msDBVersion(version), text) << version;
}

TEST(VersionModelTest, ReleaseComesFromTheComponentName) {
  UpdateWorld world;
  CDBUpdate update;
  EXPECT_EQ(CDBUpdateProbe::baseDBVersion(update), 260200);
}

TEST(PlTasksTest, CountsBuildsFromTheSourceVersion) {
  UpdateWorld world;
  addReleaseScripts(world);
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {260224, 0}, {260210, 14}, {260200, 24}, {250410, 24}, {0, 24}, {260299, 0}, {260223, 1},
  };
  for (const auto& [source, expected] : cases) {
    CDBUpdate update;  // plTasks needs no gConstructor
    EXPECT_EQ(update.plTasks(source), expected) << source;
  }
}

TEST(PlTasksTest, BeyondTheReleaseNothingIsProbedOrCreated) {
  UpdateWorld world;
  addReleaseScripts(world);
  ConstructedUpdate run(world);
  for (std::int32_t source : {260300, 270000}) {
    EXPECT_EQ(run.update->plTasks(source), 0) << source;
    run.update->gDBU(source, source + 1);
  }
  EXPECT_FALSE(CDBUpdateProbe::probed(*run.update));
  EXPECT_TRUE(world.transcript().empty());
}

TEST(PlTasksTest, PluginWorkRaisesTheNewestBuild) {
  UpdateWorld world(configWith([](auto& c) { c.plugin[260230].taskCount = 3; }));
  addReleaseScripts(world);
  CDBUpdate update;
  EXPECT_EQ(update.plTasks(260200), 30);
  EXPECT_EQ(CDBUpdateProbe::maxDBVersion(update), 260230);
}

TEST(GConstructorTest, SecondCallKeepsTheFirstObjects) {
  UpdateWorld world, other;
  addReleaseScripts(world);
  auto update = std::make_shared<CDBUpdate>();
  update->gConstructor(world.status, world.session);
  update->gConstructor(other.status, other.session);
  update->gDBU(260223, 260224);
  EXPECT_FALSE(world.transcript().empty());
  EXPECT_EQ(other.session->transcript().records().size(), 0u);
  // gDestructor releases the host's objects; the object stays constructed.
  update->gDestructor();
  update->gConstructor(other.status, other.session);
  EXPECT_COM_ERROR_NUMBER(update->gDBU(260223, 260224), 91);
}

TEST(GDBUTest, RunFrom260222To260224) {
  UpdateWorld world;
  addReleaseScripts(world);
  ConstructedUpdate run(world);
  run.update->gDBU(260222, 260224);
  EXPECT_GOLDEN(world.transcript(), "run-260222-260224.txt");
}

TEST(GDBUTest, FullRunFrom260200RecordsEveryBuildButTheLast) {
  UpdateWorld world;
  addReleaseScripts(world);
  ConstructedUpdate run(world);
  EXPECT_EQ(run.update->plTasks(260200), 24);
  world.clearTranscript();
  run.update->gDBU(260200, 260224);
  EXPECT_GOLDEN(world.transcript(), "run-260200-260224.txt");
  EXPECT_EQ(world.log->count("DBUSession", "WriteVersion"), 23u);
  EXPECT_EQ(world.log->count("DBUPublics", "SetBuildVersion"), 23u);
}

TEST(GDBUTest, BuildWithoutWorkAndPluginBuilds) {
  // The plug-in has work for 260230 only: builds 25 to 29 have none, 30 has the plug-in's.
  UpdateWorld world(configWith([](auto& c) {
    auto& work = c.plugin[260230];
    work.taskCount = 3;
    for (int kind : {2, 3, 4, 5, 6, 7, 0, 8})
      work.events.push_back({suite::PluginEvent::Channel::Log, kind, "Meldung " + std::to_string(kind)});
    for (int kind : {3, 2, 4})
      work.events.push_back({suite::PluginEvent::Channel::MsgBox, kind, "Box " + std::to_string(kind)});
  }));
  addReleaseScripts(world);
  ConstructedUpdate run(world);
  run.update->gDBU(260224, 260231);
  EXPECT_GOLDEN(world.transcript(), "run-260224-plugin-260230.txt");
}

// The task total is a 32-bit sum as in Basic: one that does not fit is an
// overflow, which ends the update before the build runs or is recorded.
TEST(GDBUTest, TaskTotalBeyond32BitsIsAnOverflow) {
  UpdateWorld world(configWith([](auto& c) { c.plugin[260201].taskCount = 2147483647; }));
  addReleaseScripts(world);
  ConstructedUpdate run(world);
  EXPECT_COM_ERROR(run.update->gDBU(260200, 260224), 6,
                   "QEVyDBU2602\r\n"
                   "QEVyDBU2602.CDBUpdate.mUpdateBuild (1)\r\n"
                   "QEVyDBU2602.CDBUpdate.gDBU",
                   "\u00DCberlauf");
  EXPECT_EQ(world.log->count("DBUPublics", "SetBuildVersion"), 0u);
  EXPECT_EQ(world.log->count("DBUSession", "Execute"), 0u);
  EXPECT_EQ(world.log->count("ATPlugin", "DBUpdateRun"), 0u);
}

TEST(GDBUTest, InstallationTypeOneRecordsNoIntermediateVersion) {
  UpdateWorld world(configWith([](auto& c) { c.installationType = 1; }));
  addReleaseScripts(world);
  ConstructedUpdate run(world);
  run.update->gDBU(260222, 260224);
  EXPECT_EQ(world.log->count("DBUPublics", "SetBuildVersion"), 1u);
  EXPECT_EQ(world.log->count("DBUSession", "WriteVersion"), 0u);
}

TEST(GDBUTest, FailingAreaTaskStopsTheUpdateWithTheFullChain) {
  UpdateWorld world;
  addReleaseScripts(world);
  world.session->injectFailure({"AlterColumnLength", suite::StatementMatch::any(), 1, 50100,
                                "Spalte nicht gefunden", "DBUSession"});
  ConstructedUpdate run(world);
  EXPECT_COM_ERROR(run.update->gDBU(260200, 260224), 50100,
                   "DBUSession\r\n"
                   "QEVyDBU2602.CDBUpdate_Rewe.mChangeTable_Offener_Posten_BemerkungB02\r\n"
                   "QEVyDBU2602.CDBUpdate.mCallByName (gbUpdateBuild2)\r\n"
                   "QEVyDBU2602.CDBUpdate.mUpdateBuild (2)\r\n"
                   "QEVyDBU2602.CDBUpdate.gDBU",
                   "Spalte nicht gefunden");
  EXPECT_GOLDEN(world.transcript(), "fail-area-task.txt");
}

TEST(GDBUTest, FailingScriptStatementStopsTheUpdateWith50001) {
  UpdateWorld world;
  addReleaseScripts(world);
  world.session->injectFailure({"Execute", suite::StatementMatch::pattern("Stra"), 1,
                                -2147217900, "Falsche Syntax", "Microsoft OLE DB"});
  ConstructedUpdate run(world);
  EXPECT_COM_ERROR(run.update->gDBU(260222, 260224), 50001,
                   "mImportSQLScripts\r\n"
                   "QEVyDBU2602.CDBUpdate_SQL.gUpdateBuild(260223)\r\n"
                   "QEVyDBU2602.CDBUpdate.mUpdateBuild (23)\r\n"
                   "QEVyDBU2602.CDBUpdate.gDBU",
                   "Fehler bei gUpdateBuild(260223): Fehler: Falsche Syntax; Fehlernummer: "
                   "-2147217900\r\n Statement: UPDATE t SET c = 'Stra\u00DFe'\r\n");
  EXPECT_GOLDEN(world.transcript(), "fail-script-statement.txt");
}

TEST(GDBUTest, MissingMemberWhileGatheringPluginArgumentsFailsTheBuild) {
  // Only the plug-in's own lack of DBUpdateRun is passed over.
  for (const char* operation : {"DataPath", "ConnectionInfo"}) {
    UpdateWorld world;
    addReleaseScripts(world);
    world.session->injectFailure({operation, suite::StatementMatch::any(), 1, 438,
                                  "Objekt unterst\u00FCtzt diese Eigenschaft nicht", "DBUSession"});
    ConstructedUpdate run(world);
    EXPECT_COM_ERROR(run.update->gDBU(260222, 260224), 438,
                     "DBUSession\r\n"
                     "QEVyDBU2602.CDBUpdate.mUpdateBuild (23)\r\n"
                     "QEVyDBU2602.CDBUpdate.gDBU",
                     "Objekt unterst\u00FCtzt diese Eigenschaft nicht")
        << operation;
    EXPECT_EQ(world.log->count("DBUPublics", "SetBuildVersion"), 0u) << operation;
    EXPECT_EQ(world.log->count("ATPlugin", "DBUpdateRun"), 0u) << operation;
  }
}

TEST(GDBUTest, NegativePluginCountDoesNotCancelTheBuildsOwnTasks) {
  // The build runs and reports exactly as with a plug-in that has no work.
  auto run = [](std::int32_t pluginTasks) {
    UpdateWorld world(configWith([&](auto& c) { c.plugin[260223].taskCount = pluginTasks; }));
    addReleaseScripts(world);
    ConstructedUpdate update(world);
    update.update->gDBU(260222, 260224);
    return world.transcript();
  };
  const auto withoutWork = run(0), negative = run(-5);
  auto buildLog = [](const std::vector<std::string>& lines) {
    return *std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("Host.SetStatusbar(5, (\"Datenbankupdate\", \"Datenbankupdate '26.02.23'");
    });
  };
  EXPECT_EQ(buildLog(negative), buildLog(withoutWork));
  auto statements = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                 [](const std::string& l) { return l.starts_with("DBUSession.Execute("); });
    return out;
  };
  EXPECT_EQ(statements(negative), statements(withoutWork));
  EXPECT_FALSE(statements(negative).empty());
}

TEST(GDBUTest, ScriptStoppedByTheDboCheckFailsTheBuild) {
  UpdateWorld world;
  world.addScript(260223, "UPDATE a SET b = 1\r\nGO\r\nCREATE PROCEDURE X AS SELECT 1\r\nGO\r\n"
                          "UPDATE a SET b = 2\r\nGO\r\n");
  ConstructedUpdate run(world);
  EXPECT_COM_ERROR(run.update->gDBU(260222, 260224), 50001,
                   "mImportSQLScripts\r\n"
                   "QEVyDBU2602.CDBUpdate_SQL.plTasksBuild(260223)\r\n"
                   "QEVyDBU2602.CDBUpdate.mUpdateBuild (23)\r\n"
                   "QEVyDBU2602.CDBUpdate.gDBU",
                   "Fehler bei plTasksBuild(260223): In der Zeile \r\nCREATE PROCEDURE X AS SELECT "
                   "1\r\nfehlt die DBO-Angabe!\r\n");
  EXPECT_EQ(world.session->executedStatements(), 0u);
  EXPECT_EQ(world.log->count("DBUPublics", "SetBuildVersion"), 0u);
}

TEST(GDBUTest, MissingPluginFailsWithTheDiagnosticText) {
  UpdateWorld world;
  addReleaseScripts(world);
  testsupport::ScopedEnv noServers("QEV_SERVER_REGISTRY", "/nonexistent/servers.reg");
  automation::ClassRegistry::instance().remove(host::progid::kATPlugin);
  ConstructedUpdate run(world);
  try {
    run.update->gDBU(260222, 260224);
    ADD_FAILURE() << "gDBU succeeded without a plug-in";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), 429);
    // A runtime error of the component names the component, not an empty line.
    EXPECT_EQ(e.source(), "QEVyDBU2602\r\nQEVyDBU2602.CDBUpdate.mGetMaxBuild\r\nQEVyDBU2602.CDBUpdate.gDBU");
    EXPECT_NE(e.description().find("KelvoATDotNet.tlb"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("Set moATDotNet = New KelvoATDotNet.ATPlugin"),
              std::string::npos);
  }
}

TEST(NGPathTest, EmptyDataFolderIsAnError) {
  UpdateWorld world;
  world.session->setDataPath("");
  ConstructedUpdate run(world);
  EXPECT_COM_ERROR(CDBUpdateProbe::ngPath(*run.update), 76,
                   "QEVyDBU2602\r\nQEVyDBU2602.CDBUpdate.msGetNGPath",
                   "Die Datenbanksitzung nennt keinen Datenordner: daten.ini und der NG-Ordner "
                   "k\u00F6nnen nicht bestimmt werden.");
}

TEST(NGPathTest, FromDatenIniOrBesideTheData) {
  struct Case {
    const char* dataFolder;  // below the test's root
    const char* ini;         // content of daten.ini, nullptr: no file
    const char* expected;    // below the root when relative, else as it stands
    bool relative;
  };
  const Case cases[] = {
      {"DATA/", nullptr, "DATA/NG", true},
      {"DATA", nullptr, "DATA/NG", true},
      {"DATA/", "[RELATIV]\nANDERES=x\n", "DATA/NG", true},
      {"DATA/", "[RELATIV]\nNGPATH=NGDaten\n", "DATA/NGDaten", true},
      {"DATA", "[relativ]\nngpath = /srv/ng\n", "/srv/ng", false},
      {"DATA/", "[RELATIV]\nNGPATH=\\\\server\\ng\n", "\\\\server\\ng", false},
      {"DATA/", "[RELATIV]\nNGPATH=D:\\NG\n", "D:\\NG", false},
  };
  const std::string root = (std::filesystem::temp_directory_path() / "dbu-ngpath-test").string();
  for (const auto& c : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/DATA");
    if (c.ini) std::ofstream(root + "/DATA/daten.ini") << c.ini;
    UpdateWorld world;
    world.session->setDataPath(root + "/" + c.dataFolder);
    ConstructedUpdate run(world);
    const std::string expected = c.relative ? root + "/" + c.expected : c.expected;
    EXPECT_EQ(CDBUpdateProbe::ngPath(*run.update), expected) << c.dataFolder << " " << (c.ini ? c.ini : "");
    // Computed once per object.
    std::filesystem::remove_all(root);
    EXPECT_EQ(CDBUpdateProbe::ngPath(*run.update), expected);
  }
}

}  // namespace
