// The COM objects of this module that are alive, for DllCanUnloadNow. Every
// object the module hands out holds one ObjectCount for its lifetime.
#pragma once

#include <cstdint>

namespace automation::com {

class ObjectCount {
 public:
  ObjectCount();
  ~ObjectCount();
  ObjectCount(const ObjectCount&) = delete;
  ObjectCount& operator=(const ObjectCount&) = delete;

  static std::int32_t live();
};

}  // namespace automation::com
