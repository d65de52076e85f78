#include "suite/SuiteConfig.h"

#include <iostream>

#include "automation/Text.h"

namespace suite {

void SuiteConfig::tell(std::string_view message, MessageKind kind) const {
  // Message boxes show texts from outside (a plug-in's, a scenario's): no control reaches a terminal.
  const std::string shown = automation::escapeControls(message, true);
  if (!quiet) {
    std::ostream& out = console ? *console : std::cerr;
    out << shown << '\n';
    out.flush();
  }
  if (messageSink) messageSink(shown, kind);
}

}  // namespace suite
