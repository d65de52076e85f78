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
  return it == factories_.end() ? Factory{} : it->second;
}

std::shared_ptr<Dispatch> ClassRegistry::create(std::string_view progId) const {
  Factory make = factory(progId);
  if (!make) {
    // Not registered in-process: an in-process server library may provide it.
    if (auto entry = ServerRegistry().find(progId)) return createFromServer(*entry);
    throw ComError::standard(errnum::kCannotCreateObject);
  }
  auto object = make();
  if (!object) throw ComError::standard(errnum::kCannotCreateObject);
  return object;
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
  if (previous_)
    ClassRegistry::instance().add(progId_, std::move(previous_));
  else
    ClassRegistry::instance().remove(progId_);
}

}  // namespace automation
