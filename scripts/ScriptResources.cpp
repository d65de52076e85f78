#include "scripts/ScriptResources.h"

namespace dbu {

namespace {
std::shared_ptr<const automation::ResourceProvider>& overrideSlot() {
  static std::shared_ptr<const automation::ResourceProvider> slot;
  return slot;
}
}  // namespace

const automation::ResourceProvider& componentResources() {
  if (const auto& o = overrideSlot()) return *o;
  return embeddedResources();
}

ScopedResourceOverride::ScopedResourceOverride(
    std::shared_ptr<const automation::ResourceProvider> provider)
    : previous_(std::exchange(overrideSlot(), std::move(provider))) {}

ScopedResourceOverride::~ScopedResourceOverride() { overrideSlot() = std::move(previous_); }

}  // namespace dbu
