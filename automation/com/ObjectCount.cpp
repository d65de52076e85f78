/*
 * Keeps one process-wide atomic tally of live objects: each ObjectCount adds one when built and
 * removes one when destroyed.
 */
#include "automation/com/ObjectCount.h"

#include <atomic>

namespace automation::com {

namespace {
std::atomic<std::int32_t> gLive{0};
}

ObjectCount::ObjectCount() { ++gLive; }
ObjectCount::~ObjectCount() { --gLive; }
std::int32_t ObjectCount::live() { return gLive.load(); }

}  // namespace automation::com
