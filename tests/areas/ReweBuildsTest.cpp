// The accounting area's builds 2 and 3: what they change through the session,
// in which order, and how a session error reaches the driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AreaEvents.h"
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
using Lines = std::vector<std::string>;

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

  void expectErrorTriple(std::int32_t number, const std::string& source,
                         const std::string& description) const {
    ASSERT_TRUE(vParam.isArray()) << testing::PrintToString(vParam);
    const auto& triple = vParam.array();
    EXPECT_EQ(triple.dimensions(), 1);
    EXPECT_EQ(triple.upperBound(), 2);
    EXPECT_EQ(triple.at(0), Variant(number));
    EXPECT_EQ(triple.at(1), Variant(source));
    EXPECT_EQ(triple.at(2), Variant(description));
  }

  UpdateWorld world;
  dbu::CDBUpdate_Rewe rewe;
  AreaEvents events{rewe, world.log};
  Variant vParam;
};

TEST_F(ReweBuild, Build2AnnouncesWidensThenSteps) {
  EXPECT_EQ(run("gbUpdateBuild2"), Variant::boolean(true));
  EXPECT_EQ(world.transcript(),
            (Lines{
                R"(Area raises evSetStatusbar(3, "Aktualisiere Daten - Offener_Posten_Bemerkung"))",
                R"(DBUSession.AlterColumnLength("Offener_Posten_Bemerkung", "dcBemerkung", 1024))",
                "Area raises evSetStatusbar(1, Empty)",
            }));
  EXPECT_EQ(events.events, (Events{{3, Variant("Aktualisiere Daten - Offener_Posten_Bemerkung")},
                                   {1, Variant()}}));
  EXPECT_TRUE(vParam.isEmpty());
}

TEST_F(ReweBuild, Build2FailureHandsTheErrorOverInVParam) {
  failOnce("AlterColumnLength", 50100, "Spalte nicht gefunden");

  EXPECT_EQ(run("gbUpdateBuild2"), Variant::boolean(false));

  expectErrorTriple(50100, kSourceB02, "Spalte nicht gefunden");
  // The detail text came before the failure; no step follows it.
  EXPECT_EQ(events.events, (Events{{3, Variant("Aktualisiere Daten - Offener_Posten_Bemerkung")}}));

  // The error is not kept: the next run succeeds and leaves vParam alone.
  events.events.clear();
  std::vector<Variant> args{Variant("vorher")};
  EXPECT_EQ(rewe.invoke("gbUpdateBuild2", CallKind::Method, args), Variant::boolean(true));
  EXPECT_EQ(args[0], Variant("vorher"));
  EXPECT_EQ(events.events.size(), 2u);
}

TEST_F(ReweBuild, Build3DropsThenAddsTheForeignKey) {
  EXPECT_EQ(run("gbUpdateBuild3"), Variant::boolean(true));
  EXPECT_EQ(
      world.transcript(),
      (Lines{
          R"(Area raises evSetStatusbar(3, "Aktualisiere Daten - AnzAuftrag"))",
          R"(DBUSession.DropForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor"))",
          R"(DBUSession.AddForeignKey("Kunden_v4", "AnzAuftrag", "Kun_Id", "flIdDebitor", 6))",
          "Area raises evSetStatusbar(1, Empty)",
      }));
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
      ASSERT_TRUE(args[0].isArray());
      const auto& triple = args[0].array();
      EXPECT_EQ(triple.at(0), Variant(c.number));
      EXPECT_EQ(triple.at(1), Variant(kSourceB03));
      EXPECT_EQ(triple.at(2), Variant("Fremdschlüssel"));
    }
    EXPECT_EQ(events.events, expected);
  }
}

}  // namespace
