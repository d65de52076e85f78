// The ids of ComIds.h as GUID constants.
#pragma once

#include "automation/com/Guid.h"
#include "component/ComIds.h"

namespace dbu::com {

// Each macro becomes "{...}" text and is parsed by guidFromText. Because the constants are
// constexpr, this happens at compile time.
inline constexpr GUID kLibidQEVyDBU2602 = automation::com::guidFromText(DBU_GUID_TEXT(DBU_LIBID_QEVyDBU2602));
inline constexpr GUID kClsidCDBUpdate = automation::com::guidFromText(DBU_GUID_TEXT(DBU_CLSID_CDBUpdate));
inline constexpr GUID kIid_CDBUpdate = automation::com::guidFromText(DBU_GUID_TEXT(DBU_IID__CDBUpdate));
// DBU_IID_IDBUpdate comes from HostIds.h, so this value follows whichever host ids the build
// selects.
inline constexpr GUID kIidIDBUpdate = automation::com::guidFromText(DBU_GUID_TEXT(DBU_IID_IDBUpdate));

}  // namespace dbu::com
