// The component's embedded resources: the migration scripts compiled into the
// library byte for byte (type "CUSTOM", names "DBU" + version). Tests put a
// table of their own in place of the embedded one.
#pragma once

#include <memory>

#include "automation/Resources.h"

namespace dbu {

// The resources the component reads: the test override when set, else the embedded table.
const automation::ResourceProvider& componentResources();

// The scripts compiled into this module.
const automation::ResourceTable& embeddedResources();

inline constexpr const char* kScriptResourceType = "CUSTOM";

class ScopedResourceOverride {
 public:
  explicit ScopedResourceOverride(std::shared_ptr<const automation::ResourceProvider> provider);
  ~ScopedResourceOverride();
  ScopedResourceOverride(const ScopedResourceOverride&) = delete;
  ScopedResourceOverride& operator=(const ScopedResourceOverride&) = delete;

 private:
  std::shared_ptr<const automation::ResourceProvider> previous_;
};

}  // namespace dbu
