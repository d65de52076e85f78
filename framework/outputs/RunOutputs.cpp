#include "framework/outputs/RunOutputs.h"
#include "platform/PathText.h"

#include <ostream>
#include <utility>

namespace framework {

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

RunOutputs::RunOutputs(const std::string& logFile, const std::string& traceFile, suite::CallLog& log,
                       const std::vector<NamedFile>& inputs)
    : counter_(log) {
  refuseSharedFiles({{"--log", platform::pathFromUtf8(logFile)}, {"--trace", platform::pathFromUtf8(traceFile)}}, inputs);
  if (!logFile.empty()) log_ = std::make_unique<OutputFile>(platform::pathFromUtf8(logFile), OutputFile::Mode::Append);
  if (!traceFile.empty()) {
    trace_ = std::make_unique<OutputFile>(platform::pathFromUtf8(traceFile), OutputFile::Mode::Truncate);
    traceWriter_ = std::make_unique<TraceWriter>(trace_->stream(), log);
  }
}

std::string RunOutputs::summary(int builds, int warnings) const {
  return "Summary: " + counted(static_cast<std::uint64_t>(builds), "build", "builds") + " run, " +
         counted(counter_.count(), "statement", "statements") + " executed by the scripts and tasks, " +
         counted(static_cast<std::uint64_t>(warnings), "warning", "warnings");
}

bool RunOutputs::close(std::ostream& err) {
  if (traceWriter_) traceWriter_->flush();
  bool ok = true;
  for (const auto& [option, file] : {std::pair{"--trace", trace_.get()}, std::pair{"--log", log_.get()}}) {
    if (!file) continue;
    if (std::string error = file->close(); !error.empty()) {
      err << "dbupdate: " << option << " could not be written completely: " << error << "\n";
      ok = false;
    }
  }
  return ok;
}

}  // namespace framework
