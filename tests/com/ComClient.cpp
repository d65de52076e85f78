// A COM client of the registered component: creates it by program id, as
// any host does, and checks that DllCanUnloadNow of the DLL that COM loaded
// answers S_FALSE while the object lives and S_OK after its last release.
// Exit code 0 when all holds; each failure is printed.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "automation/com/Guid.h"
#include "component/ComIds.h"
#include "tests/com/IDBUpdateTable.h"

namespace {

int failures = 0;

void check(bool holds, const char* what, long value = 0) {
  if (holds) return;
  std::printf("FAILED: %s (0x%08lx)\n", what, value);
  ++failures;
}

}  // namespace

int main() {
  constexpr GUID kIidIDBUpdate = automation::com::guidFromText(DBU_GUID_TEXT(DBU_IID_IDBUpdate));
  constexpr GUID kClsid = automation::com::guidFromText(DBU_GUID_TEXT(DBU_CLSID_CDBUpdate));
  check(SUCCEEDED(CoInitialize(nullptr)), "CoInitialize");
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(L"" DBU_PROGID_CDBUpdate, &clsid);
  check(hr == S_OK && IsEqualCLSID(clsid, kClsid), "CLSIDFromProgID gives our class", hr);
  IDispatch* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
  check(hr == S_OK && object, "CoCreateInstance", hr);
  if (!object) return 1;

  using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
  HMODULE module = GetModuleHandleW(L"QEVyDBU2602.dll");
  check(module != nullptr, "COM loaded QEVyDBU2602.dll");
  auto canUnloadNow =
      reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  check(canUnloadNow != nullptr, "DllCanUnloadNow exported");
  if (!canUnloadNow) return 1;

  IDBUpdateTable* update = nullptr;
  hr = object->QueryInterface(kIidIDBUpdate, reinterpret_cast<void**>(&update));
  check(hr == S_OK, "IDBUpdate", hr);
  LONG tasks = -1;
  hr = update->get_plTasks(260300, &tasks);
  check(hr == S_OK && tasks == 0, "plTasks(260300) is 0", hr);
  object->Release();
  hr = canUnloadNow();
  check(hr == S_FALSE, "DllCanUnloadNow while IDBUpdate is held", hr);
  update->Release();
  hr = canUnloadNow();
  check(hr == S_OK, "DllCanUnloadNow after the last release", hr);
  CoUninitialize();
  if (failures == 0) std::printf("ok\n");
  return failures == 0 ? 0 : 1;
}
