#include "areas/sql/CDBUpdate_SQL.h"

#include "automation/Codepage.h"
#include "automation/ComError.h"
#include "automation/Text.h"
#include "host/DBUStatusEvent.h"
#include "host/SessionErrors.h"
#include "scripts/ScriptResources.h"

namespace dbu {

using automation::ComError;
using automation::Variant;

namespace {

// Runs one step; "no command text" from it is passed over and the next step follows.
template <class Step>
void resumeOnNoCommandText(Step&& step) {
  try {
    step();
  } catch (const ComError& e) {
    if (e.number() != host::sessionerr::kNoCommandText) throw;
  }
}
}  // namespace

CDBUpdate_SQL::CDBUpdate_SQL() : AreaUpdater("CDBUpdate_SQL") {}

void CDBUpdate_SQL::onConstructed() {
  moScriptRunner = std::make_unique<CScriptRunner>();
  moScriptRunner->poDBU(session());
  moScriptRunner->pbSaveStatementsInCollection(true);
}

void CDBUpdate_SQL::onDestructed() { moScriptRunner.reset(); }

bool CDBUpdate_SQL::mbLoadResourceData(const std::string& sVersion, bool withText) {
  try {
    // An existence test: a build without a script is the common case, not an error.
    const auto bytes = componentResources().find(kScriptResourceType, "DBU" + sVersion);
    msScript.clear();
    if (!bytes) return false;
    // Converted only where the statements are used; discovery asks for existence.
    if (withText) msScript = automation::cp1252ToUtf8(*bytes);
    return true;
  } catch (...) {
    mRaiseError("mbLoadResourceData");
  }
}

std::int32_t CDBUpdate_SQL::plTasksBuild(const std::string& sVersion, bool bCheckOnly) {
  try {
    if (moScriptRunner) moScriptRunner->gResetStatementsCollection();
    if (!mbLoadResourceData(sVersion, !bCheckOnly)) return 0;
    if (bCheckOnly) return 1;
    if (!moScriptRunner) throw ComError::standard(automation::errnum::kObjectNotSet);
    std::string message;
    moScriptRunner->gbStart(msScript, true, message);
    // A script cut short by the dbo check would run only its first batches
    // and still be recorded as done.
    if (!message.empty()) {
      moScriptRunner->gResetStatementsCollection();
      throw ComError(kScriptStatementFailed, "mImportSQLScripts",
                     "Fehler bei plTasksBuild(" + sVersion + "): " + message);
    }
    const auto* list = moScriptRunner->poStatementsCollection();
    return list ? static_cast<std::int32_t>(list->size()) : 0;
  } catch (...) {
    mRaiseError("plTasksBuild(" + sVersion + ")");
  }
}

void CDBUpdate_SQL::gUpdateBuild(const std::string& sVersion) {
  try {
    const auto* list = moScriptRunner ? moScriptRunner->poStatementsCollection() : nullptr;
    if (!list) return;
    const auto n = static_cast<std::int32_t>(list->size());
    for (std::int32_t i = 1; i <= n; ++i) {
      resumeOnNoCommandText([&] {
        evSetStatusbar.raise(host::dbuStatusDetailInformation,
                             Variant("SQL-Update " + sVersion + " (Statement " + std::to_string(i) +
                                     " von " + std::to_string(n) + ")"));
      });
      std::string message;
      bool executed = true;
      resumeOnNoCommandText(
          [&] { executed = moScriptRunner->gbStartSingleScriptFromCollection(i, message); });
      if (!executed)
        throw ComError(kScriptStatementFailed, "mImportSQLScripts",
                       "Fehler bei gUpdateBuild(" + sVersion + "): " + message +
                           std::string(automation::kCrLf) + " Statement: " +
                           (*list)[static_cast<std::size_t>(i - 1)]);
      if (!message.empty())
        resumeOnNoCommandText([&] {
          mWriteLogFile("CDBUpdate_SQL.gUpdateBuild(" + sVersion + ")", "#WARNUNG#" + message,
                        host::kMarkerWarning);
        });
      resumeOnNoCommandText([&] { evSetStatusbar.raise(host::dbuStatusUpdate, Variant()); });
    }
  } catch (...) {
    mRaiseError("gUpdateBuild(" + sVersion + ")");
  }
}

}  // namespace dbu
