// Program ids of every outside class the component creates.
#pragma once

namespace host::progid {

inline constexpr const char* kDBUpdate = "QEVyDBU2602.CDBUpdate";
inline constexpr const char* kDBUPublics = "QEVyDBUPublics.DBUPublics";
inline constexpr const char* kGlobalHelper = "QEVyGlobal.GlobalHelper";
inline constexpr const char* kGlobalText = "QEVyGlobal.GlobalText";
inline constexpr const char* kUserInterface = "QEVyHost.UserInterface";
inline constexpr const char* kFileSystem = "QEVyHost.FileSystem";
inline constexpr const char* kATPlugin = "KelvoATDotNet.ATPlugin";
inline constexpr const char* kKernTools = "srvKern.KernToolsClass";
inline constexpr const char* kKernOffice = "srvKern.KernOfficeClass";
inline constexpr const char* kKernError = "srvKern.KernErrorClass";
inline constexpr const char* kPropBag = "srvPropBag.PrCPropBagClass";

}  // namespace host::progid
