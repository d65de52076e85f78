// ClassRegistry: creation of objects by program id, our stand-in for
// CreateObject. The host registers its classes (and tests their fakes) under a
// program id; ids compare ignoring letter case. An id nobody registered is looked
// up next in the loading process (the outer creator, where this module's registry
// is not the process's), then in the in-process server registry (ServerRegistry)
// and created through the library's class factory; failing all, creation raises 429.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "automation/ComError.h"
#include "automation/Dispatch.h"
#include "automation/ServerExports.h"
#include "automation/Text.h"

namespace automation {

class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Dispatch>()>;

  // The process-wide registry.
  static ClassRegistry& instance();

  void add(std::string progId, Factory factory);
  void remove(std::string_view progId);
  bool contains(std::string_view progId) const;
  // The registered factory, empty when none.
  Factory factory(std::string_view progId) const;

  // Creates an object; raises 429 when the id is unknown or its factory fails
  // to produce an object. Errors a factory raises itself pass through.
  std::shared_ptr<Dispatch> create(std::string_view progId) const;

  // Only this registry's own classes; null when the id is not registered.
  std::shared_ptr<Dispatch> createRegistered(std::string_view progId) const;

  // Where the ids this registry lacks are asked for next (null: nowhere).
  void setOuterCreator(DbuCreateObjectFn creator);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, NoCaseLess> factories_;
  DbuCreateObjectFn outer_ = nullptr;
};

// A DbuCreateObjectFn over this module's registry, for a loaded library whose
// registry is its own. Throws nothing.
extern "C" DbuResult dbuCreateRegisteredObject(const char* progId, void** object);

std::shared_ptr<Dispatch> createObject(std::string_view progId);

// Creates an object and asks it for interface T; raises 13 when it lacks it.
template <class T>
std::shared_ptr<T> createObjectAs(std::string_view progId) {
  auto object = std::dynamic_pointer_cast<T>(createObject(progId));
  if (!object) throw ComError::standard(errnum::kTypeMismatch);
  return object;
}

// Registers a factory for the lifetime of the guard (tests, hosts); the
// previous registration, if any, is restored afterwards.
class ScopedClassRegistration {
 public:
  ScopedClassRegistration(std::string progId, ClassRegistry::Factory factory);
  ~ScopedClassRegistration();
  ScopedClassRegistration(const ScopedClassRegistration&) = delete;
  ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

 private:
  std::string progId_;
  ClassRegistry::Factory previous_;
};

}  // namespace automation
