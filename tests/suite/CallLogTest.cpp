#include "suite/CallLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "automation/ComError.h"
#include "automation/Dispatch.h"
#include "suite/CallRecorder.h"

namespace {

using automation::Variant;
using suite::CallLog;
using suite::CallRecord;
using suite::CallRecorder;

// The schema helper runs SQL through the session from inside its own call:
// the kept records must show the outer call first, the listeners must see
// each call once it has its result.
TEST(CallLog, NestedCallsKeepStartOrderAndReachListenersWhenDone) {
  auto log = std::make_shared<CallLog>();
  std::vector<std::string> finished;
  auto connection = log->subscribe([&](const CallRecord& r) {
    finished.push_back(r.operation + "@" + std::to_string(r.depth) + "=" + r.result.toString());
  });
  CallRecorder outer("DBUPublics", log);
  CallRecorder inner("DBUSession", log);

  outer.call("GetRegisterId", {Variant(113)}, [&] {
    inner.call("GetValue", {Variant("SELECT 1")}, [] { return Variant(7); });
    return Variant(7);
  });

  EXPECT_EQ(log->lines(), (std::vector<std::string>{
                              "DBUPublics.GetRegisterId(113) = 7",
                              "DBUSession.GetValue(\"SELECT 1\") = 7",
                          }));
  EXPECT_EQ(log->records()[0].depth, 0);
  EXPECT_EQ(log->records()[1].depth, 1);
  EXPECT_LT(log->records()[0].sequence, log->records()[1].sequence);
  EXPECT_EQ(finished, (std::vector<std::string>{"GetValue@1=7", "GetRegisterId@0=7"}));
}

// --verbose shows a statement while it runs: begun listeners see each call,
// outer before inner, before it has a result.
TEST(CallLog, BegunListenersSeeEachCallBeforeItRuns) {
  auto log = std::make_shared<CallLog>();
  std::vector<std::string> seen;
  auto begun = log->subscribeBegun([&](const CallRecord& r) {
    seen.push_back("begun " + r.operation + "@" + std::to_string(r.depth) + (r.result.isEmpty() ? "" : " with result"));
  });
  auto finished = log->subscribe([&](const CallRecord& r) { seen.push_back("finished " + r.operation); });
  CallRecorder outer("DBUPublics", log);
  CallRecorder inner("DBUSession", log);
  outer.call("SetBuildVersion", {Variant(260201)}, [&] {
    inner.call("Execute", {Variant("INSERT INTO dbo.DBUpdateVersion VALUES (260201)")}, [&] {
      seen.push_back("running");
      return Variant();
    });
    return Variant();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"begun SetBuildVersion@0", "begun Execute@1", "running",
                                            "finished Execute", "finished SetBuildVersion"}));
}

// A trace shows when each call began and how long it took, the inner calls
// within their caller's time; without times nothing reads the clock.
TEST(CallLog, RecordsTimesOnlyWhenAskedTo) {
  auto log = std::make_shared<CallLog>();
  CallRecorder outer("DBUPublics", log);
  CallRecorder inner("DBUSession", log);
  auto twoCalls = [&] {
    outer.call("SetBuildVersion", {}, [&] {
      inner.call("Execute", {Variant("UPDATE t")}, [] { return Variant(); });
      return Variant();
    });
  };
  twoCalls();
  for (const auto& r : log->records()) {
    EXPECT_FALSE(r.started) << r.operation;
    EXPECT_EQ(r.seconds, 0.0) << r.operation;
  }
  log->clear();
  log->setRecordTimes(true);
  const auto before = std::chrono::system_clock::now();
  twoCalls();
  const auto after = std::chrono::system_clock::now();
  ASSERT_EQ(log->records().size(), 2u);
  const CallRecord& caller = log->records()[0];
  const CallRecord& callee = log->records()[1];
  ASSERT_TRUE(caller.started && callee.started);
  EXPECT_LE(before, *caller.started);
  EXPECT_LE(*caller.started, *callee.started);
  EXPECT_LE(*callee.started, after);
  EXPECT_GE(callee.seconds, 0.0);
  EXPECT_GE(caller.seconds, callee.seconds);
}

TEST(CallLog, RaisedErrorIsRecordedAndRaisedAgainAsComError) {
  auto log = std::make_shared<CallLog>();
  CallRecorder recorder("DBUSession", log);

  try {
    recorder.call("Execute", {Variant("x")}, []() -> Variant {
      throw automation::ComError(50001, "DBUSession", "Zeitüberschreitung");
    });
    FAIL() << "nothing raised";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), 50001);
  }
  // Anything else a body throws leaves as the one error type.
  try {
    recorder.call("Execute", {}, []() -> Variant { throw std::runtime_error("kaputt"); });
    FAIL() << "nothing raised";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), automation::errnum::kInternalError);
    EXPECT_EQ(e.description(), "kaputt");
  }

  ASSERT_EQ(log->records().size(), 2u);
  ASSERT_TRUE(log->records()[0].error);
  EXPECT_EQ(*log->records()[0].error, (suite::CallError{50001, "DBUSession", "Zeitüberschreitung"}));
  EXPECT_EQ(log->lines()[0], "DBUSession.Execute(\"x\") !! 50001 \"Zeitüberschreitung\"");
}

struct Thing : automation::Dispatch {
  std::string typeName() const override { return "Thing"; }
};

// A session that records into the log it is itself recorded in must still be
// freed: the log keeps only the type name of an object.
TEST(CallLog, KeepsNoObjectAlive) {
  auto log = std::make_shared<CallLog>();
  auto thing = std::make_shared<Thing>();
  std::weak_ptr<Thing> weak = thing;
  CallRecorder recorder("X", log);
  Variant object{std::shared_ptr<automation::Dispatch>(thing)};
  recorder.call("Op", {object, Variant(automation::VariantArray{object, Variant(1)})},
                [&] { return object; });
  object = Variant();
  thing.reset();

  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(log->lines(),
            std::vector<std::string>{"X.Op(Object(Thing), (Object(Thing), 1)) = Object(Thing)"});
}

TEST(CallLog, WithoutKeepingRecordsListenersStillReceiveThem) {
  CallLog log;
  log.setKeepRecords(false);
  int seen = 0;
  auto connection = log.subscribe([&](const CallRecord&) { ++seen; });
  log.begin("X", "A", {});
  log.end({}, std::nullopt);
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(seen, 1);
}

TEST(CallLog, DescribeValueShowsTypeAndContent) {
  automation::VariantArray table(2, 2);
  table.at(0, 0) = Variant("Rf_ID");
  table.at(1, 0) = Variant("122");
  table.at(0, 1) = Variant("Rf_Name");
  table.at(1, 1) = Variant("'Fibu'");
  struct Case {
    Variant value;
    std::string text;
  } cases[] = {
      {Variant(), "Empty"},
      {Variant::null(), "Null"},
      {Variant::boolean(true), "True"},
      {Variant(-17), "-17"},
      {Variant(2.5), "2.5"},
      {Variant("say \"hi\""), "\"say \"\"hi\"\"\""},
      {Variant::date(automation::makeOleDate({2025, 11, 21, 6, 5, 4})), "#2025-11-21 06:05:04#"},
      {Variant(automation::VariantArray{Variant(14), Variant("a")}), "(14, \"a\")"},
      {Variant(table), "{(\"Rf_ID\", \"122\"), (\"Rf_Name\", \"'Fibu'\")}"},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::describeValue(c.value), c.text) << c.text;
}

}  // namespace
