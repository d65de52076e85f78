#include "errors/ErrorRoutine.h"

#include "automation/Text.h"
#include "errors/ComponentInfo.h"

namespace dbu {

using automation::ComError;
using automation::kCrLf;

std::string sourceOrComponent(const ComError& error) {
  return error.source().empty() ? componentName() : error.source();
}

std::string chainedSource(std::string_view source, std::string_view className,
                          std::string_view procName, std::int32_t line,
                          LineNumberPlacement placement) {
  const std::string number = line > 0 ? " (Zeile " + std::to_string(line) + ")" : std::string();
  std::string out(source);
  if (placement == LineNumberPlacement::BeforeNewLine) out += number;
  out.append(kCrLf).append(componentName()).append(".").append(className).append(".").append(procName);
  if (placement == LineNumberPlacement::AfterNewLine) out += number;
  return out;
}

ErrorRoutine::ErrorRoutine(std::string className, LineNumberPlacement placement)
    : className_(std::move(className)), placement_(placement) {}

std::string ErrorRoutine::sourceLine(std::string_view procName) const {
  return componentName() + "." + className_ + "." + std::string(procName);
}

void ErrorRoutine::raise(ComError error, std::string_view procName,
                         std::string_view extraText) const {
  if (!extraText.empty())
    error.setDescription(error.description() + std::string(kCrLf) + std::string(extraText));
  error.setSource(chainedSource(sourceOrComponent(error), className_, procName, error.line(), placement_));
  error.setLine(0);  // a line number belongs to the procedure that trapped it
  throw error;
}

void ErrorRoutine::raiseCurrent(std::string_view procName, std::string_view extraText) const {
  raise(ComError::fromCurrentException(), procName, extraText);
}

}  // namespace dbu
