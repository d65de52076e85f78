// Build 1: the e-invoice status reset. Cancelled invoices sent as e-invoices
// after the cut-off lose their status unless their return folder holds a
// return file; invoices whose dispatch route keeps no status lose it too. The
// task never fails its build: errors become a problem report.
#include "areas/korg/CDBUpdate_KOrg.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "areas/frame/CaseFold.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "automation/ClassRegistry.h"
#include "automation/ComError.h"
#include "automation/Text.h"
#include "errors/KernErrorHandling.h"
#include "host/FileSystem.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "host/SuiteGlobal.h"

namespace dbu {

using automation::ComError;
using automation::Variant;
using automation::VariantArray;

namespace {

// Cancelled invoices whose e-invoice went out after the cut-off (status 11) or
// whose status is 30. The cut-off date follows as an SQL literal.
constexpr std::string_view kFirstPassHead =
    "SELECT rv. Rg_Id, rv.Rg_Jahr, rv.Kanz_Id, rv.KanzleiIdFibu, rx.Rechnungsnummer "
    "FROM dbo.Rechnung_v4 AS rv "
    "INNER JOIN dbo.Rechnung_X AS rx ON rx.flRg_ID = rv.Rg_Id "
    "WHERE rv.Rg_Storno = -1 "
    "AND ((rx.eRechnungStatus = 11 AND rx.ddXRechnungVersendetAm > ";
constexpr std::string_view kFirstPassTail = ") OR rx.eRechnungStatus = 30)";
constexpr automation::DateParts kFirstPassCutOff{2025, 11, 21, 0, 0, 0};

// Invoices with a status whose dispatch route keeps none (61, 62, 33 and 34 keep it).
constexpr std::string_view kSecondPass =
    "SELECT rv. Rg_Id, rv.Rg_Jahr, rv.Kanz_Id, rv.KanzleiIdFibu, rx.Rechnungsnummer "
    "FROM dbo.Rechnung_v4 AS rv "
    "INNER JOIN dbo.Rechnung_X AS rx ON  rx.flRg_ID = rv.Rg_Id "
    "WHERE(rx.eRechnungStatus > 0 And rx.eRechnungStatus IS NOT NULL) "
    "AND "
    "(( "
    "rv.Rg_Storno = 0 "
    "AND rv.VersandwegLetzteRg <> 61 AND rv.VersandwegLetzteRg <> 62 AND rv.VersandwegLetzteRg "
    "<> 33 AND rv.VersandwegLetzteRg <> 34 AND rv.VersandwegLetzteRg IS NOT NULL "
    ") OR ( "
    "rv.Rg_Storno = -1 "
    "AND rv.VersandwegStorno <> 61 AND rv.VersandwegStorno <> 62 AND rv.VersandwegStorno <> 33 "
    "AND rv.VersandwegStorno <> 34"
    "))";

constexpr std::string_view kReturnFileSuffix = "_vrp_rueck_";

std::string statusResetStatement(const Variant& invoiceId) {
  return "UPDATE dbo.Rechnung_X SET eRechnungStatus = 0 WHERE flRg_ID = " + text(integerKey(invoiceId));
}

}  // namespace

namespace korg_area {

// The return folders one run of the status reset has searched, each listed
// once: a search per invoice would read a folder of thousands of files once
// for each of thousands of invoices. Names are kept case-folded and sorted,
// so that a prefix is found by one binary search.
class ReturnFolderIndex {
 public:
  using Lister = std::function<std::vector<std::string>()>;

  // Whether `folder` holds a file whose name starts with `prefix`, letters
  // of every script compared without regard to case as the platform's
  // directory search compares them. `list` gives the folder's names the
  // first time.
  bool holdsNameStartingWith(const std::string& folder, std::string_view prefix, const Lister& list) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      std::vector<std::string> names = list();
      for (auto& name : names) name = foldCase(name);
      std::sort(names.begin(), names.end());
      it = folders_.emplace(folder, std::move(names)).first;
    }
    const std::string wanted = foldCase(prefix);
    const std::vector<std::string>& names = it->second;
    const auto first = std::lower_bound(names.begin(), names.end(), wanted);
    return first != names.end() && first->starts_with(wanted);
  }

