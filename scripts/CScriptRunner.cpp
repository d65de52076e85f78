/*
 * Runs script batches through a shared session. gbStart splits the text with script::split,
 * executes each batch unless it only checks, and appends each batch to the list when collecting.
 * gbStartSingleScriptFromCollection later executes one collected batch by its 1-based number. Both
 * execute through mExecute, which needs a session to be set.
 */
#include "scripts/CScriptRunner.h"

#include "automation/ComError.h"
#include "automation/Text.h"
#include "errors/KernErrorHandling.h"
#include "host/SessionErrors.h"
#include "scripts/ScriptSplitter.h"

namespace dbu {

using automation::ComError;

bool CScriptRunner::gbStart(std::string_view sContent, bool bNurPruefen, std::string& sOutErrMsg) {
  try {
    // Created only when absent, so successive collecting runs append to the same list.
    if (saveStatements_ && !statements_) statements_.emplace();
    std::string message;
    if (bNurPruefen && !saveStatements_) {
      // Nothing to execute or keep: the batches need not be put together.
      script::countBatches(sContent, message);
    } else {
      message = script::split(sContent, [&](std::string_view statement) {
        if (!bNurPruefen) mExecute(std::string(statement));
        if (saveStatements_) statements_->emplace_back(statement);
      });
    }
    if (message.empty()) return true;
    sOutErrMsg = std::move(message);
    return false;
  } catch (...) {
    Kern_gRaiseError(ComError::fromCurrentException(), "gbStart", "CScriptRunner", "");
  }
}

bool CScriptRunner::gbStartSingleScriptFromCollection(std::int32_t lStatementNumber,
                                                       std::string& sOutErrMsg) {
  sOutErrMsg.clear();
  bool statistics = false;
  const std::string* statement = nullptr;
  try {
    if (!statements_) return false;
    const std::vector<std::string>& list = *statements_;
    // Checked first: with 3 batches, number 4 gives false with an empty message. Number 0 throws,
    // and the catch turns that into a "Fehler" message.
    if (static_cast<std::int64_t>(list.size()) < lStatementNumber) return false;
    if (lStatementNumber < 1) throw ComError::standard(automation::errnum::kSubscriptOutOfRange);
    statement = &list[static_cast<std::size_t>(lStatementNumber) - 1];
    statistics = automation::icontains(*statement, "UPDATE STATISTICS");
    mExecute(*statement);
    return true;
  } catch (...) {
    const ComError error = ComError::fromCurrentException();
    // A session error for missing command text counts as executed.
    if (error.number() == host::sessionerr::kNoCommandText) return true;
    sOutErrMsg = "Fehler: " + error.description() + "; Fehlernummer: " +
                 std::to_string(error.number());
    if (!statistics) return false;
    // Statistics may fail on a busy or odd table without harming the update.
    sOutErrMsg.append("; Statement: ").append(automation::trimSpaces(*statement));
    return true;
  }
}

void CScriptRunner::mExecute(const std::string& statement) {
  if (!session_) throw ComError::standard(automation::errnum::kObjectNotSet);
  session_->Execute(statement);
}

}  // namespace dbu
