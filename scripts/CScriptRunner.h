// CScriptRunner: executes the batches of an SQL Server script through the
// host's session, or only checks them. Splitting is ScriptSplitter's (text
// format there); the runner adds execution, the statement list that lets
// batches run one by one later (one progress step each), and the error chain.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/DBUSession.h"

namespace dbu {

class CScriptRunner {
 public:
  CScriptRunner() = default;
  CScriptRunner(const CScriptRunner&) = delete;
  CScriptRunner& operator=(const CScriptRunner&) = delete;
  CScriptRunner(CScriptRunner&&) = default;
  CScriptRunner& operator=(CScriptRunner&&) = default;
  ~CScriptRunner() = default;

  // The session that executes batches; the runner shares ownership of it.
  void poDBU(std::shared_ptr<host::DBUSession> session) { session_ = std::move(session); }

  // When true, every completed batch is appended to the statement list.
  bool pbSaveStatementsInCollection() const { return saveStatements_; }
  void pbSaveStatementsInCollection(bool value) { saveStatements_ = value; }

  // The statement list, nullptr while absent (after construction and after a
  // reset). A collecting run that finds no batch leaves a present, empty list.
  // The pointer stays valid until the next reset or the runner's end.
  const std::vector<std::string>* poStatementsCollection() const {
    return statements_ ? &*statements_ : nullptr;
  }

  // Discards the statement list: it becomes absent.
  void gResetStatementsCollection() { statements_.reset(); }

  // Splits sContent; executes each batch unless bNurPruefen, and collects it
  // when collecting. A line failing the dbo check stops the run: sOutErrMsg
  // receives the message, the pending batch is dropped, earlier batches stay
  // executed and collected, and the result is false. Otherwise sOutErrMsg is
  // left as it was and the result is true.
  // Raises: any error of the session, or 91 without one, as ComError with the
  // source extended by the version prefix and "<component>.CScriptRunner.gbStart".
  bool gbStart(std::string_view sContent, bool bNurPruefen, std::string& sOutErrMsg);

  // Executes the collected batch at the 1-based position lStatementNumber.
  // Never raises. True when the batch counts as executed: on success, when the
  // session reports "no command text" (-2147217908), and when an UPDATE
  // STATISTICS batch fails (sOutErrMsg then holds the warning). False for an
  // absent list or a position beyond it (empty message), and for any other
  // failure, including a position below 1 ("Fehler: ..." message).
  bool gbStartSingleScriptFromCollection(std::int32_t lStatementNumber, std::string& sOutErrMsg);

 private:
  void mExecute(const std::string& statement);

  std::shared_ptr<host::DBUSession> session_;
  bool saveStatements_ = false;
  std::optional<std::vector<std::string>> statements_;
};

}  // namespace dbu
