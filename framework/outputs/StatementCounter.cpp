#include "framework/outputs/StatementCounter.h"

#include "automation/Text.h"
#include "host/SessionErrors.h"

namespace framework {

namespace {

bool isVersionRecord(const suite::CallRecord& r) {
  return (r.object == "DBUPublics" && automation::iequals(r.operation, "SetBuildVersion")) ||
         (r.object == "DBUSession" && automation::iequals(r.operation, "WriteVersion"));
}
}  // namespace

StatementCounter::StatementCounter(suite::CallLog& log) {
  subscription_ = log.subscribe([this](const suite::CallRecord& r) { finished(r); });
}

void StatementCounter::finished(const suite::CallRecord& r) {
  const auto depth = static_cast<std::size_t>(r.depth);
  if (inner_.size() < depth + 2) inner_.resize(depth + 2, 0);
  std::uint64_t statements = inner_[depth + 1];
  inner_[depth + 1] = 0;
  if (r.object == "DBUSession" && automation::iequals(r.operation, "Execute") && !r.event &&
      (!r.error || r.error->number == host::sessionerr::kNoCommandText))
    ++statements;
  if (isVersionRecord(r)) statements = 0;
  if (depth == 0)
    count_ += statements;
  else
    inner_[depth] += statements;
}

}  // namespace framework
