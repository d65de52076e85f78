#include "errors/ErrorRoutine.h"

#include "automation/Text.h"
#include "errors/ComponentInfo.h"

namespace dbu {

using automation::ComError;
using automation::kCrLf;

std::string sourceOrComponent(const ComError& error) {
  return error.source().empty() ? componentName() : error.source();
}

ErrorRoutine::ErrorRoutine(std::string className, bool appendsLineNumber)
    : className_(std::move(className)), appendsLineNumber_(appendsLineNumber) {}

std::string ErrorRoutine::sourceLine(std::string_view procName) const {
  std::string line = componentName();
  line.append(".").append(className_).append(".").append(procName);
  return line;
}

void ErrorRoutine::raise(ComError error, std::string_view procName,
                         std::string_view extraText) const {
  if (!extraText.empty())
    error.setDescription(error.description() + std::string(kCrLf) + std::string(extraText));
  std::string source = sourceOrComponent(error);
  if (appendsLineNumber_ && error.line() > 0)
    source += " (Zeile " + std::to_string(error.line()) + ")";
  source.append(kCrLf).append(sourceLine(procName));
  error.setSource(std::move(source));
  error.setLine(0);  // a line number belongs to the procedure that trapped it
  throw error;
}

void ErrorRoutine::raiseCurrent(std::string_view procName, std::string_view extraText) const {
  raise(ComError::fromCurrentException(), procName, extraText);
}

}  // namespace dbu
