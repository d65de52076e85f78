// The component library's exports. Every platform has the in-process
// protocol of our own hosts (DbuGetClassObject: class and interface ids as
// text, objects as std::shared_ptr) and read access to the embedded
// resources. The four standard server exports are the platform's: COM's on
// Windows (com/ComServer.cpp), their stand-ins elsewhere
// (ModuleExportsPosix.cpp), both over the functions in namespace dbu below.
#pragma once

#include <stddef.h>

#include "automation/ServerExports.h"
#include "component/ComIds.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef _WIN32
DbuResult DllGetClassObject(const char* clsid, const char* iid, const DbuClassFactory** factory);
DbuResult DllCanUnloadNow(void);
DbuResult DllRegisterServer(void);
DbuResult DllUnregisterServer(void);
#endif

/* Our hosts' class factory (what DllGetClassObject is on Linux). */
DbuResult DbuGetClassObject(const char* clsid, const char* iid, const DbuClassFactory** factory);
/* Bytes of a resource, unchanged; DBU_S_FALSE when there is none. */
DbuResult DbuFindResource(const char* type, const char* name, const char** data, size_t* size);
/* The library's file version (26.814.1102 as 26, 814, 1102), for hosts that show it. */
DbuResult DbuGetFileVersion(int32_t* major, int32_t* minor, int32_t* revision);
/* Calls visit(context, type, name) for every resource, in name order. */
DbuResult DbuEnumResources(void (*visit)(void* context, const char* type, const char* name),
                           void* context);
/* The loading process's classes (its session, its services), for the objects
 * the component creates by program id; null forgets it. */
DbuResult DbuSetObjectCreator(DbuCreateObjectFn creator);

#ifdef __cplusplus
}
#endif

namespace dbu {
// Class id of CDBUpdate, and of this library's type library.
inline constexpr const char* kCLSID_CDBUpdate = DBU_GUID_TEXT(DBU_CLSID_CDBUpdate);
inline constexpr const char* kTypeLibraryName = "QEVyDBU2602";
inline constexpr const char* kTypeLibraryHelp = DBU_LIB_HELPSTRING;

// Entries of the server registry file (ServerRegistry.h): this library's
// class, added or removed. DBU_SELFREG_E_CLASS when the file cannot be written.
DbuResult registerInServerRegistry();
DbuResult unregisterFromServerRegistry();

// Locks taken through a class factory's LockServer, of either protocol.
void lockServer(bool lock);
// No CDBUpdate alive and no lock held (COM adds its own objects).
bool noObjectsNorLocks();
}  // namespace dbu
