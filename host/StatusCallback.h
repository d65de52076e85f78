// StatusCallback: the host's status object handed to gConstructor. Its one
// operation receives every progress text, step and log entry of an update.
#pragma once

#include <cstdint>

#include "automation/Dispatch.h"
#include "host/DBUStatusEvent.h"

namespace host {

class StatusCallback : public automation::Dispatch {
 public:
  ~StatusCallback() override;
  virtual void SetStatusbar(std::int32_t eEvent, const automation::Variant& vParam) = 0;
};

}  // namespace host
