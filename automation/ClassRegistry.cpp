/*
 * Holds the program-id-to-factory map behind one mutex and creates objects from it. A registered
 * factory is tried first, then the outer creator, then the in-process server registry, and error
 * 429 is raised when none of them yields an object. dbuCreateRegisteredObject offers the same map
 * to other modules: it returns a heap-allocated std::shared_ptr box and packs error numbers into
 * result codes, which create() unpacks on the other side.
 */
#include "automation/ClassRegistry.h"

#include "automation/ServerRegistry.h"

namespace automation {

ClassRegistry& ClassRegistry::instance() {
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::add(std::string progId, Factory factory) {
  std::lock_guard lock(mutex_);
  factories_.insert_or_assign(std::move(progId), std::move(factory));
}

void ClassRegistry::remove(std::string_view progId) {
  std::lock_guard lock(mutex_);
  if (auto it = factories_.find(progId); it != factories_.end()) factories_.erase(it);
}

bool ClassRegistry::contains(std::string_view progId) const {
  std::lock_guard lock(mutex_);
  return factories_.find(progId) != factories_.end();
}

ClassRegistry::Factory ClassRegistry::factory(std::string_view progId) const {
  std::lock_guard lock(mutex_);
  auto it = factories_.find(progId);
  // Returns a copy, so the caller runs the factory after the lock is released and a factory may
  // use the registry itself.
  return it == factories_.end() ? Factory{} : it->second;
}

std::shared_ptr<Dispatch> ClassRegistry::create(std::string_view progId) const {
  if (!factory(progId)) {
    DbuCreateObjectFn outer = nullptr;
    {
      std::lock_guard lock(mutex_);
      // The creator is called without mutex_ held, so a creator that calls back into this registry
      // does not block on the lock.
      outer = outer_;
    }
    if (outer) {
      void* made = nullptr;
      const DbuResult result = outer(std::string(progId).c_str(), &made);
      if (result == DBU_S_OK && made) {
        // The creator hands over a new std::shared_ptr box; unique_ptr deletes the box once the
        // object is moved out of it.
        std::unique_ptr<std::shared_ptr<Dispatch>> object(static_cast<std::shared_ptr<Dispatch>*>(made));
        if (*object) return std::move(*object);
        throw ComError::standard(errnum::kCannotCreateObject);
      }
      // An upper half of 0x800A carries a Basic error number in the lower half, as
      // dbuCreateRegisteredObject packs it; of the other results only DBU_S_FALSE goes on to the
      // server registry.
      if (static_cast<std::uint32_t>(result) >> 16 == 0x800Au)
        throw ComError::standard(static_cast<std::int32_t>(result & 0xFFFF));
      if (result != DBU_S_FALSE) throw ComError::standard(errnum::kCannotCreateObject);
    }
    // Not registered in-process: an in-process server library may provide it.
    if (auto entry = ServerRegistry().find(progId)) return createFromServer(*entry);
    throw ComError::standard(errnum::kCannotCreateObject);
  }
  auto object = createRegistered(progId);
  if (!object) throw ComError::standard(errnum::kCannotCreateObject);
  return object;
}

std::shared_ptr<Dispatch> ClassRegistry::createRegistered(std::string_view progId) const {
  Factory make = factory(progId);
  return make ? make() : nullptr;
}

void ClassRegistry::setOuterCreator(DbuCreateObjectFn creator) {
  std::lock_guard lock(mutex_);
  outer_ = creator;
}

extern "C" DbuResult dbuCreateRegisteredObject(const char* progId, void** object) {
  if (!progId || !object) return DBU_E_POINTER;
  *object = nullptr;
  try {
    auto made = ClassRegistry::instance().createRegistered(progId);
    // A registered factory that returns null is a failure; an unknown id answers DBU_S_FALSE so
    // the caller looks elsewhere.
    if (!made) return ClassRegistry::instance().contains(progId) ? DBU_E_FAIL : DBU_S_FALSE;
    *object = new std::shared_ptr<Dispatch>(std::move(made));
    return DBU_S_OK;
  } catch (const ComError& e) {
    // Error 429 becomes 0x800A01AD; numbers outside 1 to 0xFFFF become DBU_E_FAIL.
    return e.number() > 0 && e.number() <= 0xFFFF ? static_cast<DbuResult>(0x800A0000u + static_cast<std::uint32_t>(e.number()))
                                                  : DBU_E_FAIL;
  } catch (...) {
    return DBU_E_FAIL;
  }
}

std::shared_ptr<Dispatch> createObject(std::string_view progId) {
  return ClassRegistry::instance().create(progId);
}

ScopedClassRegistration::ScopedClassRegistration(std::string progId,
                                                 ClassRegistry::Factory factory)
    : progId_(std::move(progId)), previous_(ClassRegistry::instance().factory(progId_)) {
  ClassRegistry::instance().add(progId_, std::move(factory));
}

ScopedClassRegistration::~ScopedClassRegistration() {
  // Nested guards for one id must end in reverse order, or an older factory is put back over a
  // newer one.
  if (previous_)
    ClassRegistry::instance().add(progId_, std::move(previous_));
  else
    ClassRegistry::instance().remove(progId_);
}

}  // namespace automation
