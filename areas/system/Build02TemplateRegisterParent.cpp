// Build 2: the annual-file register parent of template 118030 (application
// 118), in its row and in its register-tree default.
#include "areas/system/CDBUpdate_System.h"

#include "areas/frame/TaskSupport.h"

namespace dbu {

void CDBUpdate_System::mChangeDataDokumentvorlagenB02() {
  std::string sql;
  try {
    announce("Dokumentvorlagen");
    const std::int32_t parent = publics().GetRegisterId(112, 2);
    if (parent == 0) return;
    sql = "UPDATE Dokumentvorlagen SET flParentRegJahresakte = " + text(parent) +
          " WHERE App_Id = 118 AND DokV_Key = 118030";
    db().Execute(sql);
    sql = "UPDATE tDokVRegTreeDefault SET flParentRegJahresakte = " + text(parent) +
          " WHERE flIDApp = 118 AND dlDokVKey = 118030";
    db().Execute(sql);
  } catch (...) {
    mRaiseError("mChangeDataDokumentvorlagenB02", sql);
  }
}

}  // namespace dbu
