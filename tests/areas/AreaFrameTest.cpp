// The area updater frame as the driver sees it: the by-name build members,
// construction and destruction, and the relay of the session's and the schema
// helper's events.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/AreaEvents.h"
#include "areas/korg/CDBUpdate_KOrg.h"
#include "areas/rewe/CDBUpdate_Rewe.h"
#include "areas/steuern/CDBUpdate_Steuern.h"
#include "areas/system/CDBUpdate_System.h"
#include "automation/ClassRegistry.h"
#include "automation/Dispatch.h"
#include "host/ProgIds.h"
#include "areas/sql/CDBUpdate_SQL.h"
#include "suite/SchemaHelper.h"
#include "support/ComErrorAssert.h"
#include "support/UpdateWorld.h"

namespace {

using automation::CallKind;
using automation::Variant;
using automation::VariantArray;
using dbu::AreaUpdater;
using testsupport::AreaEvents;
using testsupport::UpdateWorld;
using Events = std::vector<AreaEvents::Event>;

// Pairs a name, used only in failure messages and traces, with a factory, so one loop can run the
// same checks over every area through the AreaUpdater base.
struct AreaKind {
  const char* name;
  // Each call returns a fresh area that has no session; tests that need a bound area call
  // fConstructor on it themselves.
  std::function<std::unique_ptr<AreaUpdater>()> make;
};

const AreaKind kRewe{"CDBUpdate_Rewe", [] { return std::make_unique<dbu::CDBUpdate_Rewe>(); }};
const AreaKind kSteuern{"CDBUpdate_Steuern",
                        [] { return std::make_unique<dbu::CDBUpdate_Steuern>(); }};
const AreaKind kSystem{"CDBUpdate_System",
                       [] { return std::make_unique<dbu::CDBUpdate_System>(); }};
const AreaKind kKOrg{"CDBUpdate_KOrg", [] { return std::make_unique<dbu::CDBUpdate_KOrg>(); }};
const AreaKind kSql{"CDBUpdate_SQL", [] { return std::make_unique<dbu::CDBUpdate_SQL>(); }};
// Both relay tests loop over this list, so every kind listed here gets the session relay check and
// the schema helper relay check.
const AreaKind kAllAreas[] = {kRewe, kSteuern, kSystem, kKOrg, kSql};

// A by-name build has two outputs: its return value and vParam as the call left it. A failing
// build writes an array into vParam, element 0 the error number and element 1 the source chain.
struct BuildResult {
  Variant returned;
  Variant vParam;
};

// gbUpdateBuild<N> the way the driver calls it: by name, vParam by reference.
BuildResult runBuild(AreaUpdater& area, const std::string& member, Variant vParam = {}) {
  // vParam travels as the only argument slot, and invoke may overwrite that slot in place.
  std::vector<Variant> args{std::move(vParam)};
  // The build is dispatched by member name with CallKind::Method, the same path the driver uses
  // for gbUpdateBuild<N>.
  Variant returned = area.invoke(member, CallKind::Method, args);
  // args[0] is read after the call, not the moved-from parameter, so the caller sees whatever the
  // build wrote into vParam.
  return {std::move(returned), std::move(args[0])};
}

// Stands in for the schema helper's program id and keeps a weak handle on
// every helper an area creates, so a test can raise its events.
class HelperSpy {
 public:
  // While the spy lives, every creation under kDBUPublics runs this lambda. It builds a helper on
  // the world's log, so that helper's Init and Release calls are counted like any other's. The
  // lambda captures this, so the spy has to stay where it was built.
  explicit HelperSpy(std::shared_ptr<suite::CallLog> log)
      : registration_(host::progid::kDBUPublics, [this, log] {
          auto helper = std::make_shared<suite::SchemaHelper>(log);
          // Only a weak_ptr is stored, so the spy never keeps a helper alive; expired() later
          // shows whether the area let go of it.
          created.push_back(helper);
          return helper;
        }) {}

  // One entry per helper made, in creation order. The tests expect exactly one after a single
  // fConstructor.
  std::vector<std::weak_ptr<suite::SchemaHelper>> created;

