// Office-organisation build 1: the e-invoice status reset. The return folders
// come from the suite's office class and lie in a documents tree that exists
// only as listed files, so nothing here touches the disk. The main path is
// approved as a transcript; the edge cases are a table of approved
// transcripts. The task never fails its build: an error becomes a problem
// report and the build still returns True.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SystemRun.h"
#include "automation/ClassRegistry.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"

namespace dbu {

// Reaches the return folder and the file test, which the task only reaches with folders.
class CDBUpdate_KOrgProbe {
 public:
  static std::string returnFolder(CDBUpdate_KOrg& area, std::int32_t office, std::int32_t year) {
    return area.msGetDokuPfadVRPRueck(office, year);
  }
  static bool fileExists(CDBUpdate_KOrg& area, const std::string& path) {
    return area.bFileExists(path);
  }
};

}  // namespace dbu

namespace {

using automation::Variant;
using testsupport::KOrgRun;
using Lines = std::vector<std::string>;

const std::string kFirstPass =
    "SELECT rv. Rg_Id, rv.Rg_Jahr, rv.Kanz_Id, rv.KanzleiIdFibu, rx.Rechnungsnummer FROM "
    "dbo.Rechnung_v4 AS rv INNER JOIN dbo.Rechnung_X AS rx ON rx.flRg_ID = rv.Rg_Id WHERE "
    "rv.Rg_Storno = -1 AND ((rx.eRechnungStatus = 11 AND rx.ddXRechnungVersendetAm > "
    "CONVERT(DATETIME, '2025-11-21 00:00:00', 120)) OR rx.eRechnungStatus = 30)";
const std::string kSecondPass =
    "SELECT rv. Rg_Id, rv.Rg_Jahr, rv.Kanz_Id, rv.KanzleiIdFibu, rx.Rechnungsnummer FROM "
    "dbo.Rechnung_v4 AS rv INNER JOIN dbo.Rechnung_X AS rx ON  rx.flRg_ID = rv.Rg_Id "
    "WHERE(rx.eRechnungStatus > 0 And rx.eRechnungStatus IS NOT NULL) AND (( rv.Rg_Storno = 0 "
    "AND rv.VersandwegLetzteRg <> 61 AND rv.VersandwegLetzteRg <> 62 AND rv.VersandwegLetzteRg "
    "<> 33 AND rv.VersandwegLetzteRg <> 34 AND rv.VersandwegLetzteRg IS NOT NULL ) OR ( "
    "rv.Rg_Storno = -1 AND rv.VersandwegStorno <> 61 AND rv.VersandwegStorno <> 62 AND "
    "rv.VersandwegStorno <> 33 AND rv.VersandwegStorno <> 34))";

// The tree in this platform's own form, so that the component's joins with
// its separator meet it; the goldens are written with '/' (asWritten).
constexpr const char* kRoot = std::filesystem::path::preferred_separator == '/'
                                  ? "/nicht/auf/der/platte/dokumente"
                                  : "\\nicht\\auf\\der\\platte\\dokumente";

// The paths below kRoot with '/', up to the quote that ends each.
std::vector<std::string> asWritten(std::vector<std::string> transcript) {
  if (std::filesystem::path::preferred_separator == '/') return transcript;
  for (auto& line : transcript)
    for (auto at = line.find(kRoot); at != std::string::npos; at = line.find(kRoot, at)) {
      const auto end = std::min(line.find('"', at), line.size());
      std::replace(line.begin() + static_cast<std::ptrdiff_t>(at), line.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
    }
  return transcript;
}

// A documents tree that exists only as listed files: office 1 has a return
// folder for 2025 holding the file of invoice RE-17; office 7 has none.
suite::SuiteConfig documents(std::vector<std::string> files = {
                                 "1/2025/Rechnungen/VRP_Rueck/RE-17_vrp_rueck_1.xml",
                                 "1/2025/Rechnungen/VRP_Rueck/R*_vrp_rueck_3.xml",
                                 "7/2024/Rechnungen/VRP_Rueck/RE-19_vrp_rueck_1.xml",
                             }) {
  auto config = testsupport::UpdateWorld::quietConfig();
  config.documentsRoot = kRoot;
  config.documentFiles = std::move(files);
  return config;
}

std::string reset(int invoice) {
  return "UPDATE dbo.Rechnung_X SET eRechnungStatus = 0 WHERE flRg_ID = " + std::to_string(invoice);
}

// Rg_Id, Rg_Jahr, Kanz_Id, KanzleiIdFibu, Rechnungsnummer.
using Invoice = std::vector<Variant>;

Invoice invoice(int id, int year, Variant office, Variant accountingOffice, Variant number) {
  return {Variant(id), Variant(year), std::move(office), std::move(accountingOffice), std::move(number)};
}

// Both passes select invoices: in the first one with and without a return
// file, and one whose accounting office (7) has no return folder for the year.
void answerMainPath(KOrgRun& r) {
  r.exists(kFirstPass);
  r.rows(kFirstPass, {invoice(4711, 2025, Variant(1), Variant(0), Variant("RE-17")),
                      invoice(4712, 2025, Variant(1), Variant(0), Variant("RE-18")),
                      invoice(4713, 2025, Variant(1), Variant(7), Variant("RE-19"))});
  r.exists(kSecondPass);
  r.rows(kSecondPass, {invoice(4720, 2025, Variant(1), Variant(0), Variant("RE-30")),
                       invoice(4721, 2024, Variant(2), Variant(0), Variant::null())});
}

TEST(KOrgBuild1, TaskCount) {
  dbu::CDBUpdate_KOrg area;
  EXPECT_EQ(area.invoke("plTasksBuild1", automation::CallKind::PropertyGet, {}), Variant(1));
}

TEST(KOrgBuild1, MainPath) {
  KOrgRun r(documents());
  answerMainPath(r);
  ASSERT_TRUE(r.run(1)) << testing::PrintToString(r.vParam);
  EXPECT_TRUE(r.vParam.isEmpty());
  EXPECT_GOLDEN(asWritten(r.transcript()), "korg/b01/1-mCHANGEDATA_eRechnungsStatus_V2602_B1.txt");
  EXPECT_EQ(r.statements(), (Lines{reset(4712), reset(4720), reset(4721)}));
}

// The first pass compares the send date strictly after the cut-off and takes
// status 30 whatever its date; the second keeps routes 61, 62, 33 and 34, a
// missing route of an invoice, and (by NULL comparison) a cancellation without one.
TEST(KOrgBuild1, PassesSelectByCutOffAndRoute) {
  for (const char* part : {"rv.Rg_Storno = -1 AND ((rx.eRechnungStatus = 11 AND "
                           "rx.ddXRechnungVersendetAm > CONVERT(DATETIME, '2025-11-21 00:00:00', "
                           "120)) OR rx.eRechnungStatus = 30)"})
    EXPECT_NE(kFirstPass.find(part), std::string::npos) << part;
  KOrgRun r(documents());
  answerMainPath(r);
  ASSERT_TRUE(r.run(1));
  Lines queries;
  for (const auto& record : r.world.log->records())
    if (record.object == "DBUSession" && record.operation == "Exists")
      queries.push_back(record.arguments.at(0).toString());
  EXPECT_EQ(queries, (Lines{kFirstPass, kSecondPass}));
}

// An office class whose document folder is given by the test.
class FixedOffice : public host::KernOfficeClass {
 public:
  explicit FixedOffice(std::string folder) : folder_(std::move(folder)) {}
  std::string typeName() const override { return "KernOfficeClass"; }
  std::string GetDocumentFolder(std::int32_t, std::int32_t, bool, std::string&) override {
    return folder_;
  }

 private:
  std::string folder_;
};

TEST(KOrgBuild1, ReturnFolderJoinsWithThisPlatformsSeparator) {
  struct Case {
    const char* documentFolder;
    const char* returnFolder;
  };
  const std::vector<Case> posix = {
      {"/docs/1/2025/", "/docs/1/2025/Rechnungen/VRP_Rueck/"},
      {"/docs/1/2025", "/docs/1/2025/Rechnungen/VRP_Rueck/"},
      {"C:\\Dokumente\\", "C:\\Dokumente\\/Rechnungen/VRP_Rueck/"},
      {"", ""},  // no document folder, no return folder
  };
  const std::vector<Case> windows = {
      {"C:\\Dokumente\\1\\2025\\", "C:\\Dokumente\\1\\2025\\Rechnungen\\VRP_Rueck\\"},
      {"\\\\fs01\\Dokumente\\1\\2025", "\\\\fs01\\Dokumente\\1\\2025\\Rechnungen\\VRP_Rueck\\"},
      {"/docs/1/2025/", "/docs/1/2025/\\Rechnungen\\VRP_Rueck\\"},
      {"", ""},
  };
  for (const auto& c : std::filesystem::path::preferred_separator == '\\' ? windows : posix) {
    KOrgRun r;
    automation::ScopedClassRegistration office(host::progid::kKernOffice, [&] {
      return std::make_shared<FixedOffice>(c.documentFolder);
    });
    EXPECT_EQ(dbu::CDBUpdate_KOrgProbe::returnFolder(r.area, 1, 2025), c.returnFolder)
        << c.documentFolder;
  }
}

TEST(KOrgBuild1, FileTestTakesThePathAsGiven) {
  KOrgRun r(documents({"Kanzlei/a.xml"}));
  const struct {
    const char* path;
    const char* tested;
    bool exists;
  } cases[] = {
      {"c", "c:\\", false},
      {"C", "C:\\", false},
      {"c:", "c:\\", false},
      {"Z:", "Z:\\", false},
      {"b5", "b5\\", false},  // two characters compared as text, as the forms are
      {"1", "1", false},
      {"", "", false},
      {"/nicht/auf/der/platte/dokumente/Kanzlei/", "/nicht/auf/der/platte/dokumente/Kanzlei/", true},
      {"/nicht/auf/der/platte/dokumente/kanzlei/", "/nicht/auf/der/platte/dokumente/kanzlei/", false},
      {"/nicht/auf/der/platte/dokumente/Kanzlei/a.xml", "/nicht/auf/der/platte/dokumente/Kanzlei/a.xml", true},
  };
  for (const auto& c : cases) {
    r.world.clearTranscript();
    EXPECT_EQ(dbu::CDBUpdate_KOrgProbe::fileExists(r.area, c.path), c.exists) << c.path;
    ASSERT_EQ(r.world.log->records().size(), 1u) << c.path;
    EXPECT_EQ(r.world.log->records()[0].arguments.at(0), Variant(c.tested)) << c.path;
  }
}

// The return file of an invoice: its number then "_vrp_rueck_", letters of
// every script in any case; a file named for an invoice counts also when its
// name starts with "."; a number that names another folder has none. A
// number with ".." names no other folder and is searched like any.
TEST(KOrgBuild1, ReturnFileOfAnInvoiceNumber) {
  const struct {
    const char* number;
    const char* file;  // in the return folder of office 1, 2025
    bool keepsStatus;
  } cases[] = {
      {"RE-17", "RE-17_vrp_rueck_1.xml", true},
      {"RE-17", "RE-170_vrp_rueck_1.xml", false},
      {"re-17", "RE-17_vrp_rueck_1.xml", true},
      {"RE-18", "RE-18_VRP_RUECK_1.xml", true},
      {"Re-\u00c4-1", "RE-\u00c4-1_vrp_rueck_1.xml", true},
      {"RE-\u00e4-1", "RE-\u00c4-1_vrp_rueck_1.xml", true},
      {"\u00c4-28", "\u00e4-28_vrp_rueck_1.xml", true},
      {"\u00dcBERGABE-3", "\u00fcbergabe-3_VRP_RUECK_1.xml", true},
      {"\u0141\u00d3D\u0179-4", "\u0142\u00f3d\u017a-4_vrp_rueck_1.xml", true},  // Latin Extended-A
      {"\u03a3-5", "\u03c3-5_vrp_rueck_1.xml", true},                                // Greek
      {"\u0416-6", "\u0436-6_vrp_rueck_1.xml", true},                                // Cyrillic
      {"\u00c4-28", "a-28_vrp_rueck_1.xml", false},  // a letter's case, not its accent
      {"\u00c4-28", "A\u0308-28_vrp_rueck_1.xml", false},  // nor its decomposed form
      {"RE..19", "RE..19_vrp_rueck_1.xml", true},
      {"..", ".._vrp_rueck_1.xml", true},
      {".RE-23", ".RE-23_vrp_rueck_1.xml", true},  // named for the invoice, dot or not
      {".RE-23", ".re-23_vrp_rueck_1.xml", true},
      {"RE-23", ".RE-23_vrp_rueck_1.xml", false},
      {"x/../RE-17", "RE-17_vrp_rueck_1.xml", false},
      {"R*", "R*_vrp_rueck_3.xml", true},  // no wildcard: the file of that very name
      {"R*", "RE-17_vrp_rueck_1.xml", false},
      {"RE-1?", "RE-17_vrp_rueck_1.xml", false},
  };
  for (const auto& c : cases) {
    KOrgRun r(documents({std::string("1/2025/Rechnungen/VRP_Rueck/") + c.file}));
    r.exists(kFirstPass);
    r.rows(kFirstPass, {invoice(4711, 2025, Variant(1), Variant(0), Variant(c.number))});
    ASSERT_TRUE(r.run(1)) << c.number;
    EXPECT_EQ(r.statements(), c.keepsStatus ? Lines{} : Lines{reset(4711)})
        << c.number << " with " << c.file;
  }
}

// Each return folder is listed once however many invoices it is searched for.
TEST(KOrgBuild1, EachReturnFolderIsListedOnce) {
  KOrgRun r(documents());
  r.exists(kFirstPass);
  std::vector<Invoice> invoices;
  for (int i = 0; i < 50; ++i)
    invoices.push_back(invoice(5000 + i, 2025, Variant(1), Variant(i % 2 ? 7 : 0),
                               Variant("RE-" + std::to_string(i))));
  invoices.push_back(invoice(5100, 2024, Variant(1), Variant(7), Variant("RE-19")));
  r.rows(kFirstPass, std::vector<std::vector<Variant>>(invoices.begin(), invoices.end()));
  ASSERT_TRUE(r.run(1));
  // Office 1 in 2025 and office 7 in 2024 have a return folder; office 7 in 2025 has none.
  EXPECT_EQ(r.world.log->count("FileSystem", "NormalFiles"), 2u);
  EXPECT_EQ(r.world.log->count("FileSystem", "PathExists"), 51u);
  EXPECT_EQ(r.statements().size(), 25u);  // none of office 1's 25 invoices has a return file
}

struct Build1Case {
  const char* name;
  std::function<suite::SuiteConfig()> config;
  std::function<void(KOrgRun&)> change;  // on top of the main path
  Lines statements;                      // executed, in order
};

std::vector<Build1Case> build1Cases() {
  auto unchanged = [] { return documents(); };
  return {
      {"no-invoice-selected", unchanged,
       [](KOrgRun& r) {
         r.exists(kFirstPass, false);
         r.exists(kSecondPass, false);
       },
       {}},
      {"first-pass-without-rows", unchanged, [](KOrgRun& r) { r.rows(kFirstPass, {}); }, {}},
      {"second-pass-only", unchanged, [](KOrgRun& r) { r.exists(kFirstPass, false); },
       {reset(4720), reset(4721)}},
      {"accounting-office-null-or-set", unchanged,
       [](KOrgRun& r) {
         r.rows(kFirstPass, {invoice(4714, 2024, Variant(7), Variant::null(), Variant("RE-19")),
                             invoice(4715, 2024, Variant(1), Variant(7), Variant("RE-20"))});
         r.exists(kSecondPass, false);
       },
       {reset(4715)}},
      {"invoice-numbers-taken-literally", unchanged,
       [](KOrgRun& r) {
         r.rows(kFirstPass, {invoice(4801, 2025, Variant(1), Variant(0), Variant("R*")),
                             invoice(4802, 2025, Variant(1), Variant(0), Variant("RE*")),
                             invoice(4803, 2025, Variant(1), Variant(0), Variant("RE-1?")),
                             invoice(4804, 2025, Variant(1), Variant(0), Variant("*")),
                             invoice(4805, 2025, Variant(1), Variant(0), Variant("../VRP_Rueck/RE-17")),
                             invoice(4806, 2025, Variant(1), Variant(0), Variant("RE/17")),
                             invoice(4807, 2025, Variant(1), Variant(0), Variant("RE\\17")),
                             invoice(4808, 2025, Variant(1), Variant(0), Variant("..")),
                             invoice(4809, 2025, Variant(1), Variant(0), Variant("re-17"))});
         r.exists(kSecondPass, false);
       },
       {reset(4802), reset(4803), reset(4804), reset(4805), reset(4806), reset(4807), reset(4808)}},
      {"failing-query-reports-and-ends-the-task", unchanged,
       [](KOrgRun& r) { r.fail("GetRows", "^SELECT rv\\. Rg_Id", -2147217871, "Zeitlimit abgelaufen"); },
       {}},
      {"failing-update-keeps-what-ran", unchanged,
       [](KOrgRun& r) { r.fail("Execute", "= 4720$", 1205, "Deadlock"); }, {reset(4712)}},
      {"without-documents-root", [] { return testsupport::UpdateWorld::quietConfig(); },
       [](KOrgRun&) {}, {reset(4720), reset(4721)}},
      {"office-class-missing", unchanged,
       [](KOrgRun&) { automation::ClassRegistry::instance().remove(host::progid::kKernOffice); },
       {reset(4720), reset(4721)}},
      {"file-system-missing", unchanged,
       [](KOrgRun& r) {
         automation::ClassRegistry::instance().remove(host::progid::kFileSystem);
         r.exists(kSecondPass, false);
       },
       {}},
  };
}

TEST(KOrgBuild1, EdgeCasesNeverFailTheBuild) {
  for (const Build1Case& c : build1Cases()) {
    SCOPED_TRACE(c.name);
    KOrgRun r(c.config());
    answerMainPath(r);
    c.change(r);
    EXPECT_TRUE(r.run(1));
    EXPECT_TRUE(r.vParam.isEmpty()) << testing::PrintToString(r.vParam);
    EXPECT_EQ(r.statements(), c.statements);
    EXPECT_GOLDEN(asWritten(r.transcript()), std::string("korg/b01-cases/") + c.name + ".txt");
  }
}

}  // namespace
