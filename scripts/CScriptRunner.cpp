#include "scripts/CScriptRunner.h"

#include "automation/ComError.h"
#include "automation/Text.h"
#include "errors/KernErrorHandling.h"
#include "scripts/ScriptSplitter.h"

namespace dbu {

using automation::ComError;

namespace {
// DB_E_NOCOMMAND: the batch held no command text; the batch counts as done.
constexpr std::int32_t kNoCommandText = -2147217908;
}  // namespace

bool CScriptRunner::gbStart(std::string_view sContent, bool bNurPruefen, std::string& sOutErrMsg) {
  try {
    if (pbSaveStatementsInCollection_ && !poStatementsCollection_) poStatementsCollection_.emplace();
    std::string message;
    if (bNurPruefen && !pbSaveStatementsInCollection_) {
      // Nothing to execute or keep: the batches need not be put together.
      script::countBatches(sContent, message);
    } else {
      message = script::split(sContent, [&](std::string_view statement) {
        if (!bNurPruefen) mExecute(std::string(statement));
        if (pbSaveStatementsInCollection_) poStatementsCollection_->emplace_back(statement);
      });
    }
    if (message.empty()) return true;
    sOutErrMsg = std::move(message);
    return false;
  } catch (...) {
    ComError error = ComError::fromCurrentException();
    Kern_gHandleError(error, "gbStart", "CScriptRunner", true, "");
    return false;  // not reached: Kern_gHandleError raises when asked to
  }
}

bool CScriptRunner::gbStartSingleScriptFromCollection(std::int32_t lStatementNumber,
                                                       std::string& sOutErrMsg) {
  sOutErrMsg.clear();
  bool statistics = false;
  const std::string* statement = nullptr;
  try {
    if (!poStatementsCollection_) return false;
    const std::vector<std::string>& list = *poStatementsCollection_;
    if (static_cast<std::int64_t>(list.size()) < lStatementNumber) return false;
    if (lStatementNumber < 1) throw ComError::standard(automation::errnum::kSubscriptOutOfRange);
    statement = &list[static_cast<std::size_t>(lStatementNumber) - 1];
    statistics = automation::icontains(*statement, "UPDATE STATISTICS");
    mExecute(*statement);
    return true;
  } catch (...) {
    const ComError error = ComError::fromCurrentException();
    if (error.number() == kNoCommandText) return true;
    sOutErrMsg = "Fehler: " + error.description() + "; Fehlernummer: " +
                 std::to_string(error.number());
    if (!statistics) return false;
    // Statistics may fail on a busy or odd table without harming the update.
    sOutErrMsg.append("; Statement: ").append(automation::trimSpaces(*statement));
    return true;
  }
}

void CScriptRunner::mExecute(const std::string& statement) {
  if (!poDBU_) throw ComError::standard(automation::errnum::kObjectNotSet);
  poDBU_->Execute(statement);
}

}  // namespace dbu
