/* Names and ids of the component's COM face, read by the type library's IDL
 * (widl) and by the C++ server alike, so plain #defines only. Ids are bare
 * GUID tokens as IDL wants them; C++ spells them with DBU_GUID_TEXT.
 *
 * The library, the class and its default interface are the component's own.
 * IDBUpdate's interface id and member ids belong to the host's type library
 * QEVyDBU0000: they come from HostIds.h, which the build copies from the file
 * the setting DBU_HOST_IDS names (com/HostIdsStandIn.h unless set). */
#pragma once

#include "HostIds.h"

#define DBU_LIBID_QEVyDBU2602 3B0D6E52-8C4F-4E2A-A1D7-5F93C26B0E48
#define DBU_LIB_VERSION_MAJOR 1
#define DBU_LIB_VERSION_MINOR 0
#define DBU_LIB_HELPSTRING "QEV DBUpdate 26.2"

#define DBU_CLSID_CDBUpdate 7F3A2C91-4E5B-4D8A-B6C1-2A9E0F5D3B72
#define DBU_IID__CDBUpdate 9E4B7D13-6A2C-4F85-B0E9-3C1D8A5F2764

#define DBU_PROGID_CDBUpdate "QEVyDBU2602.CDBUpdate"
#define DBU_CLASS_NAME "CDBUpdate"
#define DBU_THREADING_MODEL "Apartment"

/* "{...}" text of a bare GUID macro. */
#define DBU_GUID_TEXT_(g) "{" #g "}"
#define DBU_GUID_TEXT(g) DBU_GUID_TEXT_(g)
