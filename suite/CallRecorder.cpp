#include "suite/CallRecorder.h"

namespace suite {

void CallRecorder::open(bool event, std::string_view operation,
                        std::vector<automation::Variant> arguments) {
  if (local_ && shared_) {
    local_->begin(object_, std::string(operation), arguments, event);
    shared_->begin(object_, std::string(operation), std::move(arguments), event);
  } else if (local_) {
    local_->begin(object_, std::string(operation), std::move(arguments), event);
  } else {
    shared_->begin(object_, std::string(operation), std::move(arguments), event);
  }
}

void CallRecorder::close(const automation::Variant& result, std::optional<CallError> error) {
  // Both logs are closed even when a listener of the first one raises.
  try {
    if (local_) local_->end(result, error);
  } catch (...) {
    if (shared_) shared_->end(result, error);
    throw;
  }
  if (shared_) shared_->end(result, std::move(error));
}

}  // namespace suite
