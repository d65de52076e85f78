// CallRecorder: how a suite object writes its calls into call logs. It wraps
// the body of one operation: the record is opened before the body runs and
// closed with its result, or with the error when the body raises. Whatever the
// body throws leaves as a ComError, so callers only ever see the one error type.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/ComError.h"
#include "automation/Variant.h"
#include "suite/CallLog.h"

namespace suite {

// A call's arguments as its record keeps them: each built in place, a
// temporary moved in, a value the caller holds copied once (a braced list
// would copy every one twice).
template <class... Arguments>
std::vector<automation::Variant> callArguments(Arguments&&... arguments) {
  std::vector<automation::Variant> list;
  list.reserve(sizeof...(Arguments));
  (list.emplace_back(std::forward<Arguments>(arguments)), ...);
  return list;
}

class CallRecorder {
 public:
  // `shared` may be null; `local` (an object's own transcript) may be null and
  // must outlive the recorder.
  CallRecorder(std::string object, std::shared_ptr<CallLog> shared, CallLog* local = nullptr)
      : object_(std::move(object)), shared_(std::move(shared)), local_(local) {}

  const std::string& object() const noexcept { return object_; }
  const std::shared_ptr<CallLog>& log() const noexcept { return shared_; }

  // Runs body() (returning a Variant) as the operation `operation`.
  template <class Body>
  automation::Variant call(std::string_view operation, std::vector<automation::Variant> arguments,
                           Body&& body) {
    return run(false, operation, std::move(arguments), std::forward<Body>(body));
  }

  // Records raising an event; calls its handlers make are nested under it.
  template <class Raise>
  void event(std::string_view name, std::vector<automation::Variant> arguments, Raise&& raise) {
    run(true, name, std::move(arguments), [&] {
      raise();
      return automation::Variant();
    });
  }

 private:
  template <class Body>
  automation::Variant run(bool event, std::string_view operation,
                          std::vector<automation::Variant> arguments, Body&& body) {
    if (!shared_ && !local_) {
      try {
        return body();
      } catch (...) {
        throw automation::ComError::fromCurrentException();
      }
    }
    open(event, operation, std::move(arguments));
    automation::Variant result;
    try {
      if (shared_)
        if (auto fault = shared_->dueFault())
          throw automation::ComError(fault->number, fault->source, fault->description);
      result = body();
    } catch (...) {
      automation::ComError error = automation::ComError::fromCurrentException();
      close({}, CallError{error.number(), error.source(), error.description()});
      throw error;
    }
    close(result, std::nullopt);
    return result;
  }

  void open(bool event, std::string_view operation, std::vector<automation::Variant> arguments);
  void close(const automation::Variant& result, std::optional<CallError> error);

  std::string object_;
  std::shared_ptr<CallLog> shared_;
  CallLog* local_;
};

}  // namespace suite
