// CheckReport: what `dbupdate scripts --check` prints. Each finding is written
// as it arrives, in the form compilers use,
//
//   file:line:column: error|warning|note: message [kind]
//
// or as one object of a streamed JSON document, and a closing count per
// severity ends the report. Kinds the user silences are counted, not shown.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "framework/outputs/ScriptOutput.h"
#include "scripts/ScriptCheck.h"

namespace framework {

class CheckReport {
 public:
  enum class Format { Text, Json };

  // Writes to `out`, which outlives the report.
  CheckReport(ScriptOutput& out, Format format, std::set<dbu::script::FindingKind> ignored);
  CheckReport(const CheckReport&) = delete;
  CheckReport& operator=(const CheckReport&) = delete;

  void add(std::string_view script, const dbu::script::Finding& finding);
  // One more script was read whole.
  void scriptChecked() { ++scripts_; }
  // The closing count: "2 scripts checked: 1 error, 0 warnings, 3 notes"
  // (or "nothing to report"), or the end of the JSON document.
  void finish();

  std::size_t count(dbu::script::Severity severity) const { return counts_[static_cast<int>(severity)]; }
  std::size_t ignored() const { return ignored_; }

 private:
  ScriptOutput& out_;
  Format format_;
  std::set<dbu::script::FindingKind> ignoredKinds_;
  std::size_t counts_[3] = {0, 0, 0};
  std::size_t ignored_ = 0;
  std::size_t scripts_ = 0;
  std::size_t shown_ = 0;
  // The name of the script last reported, and as a JSON string.
  std::string script_, scriptJson_;
};

}  // namespace framework
