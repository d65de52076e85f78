// ScriptCheck: the authoring check of a script. The splitter's line rules are
// what the embedded scripts are written for, but they can lose or change text
// in ways an author does not expect. The check reads the script as SQL Server
// would (strings, quoted names, nested comments) beside the splitter's rules
// and reports every place where the two part: text dropped or changed, a
// batch split or run differently than written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scripts/ScriptSplitter.h"

namespace dbu::script {

struct Finding {
  std::size_t line = 0;  // 1-based line of the text
  std::string what;      // what happens there
  friend bool operator==(const Finding&, const Finding&) = default;
};

// Every finding in line order; none for a script the splitter takes as written.
std::vector<Finding> checkScript(std::string_view text, TextEncoding encoding = TextEncoding::Utf8);

}  // namespace dbu::script
