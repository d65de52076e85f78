// ErrorRoutine: the per-class error routine (mRaiseError), and the one place
// where lines of an error's source chain are made. Every procedure's trap
// hands the error to it; it appends the statement being run to the
// description, adds one line naming the procedure to the source chain and
// raises the error again. The chain reads innermost first, one line per
// procedure: "QEVyDBU2602.CDBUpdate.gDBU".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/ComError.h"

namespace dbu {

// Where the number of a failing step goes when the chain is extended.
enum class LineNumberPlacement {
  None,            // not reported
  BeforeNewLine,   // " (Zeile n)" after the line of the procedure that failed (the driver)
  AfterNewLine,    // " (Zeile n)" after the line being added (the error module)
};

// The error's source, or the component's name for a runtime error raised
// inside the component itself (which carries none), so that a chain never
// starts with an empty line.
std::string sourceOrComponent(const automation::ComError& error);

// source extended by CR LF and "<component>.<className>.<procName>", with the
// line number (when above 0) placed as asked.
std::string chainedSource(std::string_view source, std::string_view className,
                          std::string_view procName, std::int32_t line,
                          LineNumberPlacement placement);

class ErrorRoutine {
 public:
  // A class that numbers its steps reports the failing one before its new line.
  explicit ErrorRoutine(std::string className,
                        LineNumberPlacement placement = LineNumberPlacement::None);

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
  LineNumberPlacement placement_;
};

}  // namespace dbu