 private:
  // The registration ends with the spy, so the factory swap lasts exactly as long as the spy's
  // scope.
  automation::ScopedClassRegistration registration_;
};

// --- build table --------------------------------------------------------------

TEST(AreaBuildTable, TaskCountsNeedNoConstruction) {
  // The world is built only so its transcript can be checked. Reading counts and making areas must
  // leave it empty.
  UpdateWorld world;
  // Each case gives an area, a member spelling and the count it must return. The mixed spellings
  // (PLTASKSBUILD2, pltasksbuild3, PlTasksBuild1) show that lookup by name ignores case.
  const struct {
    const AreaKind& area;
    const char* member;
    std::int32_t tasks;
  } cases[] = {
      {kRewe, "plTasksBuild1", 0},    {kRewe, "plTasksBuild2", 1}, {kRewe, "plTasksBuild3", 1},
      {kSteuern, "plTasksBuild1", 0}, {kRewe, "PLTASKSBUILD2", 1}, {kRewe, "pltasksbuild3", 1},
      {kSteuern, "PlTasksBuild1", 0},
  };
  for (const auto& c : cases) {
    auto area = c.area.make();
    // A count is read as a property with no arguments, on an area that was never given a session.
    const Variant answer = area->invoke(c.member, CallKind::PropertyGet, {});
    EXPECT_EQ(answer, Variant(c.tasks)) << c.area.name << "." << c.member;
    // Reading a count leaves the area unconstructed, so counts can be asked for before
    // fConstructor.
    EXPECT_FALSE(area->constructed()) << c.area.name;
  }
  EXPECT_TRUE(world.transcript().empty());
}

// Builds outside the release's table (of every area, also once System and
// KOrg carry their builds) and members the driver must not reach by name.
TEST(AreaBuildTable, MissingMembersRaise438) {
  // Rewe answers builds 1 to 3 and Steuern only build 1, so a number past those, build 0 or no
  // number at all fails. Internal procedures such as fConstructor or a task method cannot be
  // reached through invoke either. Each of these raises error 438.
  UpdateWorld world;
  const struct {
    const AreaKind& area;
    const char* member;
    CallKind kind;
  } cases[] = {
      {kRewe, "plTasksBuild4", CallKind::PropertyGet},
      {kRewe, "gbUpdateBuild4", CallKind::Method},
      {kRewe, "plTasksBuild0", CallKind::PropertyGet},
      {kRewe, "plTasksBuild", CallKind::PropertyGet},
      {kSteuern, "plTasksBuild2", CallKind::PropertyGet},
      {kSteuern, "gbUpdateBuild2", CallKind::Method},
      {kSystem, "plTasksBuild4", CallKind::PropertyGet},
      {kSystem, "gbUpdateBuild21", CallKind::Method},
      {kKOrg, "plTasksBuild3", CallKind::PropertyGet},
      {kKOrg, "gbUpdateBuild22", CallKind::Method},
      {kRewe, "fConstructor", CallKind::Method},
      {kRewe, "fDestructor", CallKind::Method},
      {kRewe, "mWriteLogFile", CallKind::Method},
      {kRewe, "mChangeTable_Offener_Posten_BemerkungB02", CallKind::Method},
  };
  for (const auto& c : cases) {
    auto area = c.area.make();
    // A method call gets the one vParam slot and a property get gets none, so the error comes from
    // the name and not from a wrong number of arguments.
    std::vector<Variant> args(c.kind == CallKind::Method ? 1 : 0);
    EXPECT_COM_ERROR_NUMBER(area->invoke(c.member, c.kind, args), 438)
        << c.area.name << "." << c.member;
  }
}

// Build 1 of Rewe and Steuern counts 0 tasks in the table test, yet its build call still reports
// success.
TEST(AreaBuildTable, EmptyBuildOneReturnsTrueWithoutEventOrCall) {
  for (const AreaKind* kind : {&kRewe, &kSteuern}) {
    SCOPED_TRACE(kind->name);
    UpdateWorld world;
    auto area = kind->make();
    // The area is constructed before events are attached and before both transcripts are cleared,
    // so only what the build itself does can remain.
    area->fConstructor(world.session);
    AreaEvents events(*area, world.log);
    world.clearTranscript();
    world.session->clearTranscript();

    // A marker string goes in as vParam; getting it back unchanged shows the build never wrote to
    // it.
    const BuildResult result = runBuild(*area, "gbUpdateBuild1", Variant("unverändert"));

    EXPECT_EQ(result.returned, Variant::boolean(true));
    EXPECT_EQ(result.vParam, Variant("unverändert"));
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(world.transcript().empty());
    EXPECT_TRUE(world.session->transcript().records().empty());
  }
}

// --- lifecycle ------------------------------------------------------------------

TEST(AreaLifecycle, SecondConstructorAfterDestructorLeavesTheAreaUnbound) {
  // Two worlds give two sessions and two logs, so the asserts can tell which session a build
  // reached.
  UpdateWorld world, other;
  dbu::CDBUpdate_Rewe rewe;
  rewe.fConstructor(world.session);
  // After fDestructor, a second fConstructor marks the area constructed but gives it no usable
  // binding. Build 2 then fails with error 91, and neither session sees an AlterColumnLength call.
  rewe.fDestructor();
  rewe.fConstructor(other.session);
  EXPECT_TRUE(rewe.constructed());

  const BuildResult result = runBuild(rewe, "gbUpdateBuild2");

  EXPECT_EQ(result.returned, Variant::boolean(false));
  ASSERT_TRUE(result.vParam.isArray());
  // Element 0 of the failure array is the error number.
  EXPECT_EQ(result.vParam.array().at(0), Variant(91));
  // Element 1 is the source chain, one procedure per CR LF line. Here it must end with build 2's
  // task procedure.
  const std::string source = result.vParam.array().at(1).toString();
  EXPECT_TRUE(
      source.ends_with("\r\nQEVyDBU2602.CDBUpdate_Rewe.mChangeTable_Offener_Posten_BemerkungB02"))
      << source;
  EXPECT_EQ(world.session->callCount(suite::ScriptedSession::Operation::AlterColumnLength), 0u);
  EXPECT_EQ(other.session->callCount(suite::ScriptedSession::Operation::AlterColumnLength), 0u);
  // One helper for the one construction (the newest world's registration makes it).
  EXPECT_EQ(world.log->count("DBUPublics", "Init") + other.log->count("DBUPublics", "Init"), 1u);
}

// A second fConstructor without fDestructor in between is ignored. Build 2 reaches only the first
// world's session, and only one helper Init is logged across both logs.
TEST(AreaLifecycle, SecondConstructorKeepsTheFirstSessionAndHelper) {
  UpdateWorld world, other;
  dbu::CDBUpdate_Rewe rewe;
  rewe.fConstructor(world.session);
  rewe.fConstructor(other.session);

  EXPECT_EQ(runBuild(rewe, "gbUpdateBuild2").returned, Variant::boolean(true));
  EXPECT_EQ(world.session->callCount(suite::ScriptedSession::Operation::AlterColumnLength), 1u);
  EXPECT_EQ(other.session->callCount(suite::ScriptedSession::Operation::AlterColumnLength), 0u);
  EXPECT_EQ(world.log->count("DBUPublics", "Init") + other.log->count("DBUPublics", "Init"), 1u);
}

TEST(AreaLifecycle, FailingHelperCreationChainsFConstructorAndLeavesTheAreaUnconstructed) {
  UpdateWorld world;
  dbu::CDBUpdate_Rewe rewe;
  {
    // The failing factory replaces the helper's creation only inside this block. Once the block
    // closes, the world's own registration applies again, so the later fConstructor can succeed.
    automation::ScopedClassRegistration failing(
        host::progid::kDBUPublics, []() -> std::shared_ptr<automation::Dispatch> {
          // The factory raises error 70 with its own source. fConstructor must pass it on with the
          // same number and description and with its own name added as a new line of the source.
          throw automation::ComError(70, "QEVyDBUPublics", "Zugriff verweigert");
        });
    EXPECT_COM_ERROR(rewe.fConstructor(world.session), 70,
                     "QEVyDBUPublics\r\nQEVyDBU2602.CDBUpdate_Rewe.fConstructor",
                     "Zugriff verweigert");
  }
  // A failed helper creation leaves the area unconstructed, unlike the destructor case above where
  // a later fConstructor still marks it constructed.
  EXPECT_FALSE(rewe.constructed());
  // Not constructed, so a later call may bind.
  rewe.fConstructor(world.session);
  EXPECT_TRUE(rewe.constructed());
  EXPECT_EQ(runBuild(rewe, "gbUpdateBuild2").returned, Variant::boolean(true));
}

TEST(AreaLifecycle, DestructorReleasesTheHelperWithoutCallingRelease) {
  UpdateWorld world;
  HelperSpy spy(world.log);
  dbu::CDBUpdate_Steuern steuern;
  steuern.fConstructor(world.session);
  // One fConstructor makes one helper, and the area holds it, so the weak handle is still live.
  ASSERT_EQ(spy.created.size(), 1u);
  EXPECT_FALSE(spy.created[0].expired());

  // After fDestructor the helper has no owner left, yet the log shows no Release call on it: the
  // area drops its reference without calling that member.
  steuern.fDestructor();

  EXPECT_TRUE(spy.created[0].expired());
  EXPECT_EQ(world.log->count("DBUPublics", "Release"), 0u);
}

// --- relay ----------------------------------------------------------------------

TEST(AreaRelay, SessionEventsBecomeAreaEventsUntilTheDestructor) {
  for (const AreaKind& kind : kAllAreas) {
    SCOPED_TRACE(kind.name);
    UpdateWorld world;
    auto area = kind.make();
    // The recorder is attached before fConstructor in this test.
    AreaEvents events(*area, world.log);
    area->fConstructor(world.session);

    // Each session event turns into one area event: initialize becomes code 0 with its count,
    // update becomes code 1 with Empty, information becomes 2 and detail becomes 3. An empty text
    // passes through as an empty string.
    world.session->raiseStatusInitialize(17);
    world.session->raiseStatusUpdate();
    world.session->raiseStatusInformation("Kopiere Daten");
    world.session->raiseStatusDetailInformation("");
    EXPECT_EQ(
        events.events,
        (Events{
            {0, Variant(17)}, {1, Variant()}, {2, Variant("Kopiere Daten")}, {3, Variant("")}}));

    // After fDestructor, further session events add nothing and the count stays at 4, so the
    // destructor unhooks the relay.
    area->fDestructor();
    world.session->raiseStatusInitialize(3);
    world.session->raiseStatusUpdate();
    world.session->raiseStatusInformation("nach dem Ende");
    world.session->raiseStatusDetailInformation("nach dem Ende");
    EXPECT_EQ(events.events.size(), 4u);
  }
}

// Destroying the area without fDestructor must still remove its handlers from the session's four
// events.
TEST(AreaRelay, SessionOutlivingTheAreaKeepsNoHandler) {
  UpdateWorld world;
  {
    dbu::CDBUpdate_Rewe rewe;
    rewe.fConstructor(world.session);
  }
  // The area ended without fDestructor: a handler left behind would call into it.
  EXPECT_EQ(world.session->StatusInitialize.handlerCount(), 0u);
  EXPECT_EQ(world.session->StatusUpdate.handlerCount(), 0u);
  EXPECT_EQ(world.session->StatusInformation.handlerCount(), 0u);
  EXPECT_EQ(world.session->StatusDetailInformation.handlerCount(), 0u);
  // These events are raised after the area is gone; they must find no handler that calls into it.
  world.session->raiseStatusInitialize(1);
  world.session->raiseStatusDetailInformation("x");
}

// Events raised by the helper reach the area's listeners with code and payload unchanged,
// including codes 4 and 5, which the session relay never produces.
TEST(AreaRelay, SchemaHelperEventsAreRelayedUnchanged) {
  for (const AreaKind& kind : kAllAreas) {
    SCOPED_TRACE(kind.name);
    UpdateWorld world;
    HelperSpy spy(world.log);
    auto area = kind.make();
    AreaEvents events(*area, world.log);
    area->fConstructor(world.session);
    ASSERT_EQ(spy.created.size(), 1u);

    // A three-part log entry: an operation name, a text and a marker, the same shape as the
    // warning entry in the SQL tests.
    const Variant entry(VariantArray{Variant("InsertRecord"), Variant("Zeile übersprungen"),
                                     Variant("--> INFORMATION")});
    const Events raised{
        {5, entry}, {0, Variant(17)}, {4, Variant::integer(2)}, {3, Variant("")}, {1, Variant()}};
    // lock() gives null if the helper is already gone; nothing is raised then, and the comparison
    // below reports it as a failure instead of a crash.
    if (auto helper = spy.created[0].lock()) {
      for (const auto& [code, payload] : raised) helper->evSetStatusbar.raise(code, payload);
    }
    EXPECT_EQ(events.events, raised);

    area->fDestructor();
    // The destructor also frees the helper in every area kind.
    EXPECT_TRUE(spy.created[0].expired());
  }
}

}  // namespace
