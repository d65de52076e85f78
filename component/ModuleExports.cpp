/*
 * Serves our hosts' in-process protocol and the server bookkeeping both platforms share.
 * DbuGetClassObject hands out one static factory table, whose createInstance makes a CDBUpdate and
 * returns it inside a heap-allocated std::shared_ptr. Factory LockServer calls from either
 * protocol move the gServerLocks counter. noObjectsNorLocks reads that counter together with
 * CDBUpdate's live object count to decide whether the library may unload. The remaining exports
 * read the embedded resource set and the file version, and pass an object creator on to the class
 * registry.
 */
#include "component/ModuleExports.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "automation/ClassRegistry.h"
#include "automation/ModuleIdentity.h"
#include "automation/ServerRegistry.h"
#include "automation/Text.h"
#include "component/CDBUpdate.h"
#include "errors/ComponentInfo.h"
#include "host/IDBUpdate.h"
#include "host/ProgIds.h"
#include "scripts/ScriptResources.h"

namespace {

// Net count of server locks: plus one per lock, minus one per unlock. noObjectsNorLocks needs it
// at zero, so lock and unlock calls must be paired.
std::atomic<std::int32_t> gServerLocks{0};

DbuResult createInstance(const char* iid, void** object) {
  if (!object) return DBU_E_POINTER;
  *object = nullptr;
  // Both interface ids get the same object, since CDBUpdate answers by name. Ids are compared
  // ignoring case, so an id in upper-case hex matches one in lower case.
  if (!iid || !(automation::iequals(iid, DBU_IID_IDISPATCH) ||
                automation::iequals(iid, host::kIID_IDBUpdate)))
    return DBU_E_NOINTERFACE;
  try {
    // On success *object holds a new heap std::shared_ptr to the instance, not a raw object
    // pointer. Any exception from construction or allocation is reported as DBU_E_OUTOFMEMORY.
    std::shared_ptr<automation::Dispatch> instance = std::make_shared<dbu::CDBUpdate>();
    *object = new std::shared_ptr<automation::Dispatch>(std::move(instance));
    return DBU_S_OK;
  } catch (...) {
    return DBU_E_OUTOFMEMORY;
  }
}

DbuResult factoryLockServer(std::int32_t lock) {
  dbu::lockServer(lock != 0);
  return DBU_S_OK;
}

// One static table for every caller; DbuGetClassObject returns its address, so it carries no
// reference count.
const DbuClassFactory kFactory{&createInstance, &factoryLockServer};

std::string libraryPath() {
  // The address of DbuGetClassObject lies in this library, so the path found is this library's
  // own, for the registry entry.
  return automation::modulePathOf(reinterpret_cast<const void*>(&DbuGetClassObject));
}

}  // namespace

namespace dbu {

void lockServer(bool lock) {
  if (lock)
    ++gServerLocks;
  else
    --gServerLocks;
}

// Both counts must be zero; one live CDBUpdate or one unreleased lock keeps the library loaded.
bool noObjectsNorLocks() { return CDBUpdate::liveObjects() == 0 && gServerLocks == 0; }

DbuResult registerInServerRegistry() {
  try {
    automation::ServerRegistry().put(automation::ServerEntry{
        host::progid::kDBUpdate, kCLSID_CDBUpdate, libraryPath(), kTypeLibraryName, kTypeLibraryHelp});
    return DBU_S_OK;
  } catch (...) {
    return DBU_SELFREG_E_CLASS;
  }
}

DbuResult unregisterFromServerRegistry() {
  try {
    automation::ServerRegistry().remove(host::progid::kDBUpdate);
    return DBU_S_OK;
  } catch (...) {
    return DBU_SELFREG_E_CLASS;
  }
}

}  // namespace dbu

extern "C" {

DbuResult DbuGetClassObject(const char* clsid, const char*, const DbuClassFactory** factory) {
  if (!factory) return DBU_E_POINTER;
  *factory = nullptr;
  // *factory was cleared above, so a mismatched or null class id leaves the caller with null
  // rather than a stale pointer.
  if (!clsid || !automation::iequals(clsid, dbu::kCLSID_CDBUpdate))
    return DBU_CLASS_E_CLASSNOTAVAILABLE;
  *factory = &kFactory;
  return DBU_S_OK;
}

DbuResult DbuFindResource(const char* type, const char* name, const char** data, size_t* size) {
  if (!type || !name || !data || !size) return DBU_E_POINTER;
  auto bytes = dbu::embeddedResources().find(type, name);
  // No matching type and name is not an error: the result is DBU_S_FALSE, and *data and *size are
  // left untouched.
  if (!bytes) return DBU_S_FALSE;
  *data = bytes->data();
  *size = bytes->size();
  return DBU_S_OK;
}

DbuResult DbuGetFileVersion(int32_t* major, int32_t* minor, int32_t* revision) {
  if (!major || !minor || !revision) return DBU_E_POINTER;
  const automation::FileVersion version = dbu::componentFileVersion();
  *major = version.major;
  *minor = version.minor;
  *revision = version.revision;
  return DBU_S_OK;
}

DbuResult DbuEnumResources(void (*visit)(void*, const char*, const char*), void* context) {
  if (!visit) return DBU_E_POINTER;
  // The type and name pointers point into the listed entries, so visit must copy them if it keeps
  // them past its own call.
  for (const auto& [type, name] : dbu::embeddedResources().list())
    visit(context, type.c_str(), name.c_str());
  return DBU_S_OK;
}

DbuResult DbuSetObjectCreator(DbuCreateObjectFn creator) {
  // The creator is not checked; whatever is given, null included, replaces the registry's outer
  // creator.
  automation::ClassRegistry::instance().setOuterCreator(creator);
  return DBU_S_OK;
}

}  // extern "C"
