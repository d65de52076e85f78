// RunOutputs: what `plan` and `run` share around an update: the --log and
// --trace files, the count of the update's own statements, and the summary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/inputs/FileIO.h"
#include "framework/outputs/StatementCounter.h"
#include "framework/outputs/TraceWriter.h"
#include "suite/CallLog.h"

namespace framework {

// "1 build", "2 builds"
std::string counted(std::uint64_t n, std::string_view one, std::string_view many);

class RunOutputs {
 public:
  // Opens the files that are named (an empty name: none). Raises FileError
  // when one cannot be opened, and before opening any when one is one of
  // `inputs` or both name one file (refuseSharedFiles). The trace and the
  // statement count follow `log` from here on.
  RunOutputs(const std::string& logFile, const std::string& traceFile, suite::CallLog& log,
             const std::vector<NamedFile>& inputs = {});

  // The log file's stream, nullptr without --log.
  std::ostream* logStream() { return log_ ? &log_->stream() : nullptr; }
  std::uint64_t statements() const { return counter_.count(); }

  // "Summary: 2 builds run, 5 statements executed by the scripts and tasks, 0 warnings"
  std::string summary(int builds, int warnings) const;

  // Writes what the trace still holds, closes both files and names every
  // write error on `err`. False when something did not reach its file.
  bool close(std::ostream& err);

 private:
  std::unique_ptr<OutputFile> log_, trace_;
  std::unique_ptr<TraceWriter> traceWriter_;
  StatementCounter counter_;
};

}  // namespace framework
