/* Ids the host's type library QEVyDBU0000 fixes for IDBUpdate. We do not know
 * them: these are ours, for hosts built against our type library. A build for
 * the suite's host names a file with the same macros, holding the host's ids,
 * in the CMake setting DBU_HOST_IDS. */
#pragma once

#define DBU_IID_IDBUpdate 5C1E7A40-2B6D-4F1A-9E3C-7D2A0B8F4E61

#define DBU_DISPID_gConstructor 0x60030000
#define DBU_DISPID_gDestructor 0x60030001
#define DBU_DISPID_plTasks 0x60030002
#define DBU_DISPID_gDBU 0x60030003
