// KernErrorHandling: the shared error module. It either raises an error with
// the component's version prefix and a source line, or shows the problem
// report (through the base services' error class, falling back to a message
// box) so that the task can go on. It also keeps the first pending error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/ComError.h"

namespace dbu {

struct KeptError {
  std::int32_t number = 0;  // 0: nothing kept
  std::string description;
  std::string source;
};

// Prefixes the source once with "<file version>|<component>|".
void Kern_gAddVersionToSource(automation::ComError& error);

// Both forms give the error the version prefix (once), a source line for the
// procedure (with the failing step's number after it) and addInfo after a
// blank line in the description. The first raises it again; the second shows
// the problem report and returns with the error cleared, so the task goes on.
[[noreturn]] void Kern_gRaiseError(automation::ComError error, std::string_view procName,
                                   std::string_view className, std::string_view addInfo);
void Kern_gReportError(automation::ComError& error, std::string_view procName,
                       std::string_view className, std::string_view addInfo);

// The entry with the choice as an argument: Kern_gRaiseError when bRaise,
// else Kern_gReportError.
void Kern_gHandleError(automation::ComError& error, std::string_view procName,
                       std::string_view className, bool bRaise, std::string_view addInfo);

// Shows the problem report for the error and clears it (number 0, texts empty).
void Kern_gErrorHandling(automation::ComError& error);

// Extends the current error's source by addText and keeps it unless an error is kept already.
void Kern_gSaveError(automation::ComError& current, std::string_view addText);

const KeptError& Kern_keptError();
void Kern_clearKeptError();

}  // namespace dbu
