// System build 23: fresh GUIDs for employees who share theirs, with a log
// entry per change, and the portal product renamed in five places.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SystemRun.h"
#include "automation/ClassRegistry.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "suite/CallRecorder.h"

namespace {

using automation::Variant;
using testsupport::SystemRun;
using Lines = std::vector<std::string>;

constexpr const char* kTasks[] = {
    "mChangeDataPerson_v4B23",        "mChangeDatatBRFunktionB23",
    "mChangeDatattEMVAuftragswesenB23", "mChangeDataDokumentvorlagenB23",
    "mChangeDataAktenstrukturB23",    "mChangeDataAktenvorlagenStrukturB23",
};

const std::string kSharedGuid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// The tools class with GUIDs counted up, so that transcripts stay the same.
class CountingGuids : public host::KernToolsClass {
 public:
  explicit CountingGuids(std::shared_ptr<suite::CallLog> log)
      : recorder_("KernToolsClass", std::move(log)) {}
  std::string typeName() const override { return "KernToolsClass"; }
  std::string ReadIni(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::string NewGuid() override {
    return recorder_
        .call("NewGuid", {},
              [this] {
                char text[40];
                std::snprintf(text, sizeof text, "{00000000-0000-4000-8000-%012d}", ++issued_);
                return Variant(text);
              })
        .asString();
  }

 private:
  suite::CallRecorder recorder_;
  int issued_ = 0;
};

// A System run whose tools class hands out counted GUIDs.
struct Build23Run : SystemRun {
  Build23Run()
      : guids(host::progid::kKernTools,
              [log = world.log] { return std::make_shared<CountingGuids>(log); }) {}
  automation::ScopedClassRegistration guids;
};

void shareOneGuid(SystemRun& r, std::vector<std::vector<Variant>> rows) {
  r.rowsMatching("^SELECT p\\.Ps_Id, p\\.dcGuidSDN, p\\.Ps_Nr, p\\.Ps_Kurzname ", rows);
}

TEST(SystemBuild23, TaskCount) {
  dbu::CDBUpdate_System area;
  EXPECT_EQ(area.invoke("plTasksBuild23", automation::CallKind::PropertyGet, {}), Variant(6));
}

TEST(SystemBuild23, MainPathTaskByTask) {
  Build23Run r;
  // Two employees share a GUID; the second has two employment records.
  shareOneGuid(r, {{Variant(2001), Variant(kSharedGuid), Variant(10001), Variant("Meyer")},
                   {Variant(2002), Variant(kSharedGuid), Variant(10002), Variant("Schulz")},
                   {Variant(2002), Variant(kSharedGuid), Variant(10002), Variant("Schulz")}});

  ASSERT_TRUE(r.run(23)) << testing::PrintToString(r.vParam);

  const auto parts = r.taskTranscripts();
  ASSERT_EQ(parts.size(), 6u);
  for (std::size_t i = 0; i < parts.size(); ++i)
    EXPECT_GOLDEN(parts[i], "system/b23/" + std::to_string(i + 1) + "-" + kTasks[i] + ".txt");
}

TEST(SystemBuild23, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(SystemRun&)> change;
  };
  const Case cases[] = {
      {"no-shared-guids", [](SystemRun&) {}},
      {"null-short-name-and-number",
       [](SystemRun& r) {
         shareOneGuid(r, {{Variant(2001), Variant(kSharedGuid), Variant::null(), Variant::null()},
                          {Variant(2003), Variant(kSharedGuid), Variant(10003), Variant("O'Neill")}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build23Run r;
    c.change(r);
    ASSERT_TRUE(r.run(23)) << testing::PrintToString(r.vParam);
    EXPECT_GOLDEN(r.taskTranscripts().at(0), std::string("system/b23-cases/") + c.name + ".txt");
  }
}

TEST(SystemBuild23, FailingRenameStopsTheBuildWithItsStatement) {
  Build23Run r;
  r.fail("Execute", "^UPDATE tEMVAuftragswesen SET AUF_FactoringVersandweg ", -2147217900,
         "Ungültiger Spaltenname 'AUF_FactoringVersandweg'.");

  EXPECT_FALSE(r.run(23));

  EXPECT_TRUE(r.hasErrorTriple(
      -2147217900, "DBUSession\r\nQEVyDBU2602.CDBUpdate_System.mChangeDatattEMVAuftragswesenB23",
      "Ungültiger Spaltenname 'AUF_FactoringVersandweg'.\r\nUPDATE tEMVAuftragswesen SET "
      "AUF_FactoringVersandweg = REPLACE(AUF_FactoringVersandweg, 'VALMERO Rapido', 'VALMERO "
      "Direkt')"));
  // The first statement of the task ran; no later task did.
  EXPECT_EQ(r.taskTranscripts().size(), 3u);
  EXPECT_EQ(r.statements().back(),
            "UPDATE tEMVAuftragswesen SET AUF_VersandwegRG = REPLACE(AUF_VersandwegRG, 'VALMERO "
            "Rapido', 'VALMERO Direkt')");
}

TEST(SystemBuild23, ToolsObjectThatCannotBeCreatedCarriesTheDiagnosticALaterFailureDoesNot) {
  {
    SystemRun r;
    automation::ScopedClassRegistration broken(
        host::progid::kKernTools, []() -> std::shared_ptr<automation::Dispatch> {
          throw automation::ComError(429, "srvKern", "Objekterstellung nicht möglich");
        });
    EXPECT_FALSE(r.run(23));
    EXPECT_TRUE(r.hasErrorTriple(
        429, "srvKern\r\nQEVyDBU2602.CDBUpdate_System.mChangeDataPerson_v4B23",
        "Objekterstellung nicht möglich (Komponente 'srvKern.dll' konnte nicht erstellt werden: "
        "Set oKern = New srvKern.KernToolsClass)"));
  }
  {
    Build23Run r;
    shareOneGuid(r, {{Variant(2001), Variant(kSharedGuid), Variant(10001), Variant("Meyer")},
                     {Variant(2002), Variant(kSharedGuid), Variant(10002), Variant("Schulz")}});
    r.fail("Execute", "^UPDATE Person_v4 ", 547, "Konflikt mit CHECK", 2);
    EXPECT_FALSE(r.run(23));
    EXPECT_TRUE(r.hasErrorTriple(
        547, "DBUSession\r\nQEVyDBU2602.CDBUpdate_System.mChangeDataPerson_v4B23",
        "Konflikt mit CHECK\r\nUPDATE Person_v4 SET dcGuidSDN = "
        "'{00000000-0000-4000-8000-000000000002}' WHERE Ps_Id = 2002"));
    // Both changes were logged before their statements ran; the first stays.
    std::size_t logged = 0;
    for (const auto& [code, payload] : r.events.events) logged += code == 5 ? 1 : 0;
    EXPECT_EQ(logged, 2u);
    EXPECT_EQ(r.statements().size(), 1u);
  }
}

}  // namespace
