// AreaEvents: what an area updater raises through evSetStatusbar. Each event
// is kept as (code, payload) and also written into the world's call log, so
// one transcript shows it between the session calls around it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "areas/frame/AreaUpdater.h"
#include "automation/Event.h"
#include "automation/Variant.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "support/PrintVariant.h"

namespace testsupport {

class AreaEvents {
 public:
  using Event = std::pair<std::int32_t, automation::Variant>;

  AreaEvents(dbu::AreaUpdater& area, std::shared_ptr<suite::CallLog> log,
             std::string object = "Area")
      : recorder_(std::move(object), std::move(log)),
        connection_(area.evSetStatusbar.connect(
            [this](std::int32_t code, const automation::Variant& payload) {
              events.emplace_back(code, payload);
              recorder_.event("evSetStatusbar", {automation::Variant(code), payload}, [] {});
            })) {}

  std::vector<Event> events;

 private:
  suite::CallRecorder recorder_;
  automation::Connection connection_;  // last: disconnects before the rest goes
};

}  // namespace testsupport
