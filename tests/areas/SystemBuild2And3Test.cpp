// System builds 2 and 3: the annual-file parent of template 118/118030 and
// the rights functions of the open-items clearing run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SystemRun.h"

namespace {

using automation::Variant;
using testsupport::SystemRun;

std::string functionQuery(int id) {
  return "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = " + std::to_string(id);
}

TEST(SystemBuild2And3, TaskCounts) {
  dbu::CDBUpdate_System area;
  for (const char* member : {"plTasksBuild2", "plTasksBuild3"})
    EXPECT_EQ(area.invoke(member, automation::CallKind::PropertyGet, {}), Variant(1)) << member;
}

TEST(SystemBuild2And3, Build2PlacesTheTemplateUnderTheAnnualFileParent) {
  SystemRun r;
  r.registerId(112, 3001);
  ASSERT_TRUE(r.run(2));
  EXPECT_GOLDEN(r.transcript(), "system/b02/1-mChangeDataDokumentvorlagenB02.txt");
}

TEST(SystemBuild2And3, Build2WithoutParentChangesNothingAndStillSteps) {
  SystemRun r;
  r.registerId(112, 0);
  ASSERT_TRUE(r.run(2));
  EXPECT_TRUE(r.statements().empty());
  EXPECT_GOLDEN(r.transcript(), "system/b02-cases/register-0.txt");
}

TEST(SystemBuild2And3, Build2FailureCarriesTheStatement) {
  SystemRun r;
  r.registerId(112, 3001);
  r.fail("Execute", "^UPDATE tDokVRegTreeDefault ", 208, "Ungültiger Objektname");
  EXPECT_FALSE(r.run(2));
  EXPECT_TRUE(r.hasErrorTriple(
      208, "DBUSession\r\nQEVyDBU2602.CDBUpdate_System.mChangeDataDokumentvorlagenB02",
      "Ungültiger Objektname\r\nUPDATE tDokVRegTreeDefault SET flParentRegJahresakte = 3001 WHERE "
      "flIDApp = 118 AND dlDokVKey = 118030"));
  // The template row changed before the failure stays changed.
  EXPECT_EQ(r.statements().size(), 1u);
}

TEST(SystemBuild2And3, Build3InsertsTheEightFunctionsParentFirst) {
  SystemRun r;
  ASSERT_TRUE(r.run(3));
  EXPECT_GOLDEN(r.transcript(), "system/b03/1-mChangeDataBRFunktionOPAusLauf_Build03.txt");
}

TEST(SystemBuild2And3, Build3LeavesExistingFunctionsAlone) {
  SystemRun r;
  for (int id : {122, 125, 129}) r.exists(functionQuery(id));
  ASSERT_TRUE(r.run(3));
  EXPECT_GOLDEN(r.transcript(), "system/b03-cases/some-present.txt");
}

TEST(SystemBuild2And3, Build3FailureCarriesTheLastExistenceQuery) {
  SystemRun r;
  r.fail("Execute", "^INSERT INTO BRFunktion ", 2627, "Verletzung der PRIMARY KEY-Einschränkung", 3);
  EXPECT_FALSE(r.run(3));
  EXPECT_TRUE(r.hasErrorTriple(
      2627,
      "DBUSession\r\n"
      "QEVyDBU2602.CDBUpdate_System.mChangeDataBRFunktionOPAusLauf_Build03",
      "Verletzung der PRIMARY KEY-Einschränkung\r\n" + functionQuery(124)));
  // The two functions written before stay.
  EXPECT_EQ(r.statements().size(), 2u);
}

}  // namespace
