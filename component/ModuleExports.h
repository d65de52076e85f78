// The component library's exports: the four standard in-process server
// functions, and read access to its embedded resources for hosts that list or
// show the scripts a library carries.
#pragma once

#include <stddef.h>

#include "automation/ServerExports.h"

#ifdef __cplusplus
extern "C" {
#endif

DbuResult DllGetClassObject(const char* clsid, const char* iid, const DbuClassFactory** factory);
DbuResult DllCanUnloadNow(void);
DbuResult DllRegisterServer(void);
DbuResult DllUnregisterServer(void);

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
inline constexpr const char* kCLSID_CDBUpdate = "{7F3A2C91-4E5B-4D8A-B6C1-2A9E0F5D3B72}";
inline constexpr const char* kTypeLibraryName = "QEVyDBU2602";
inline constexpr const char* kTypeLibraryHelp = "QEV DBUpdate 26.2";
}  // namespace dbu
