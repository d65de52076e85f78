// ErrorRoutine: the per-class error routine (mRaiseError). Every procedure's
// trap hands the error to it; it appends the statement being run to the
// description, adds one line naming the procedure to the source chain and
// raises the error again. The chain reads innermost first, one line per
// procedure: "QEVyDBU2602.CDBUpdate.gDBU".
#pragma once

#include <string>
#include <string_view>

#include "automation/ComError.h"

namespace dbu {

// The error's source, or the component's name for a runtime error raised
// inside the component itself (which carries none), so that a chain never
// starts with an empty line.
std::string sourceOrComponent(const automation::ComError& error);

class ErrorRoutine {
 public:
  // appendsLineNumber: the class numbers its steps and reports the failing one
  // as " (Zeile n)" after the previous source line.
  explicit ErrorRoutine(std::string className, bool appendsLineNumber = false);

  const std::string& className() const { return className_; }

  // The source line this class adds for a procedure.
  std::string sourceLine(std::string_view procName) const;

  [[noreturn]] void raise(automation::ComError error, std::string_view procName,
                          std::string_view extraText = {}) const;

  // The same for the exception in flight; call it only inside a catch block.
  [[noreturn]] void raiseCurrent(std::string_view procName,
                                 std::string_view extraText = {}) const;

 private:
  std::string className_;
  bool appendsLineNumber_;
};

}  // namespace dbu
