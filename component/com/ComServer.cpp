// The four standard exports of an in-process COM server, DllInstall for
// per-user registration (regsvr32 /n /i:user), and the class factory of
// CDBUpdate. Our own hosts keep their protocol (DbuGetClassObject,
// ModuleExports.cpp); a host that chose a server registry file
// (QEV_SERVER_REGISTRY) is registered there instead of the Windows registry.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "automation/com/ObjectCount.h"
#include "component/ModuleExports.h"
#include "component/com/CDBUpdateObject.h"
#include "component/com/ComIdsGuids.h"
#include "component/com/ComRegistration.h"

namespace {

using automation::com::ObjectCount;

class ClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return dbu::com::createCDBUpdateObject(riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    dbu::lockServer(lock != FALSE);
    return S_OK;
  }

 private:
  ~ClassFactory() = default;
  std::atomic<ULONG> references_{1};
  ObjectCount counted_;
};

std::wstring libraryPath() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&libraryPath), &module);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

bool serverRegistryFileChosen() {
  const wchar_t* file = _wgetenv(L"QEV_SERVER_REGISTRY");
  return file && *file;
}

enum class Where { MachineElseUser, User };

// The classes root to write: HKLM's, or the user's where HKLM may not be written.
HKEY classesRoot(Where where, HRESULT* result) {
  LONG error = ERROR_SUCCESS;
  HKEY root = nullptr;
  if (where == Where::MachineElseUser) {
    root = dbu::com::openClassesRoot(dbu::com::Scope::Machine, &error);
    if (root || error != ERROR_ACCESS_DENIED) {
      *result = HRESULT_FROM_WIN32(error);
      return root;
    }
  }
  root = dbu::com::openClassesRoot(dbu::com::Scope::User, &error);
  *result = HRESULT_FROM_WIN32(error);
  return root;
}

HRESULT registerAt(Where where) {
  const std::wstring library = libraryPath();
  if (library.empty()) return DBU_SELFREG_E_CLASS;
  // A library whose type library resource cannot be read is not registered.
  ITypeLib* typeLibrary = nullptr;
  if (const HRESULT loaded = LoadTypeLibEx(library.c_str(), REGKIND_NONE, &typeLibrary); FAILED(loaded))
    return loaded;
  typeLibrary->Release();
  HRESULT opened = S_OK;
  HKEY root = classesRoot(where, &opened);
  if (!root) return opened;
  const HRESULT result = dbu::com::registerServer(root, library);
  RegCloseKey(root);
  if (FAILED(result)) {
    // Half a registration is none.
    if (HKEY again = classesRoot(where, &opened)) {
      dbu::com::unregisterServer(again);
      RegCloseKey(again);
    }
  }
  return result;
}

HRESULT unregisterAt(Where where) {
  HRESULT opened = S_OK;
  HKEY root = classesRoot(where, &opened);
  if (!root) return opened;
  const HRESULT result = dbu::com::unregisterServer(root);
  RegCloseKey(root);
  return result;
}

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(rclsid, dbu::com::kClsidCDBUpdate)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory;
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(riid, object);
  factory->Release();
  return result;
}

STDAPI DllCanUnloadNow(void) {
  return ObjectCount::live() == 0 && dbu::noObjectsNorLocks() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer(void) {
  if (serverRegistryFileChosen()) return dbu::registerInServerRegistry();
  return registerAt(Where::MachineElseUser);
}

STDAPI DllUnregisterServer(void) {
  if (serverRegistryFileChosen()) return dbu::unregisterFromServerRegistry();
  return unregisterAt(Where::MachineElseUser);
}

// regsvr32 /i:user (with /n: alone) registers for the user only; any other
// command line as DllRegisterServer.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
  const Where where = commandLine && _wcsicmp(commandLine, L"user") == 0 ? Where::User : Where::MachineElseUser;
  return install ? registerAt(where) : unregisterAt(where);
}

}  // extern "C"