 private:
  std::map<std::string, std::vector<std::string>> folders_;
};

}  // namespace korg_area

using korg_area::ReturnFolderIndex;

void CDBUpdate_KOrg::mCHANGEDATA_eRechnungsStatus_V2602_B1() {
  try {
    const std::string firstPass =
        std::string(kFirstPassHead) +
        db().SQLDate(Variant::date(automation::makeOleDate(kFirstPassCutOff)), 0) +
        std::string(kFirstPassTail);
    if (db().Exists(firstPass)) {
      const Variant rows = db().GetRows(firstPass);
      if (rows.isEmpty()) return;
      ReturnFolderIndex returnFolders;
      forEachRow(rows, [&](const VariantArray& a, std::int64_t j) {
        // An unset accounting office is 0; NULL counts as unset too.
        const Variant& accountingOffice = a.at(3, j);
        const std::int32_t office = accountingOffice.isNull() || accountingOffice.toLong() == 0
                                        ? a.at(2, j).toLong()
                                        : accountingOffice.toLong();
        const std::int32_t year = a.at(1, j).toLong();
        const std::string folder = msGetDokuPfadVRPRueck(office, year);
        // Without a return folder nothing is decided.
        if (!bFileExists(folder)) return;
        // A NULL number joins as an empty text.
        const Variant& number = a.at(4, j);
        if (hasReturnFile(returnFolders, folder, number.isNull() ? std::string() : number.toString()))
          return;
        db().Execute(statusResetStatement(a.at(0, j)));
      });
    }
    const std::string secondPass(kSecondPass);
    if (!db().Exists(secondPass)) return;
    forEachRow(db().GetRows(secondPass), [&](const VariantArray& a, std::int64_t j) {
      db().Execute(statusResetStatement(a.at(0, j)));
    });
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "mCHANGEDATA_eRechnungsStatus_V2602_B1", typeName(), false, {});
  }
}

std::string CDBUpdate_KOrg::msGetDokuPfadVRPRueck(std::int32_t office, std::int32_t year) {
  std::string diagnostic;  // kept until the office object exists
  try {
    diagnostic = globalHelper()->CheckComponent("srvKern.dll",
                                                "Set oKernOffice = New srvKern.KernOfficeClass");
    auto oKernOffice = automation::createObjectAs<host::KernOfficeClass>(host::progid::kKernOffice);
    diagnostic.clear();
    std::string message;
    std::string folder = oKernOffice->GetDocumentFolder(office, year, true, message);
    // An office without a document folder has no return folder; a separator
    // put in front of "Rechnungen" would turn it into a folder at the root.
    if (folder.empty()) return {};
    constexpr char separator = std::filesystem::path::preferred_separator;
    if (folder.back() != separator) folder += separator;
    return folder + "Rechnungen" + separator + "VRP_Rueck" + separator;
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "msGetDokuPfadVRPRueck", typeName(), false, diagnostic);
    return {};
  }
}

bool CDBUpdate_KOrg::bFileExists(const std::string& path) {
  try {
    // Only the range tests use the lower-case form: this file system tells case apart.
    const std::string lower = automation::toLowerAscii(path);
    std::string tested = path;
    if (lower.size() == 1 && lower >= "a" && lower <= "z") tested = path + ":\\";
    else if (lower.size() == 2 && lower >= "a:" && lower <= "z:") tested = path + "\\";
    return fileSystem()->PathExists(tested);
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "bFileExists", typeName(), false, {});
    return false;
  }
}

bool CDBUpdate_KOrg::hasReturnFile(ReturnFolderIndex& folders, const std::string& folder,
                                   const std::string& invoiceNumber) {
  // The number comes from the database and is taken literally: a number that
  // could name another folder has no return file in this one. (A name of
  // this folder may hold "..": that names no other folder.)
  if (invoiceNumber.find_first_of("/\\") != std::string::npos) return false;
  return folders.holdsNameStartingWith(folder, invoiceNumber + std::string(kReturnFileSuffix),
                                       [&] { return fileSystem()->NormalFiles(folder); });
}

std::shared_ptr<host::FileSystem> CDBUpdate_KOrg::fileSystem() const {
  return automation::createObjectAs<host::FileSystem>(host::progid::kFileSystem);
}

}  // namespace dbu
