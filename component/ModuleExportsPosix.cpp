// The four standard exports where there is no COM: the in-process protocol
// of our hosts under the standard names, registration in the server registry file.
#include "component/ModuleExports.h"

extern "C" {

DbuResult DllGetClassObject(const char* clsid, const char* iid, const DbuClassFactory** factory) {
  return DbuGetClassObject(clsid, iid, factory);
}

DbuResult DllCanUnloadNow(void) { return dbu::noObjectsNorLocks() ? DBU_S_OK : DBU_S_FALSE; }

DbuResult DllRegisterServer(void) { return dbu::registerInServerRegistry(); }

DbuResult DllUnregisterServer(void) { return dbu::unregisterFromServerRegistry(); }

}  // extern "C"
