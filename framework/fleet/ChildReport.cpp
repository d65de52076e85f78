#include "framework/fleet/ChildReport.h"

#include "platform/ChildPipe.h"
#include "platform/Environment.h"

namespace framework {

namespace {

platform::PipeToParent gReport;

}  // namespace

void openChildReport() {
  const auto value = platform::environmentVariable(kFleetReportVariable);
  if (!value) return;
  platform::removeEnvironmentVariable(kFleetReportVariable);
  gReport = platform::PipeToParent(*value);
}

void reportToParent(std::string_view kind, std::string_view line) {
  if (!gReport.valid()) return;
  // The first line of a text; its continuation lines tell the parent nothing more.
  line = line.substr(0, line.find('\n') == std::string_view::npos ? line.size() : line.find('\n') + 1);
  const auto tab = line.find('\t');
  const std::string_view text = tab == std::string_view::npos ? line : line.substr(line.find('\t', tab + 1) + 1);
  const bool wanted = kind == "status" || kind == "failure" || kind == "end" || kind == "outputs" ||
                      (kind == "header" && text.starts_with("update: from "));
  if (!wanted) return;
  // Short enough that one write is one line, whole, in the pipe.
  std::string shortened(line.substr(0, 4000));
  if (shortened.empty() || shortened.back() != '\n') shortened += '\n';
  gReport.write(shortened);
}

}  // namespace framework
