// The accounting area's builds 2 and 3: how a session error reaches the
// driver, and which foreign-key errors build 3 passes over. What the builds
// change is in the driver's approved full-run transcript.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AreaEvents.h"
#include "support/ErrorTriple.h"
#include "areas/rewe/CDBUpdate_Rewe.h"
#include "automation/Dispatch.h"
#include "support/UpdateWorld.h"

namespace {

using automation::CallKind;
using automation::Variant;
using suite::ScriptedSession;
using testsupport::AreaEvents;
using testsupport::UpdateWorld;
using Events = std::vector<AreaEvents::Event>;

constexpr const char* kSourceB02 =
    "DBUSession\r\nQEVyDBU2602.CDBUpdate_Rewe.mChangeTable_Offener_Posten_BemerkungB02";
constexpr const char* kSourceB03 =
    "DBUSession\r\nQEVyDBU2602.CDBUpdate_Rewe.mChangeTable_AnzahlungsManagerAuftragsStamm";

// A constructed accounting area whose events are recorded into the world's log.
class ReweBuild : public ::testing::Test {
 protected:
  ReweBuild() {
    rewe.fConstructor(world.session);
    world.clearTranscript();
  }

  // gbUpdateBuild<N> by name, as the driver calls it; keeps vParam.
  Variant run(const std::string& member) {
    std::vector<Variant> args(1);
    Variant returned = rewe.invoke(member, CallKind::Method, args);
    vParam = args[0];
    return returned;
  }

  void failOnce(const char* operation, std::int32_t number, const std::string& description) {
    world.session->injectFailure(
        {operation, suite::StatementMatch::any(), 1, number, description, "DBUSession"});
  }

  UpdateWorld world;
  dbu::CDBUpdate_Rewe rewe;
  AreaEvents events{rewe, world.log};
  Variant vParam;
};

TEST_F(ReweBuild, Build2FailureHandsTheErrorOverInVParam) {
  failOnce("AlterColumnLength", 50100, "Spalte nicht gefunden");

  EXPECT_EQ(run("gbUpdateBuild2"), Variant::boolean(false));

  EXPECT_ERROR_TRIPLE(vParam, 50100, kSourceB02, "Spalte nicht gefunden");
  // The detail text came before the failure; no step follows it.
  EXPECT_EQ(events.events, (Events{{3, Variant("Aktualisiere Daten - Offener_Posten_Bemerkung")}}));

  // The error is not kept: the next run succeeds and leaves vParam alone.
  events.events.clear();
  std::vector<Variant> args{Variant("vorher")};
  EXPECT_EQ(rewe.invoke("gbUpdateBuild2", CallKind::Method, args), Variant::boolean(true));
  EXPECT_EQ(args[0], Variant("vorher"));
  EXPECT_EQ(events.events.size(), 2u);
}

struct ForeignKeyCase {
  std::string name;
  const char* failing;  // session operation that raises
  std::int32_t number;
  bool addRuns;
  bool succeeds;
};

std::vector<ForeignKeyCase> foreignKeyCases() {
  std::vector<ForeignKeyCase> cases;
  // What the session reports for a missing or an existing key.
  for (std::int32_t harmless : {50016, 50500, 50503, 50504}) {
    cases.push_back(
        {"drop raises " + std::to_string(harmless), "DropForeignKey", harmless, true, true});
    cases.push_back(
        {"add raises " + std::to_string(harmless), "AddForeignKey", harmless, true, true});
  }
  // Neighbours of the harmless numbers are real failures.
  for (std::int32_t other : {50015, 50501, 50505, 50001}) {
    cases.push_back(
        {"drop raises " + std::to_string(other), "DropForeignKey", other, false, false});
  }
  cases.push_back({"add raises 50502", "AddForeignKey", 50502, true, false});
  cases.push_back({"add raises 50017", "AddForeignKey", 50017, true, false});
  return cases;
}

TEST(ReweBuild3, HarmlessNumbersArePassedOverOthersFailTheBuild) {
  for (const ForeignKeyCase& c : foreignKeyCases()) {
    SCOPED_TRACE(c.name);
    UpdateWorld world;
    dbu::CDBUpdate_Rewe rewe;
    rewe.fConstructor(world.session);
    AreaEvents events(rewe, world.log);
    world.session->injectFailure(
        {c.failing, suite::StatementMatch::any(), 1, c.number, "Fremdschlüssel", "DBUSession"});

    std::vector<Variant> args(1);
    const Variant returned = rewe.invoke("gbUpdateBuild3", CallKind::Method, args);

    EXPECT_EQ(returned, Variant::boolean(c.succeeds));
    EXPECT_EQ(world.session->callCount(ScriptedSession::Operation::DropForeignKey), 1u);
    EXPECT_EQ(world.session->callCount(ScriptedSession::Operation::AddForeignKey),
              c.addRuns ? 1u : 0u);
    Events expected{{3, Variant("Aktualisiere Daten - AnzAuftrag")}};
    if (c.succeeds) {
      expected.emplace_back(1, Variant());
      EXPECT_TRUE(args[0].isEmpty());
    } else {
      EXPECT_ERROR_TRIPLE(args[0], c.number, kSourceB03, "Fremdschlüssel");
    }
    EXPECT_EQ(events.events, expected);
  }
}

}  // namespace
