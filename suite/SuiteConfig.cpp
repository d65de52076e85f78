#include "suite/SuiteConfig.h"

#include <iostream>

namespace suite {

void SuiteConfig::tell(std::string_view message, MessageKind kind) const {
  if (!quiet) {
    std::ostream& out = console ? *console : std::cerr;
    out << message << '\n';
    out.flush();
  }
  if (messageSink) messageSink(message, kind);
}

}  // namespace suite
