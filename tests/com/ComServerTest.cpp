// The component as a COM server, loaded as COM loads it: its type library
// read from the DLL's resource, its class factory, DllCanUnloadNow, and the
// keys DllInstall writes and removes for the user.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <set>
#include <string>
#include <vector>

#include "automation/com/Guid.h"
#include "component/ComIds.h"
#include "tests/com/IDBUpdateTable.h"

namespace {

using automation::com::guidFromText;

// Each GUID is built at compile time by guidFromText from the DBU_GUID_TEXT strings. The tests
// therefore compare against the ids header's own values, and the registration test below writes
// the same texts as key names.
constexpr GUID kLibid = guidFromText(DBU_GUID_TEXT(DBU_LIBID_QEVyDBU2602));
constexpr GUID kClsid = guidFromText(DBU_GUID_TEXT(DBU_CLSID_CDBUpdate));
constexpr GUID kIid_CDBUpdate = guidFromText(DBU_GUID_TEXT(DBU_IID__CDBUpdate));
constexpr GUID kIidIDBUpdate = guidFromText(DBU_GUID_TEXT(DBU_IID_IDBUpdate));

// GetModuleFileNameW with a null module gives the running test program's path, and everything
// after its last backslash or slash is replaced by file. Example: C:\t\tests.exe with "x.dll"
// gives C:\t\x.dll. With no separator, find_last_of returns npos, npos + 1 wraps to 0, and the
// result is file alone.
std::wstring besideThisProgram(const wchar_t* file) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text = path;
  return text.substr(0, text.find_last_of(L"\\/") + 1) + file;
}

// A function-local static, computed on the first call and shared by every test, so all tests load
// and inspect the same DLL beside the test program.
const std::wstring& libraryPath() {
  static const std::wstring path = besideThisProgram(L"QEVyDBU2602.dll");
  return path;
}

// Each Fn instantiation has its own static handle, so LoadLibraryW runs once per function-pointer
// type. Loading the same path again returns the module already loaded. The handle is never freed,
// so the DLL stays loaded across tests and DllCanUnloadNow reports on one shared instance. A
// missing export or failed load comes back as a null Fn, which callers check.
template <class Fn>
Fn exported(const char* name) {
  static HMODULE module = LoadLibraryW(libraryPath().c_str());
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

// Truncates each UTF-16 unit to a char, so it suits only ASCII names. A null BSTR gives an empty
// string because the loop condition tests value first.
std::string text(BSTR value) {
  std::string out;
  for (UINT i = 0; value && i < SysStringLen(value); ++i) out += static_cast<char>(value[i]);
  return out;
}

// Every test runs inside its own apartment: CoInitialize before it and CoUninitialize after it,
// with a failed CoInitialize stopping the test in SetUp.
class ComServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ComServer, TypeLibraryIsTheDllsResource) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE reads the library from the DLL's embedded resource without registering anything,
  // so the test leaves no keys behind for the registration test to trip over.
  ASSERT_EQ(LoadTypeLibEx(libraryPath().c_str(), REGKIND_NONE, &library), S_OK);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, kLibid));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  library->ReleaseTLibAttr(attributes);
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the documentation of the library itself rather than of one of its types; the
  // last two outputs are not wanted and passed as null.
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(text(name), "QEVyDBU2602");
  EXPECT_EQ(text(help), "QEV DBUpdate 26.2");
  SysFreeString(name);
  SysFreeString(help);

  // The class: _CDBUpdate its default interface, IDBUpdate beside it.
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(kClsid, &coclass), S_OK);
  TYPEATTR* classAttributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&classAttributes), S_OK);
  EXPECT_EQ(classAttributes->typekind, TKIND_COCLASS);
  // The coclass must list exactly two implemented interfaces; implemented-type index 0, checked
  // next, is the one the FDEFAULT flag must mark.
  ASSERT_EQ(classAttributes->cImplTypes, 2);
  coclass->ReleaseTypeAttr(classAttributes);
  INT flags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
  coclass->Release();

  // Each interface is dual; its vtable half holds its own members.
  auto vtableHalf = [&](const GUID& iid) {
    // For a dual interface, GetTypeInfoOfGuid yields the dispatch description.
    // GetRefTypeOfImplType(-1) then gives the handle of its vtable description, which a pure
    // dispinterface lacks, hence "not dual". The lambda uses EXPECT because gtest's ASSERT macros
    // need a void-returning function. The caller's ASSERT_NE on the result stops the test instead.
    ITypeInfo* dispatchHalf = nullptr;
    ITypeInfo* half = nullptr;
    HREFTYPE reference = 0;
    EXPECT_EQ(library->GetTypeInfoOfGuid(iid, &dispatchHalf), S_OK);
    EXPECT_EQ(dispatchHalf->GetRefTypeOfImplType(-1, &reference), S_OK) << "not dual";
    EXPECT_EQ(dispatchHalf->GetRefTypeInfo(reference, &half), S_OK);
    dispatchHalf->Release();
    return half;
  };
  ITypeInfo* defaultInterface = vtableHalf(kIid_CDBUpdate);
  ASSERT_NE(defaultInterface, nullptr);
  TYPEATTR* defaultAttributes = nullptr;
  ASSERT_EQ(defaultInterface->GetTypeAttr(&defaultAttributes), S_OK);
  EXPECT_EQ(defaultAttributes->cFuncs, 0) << "_CDBUpdate has no members of its own";
  defaultInterface->ReleaseTypeAttr(defaultAttributes);
  defaultInterface->Release();

  // IDBUpdate: its members with the ids of the one ids header, in order.
  ITypeInfo* host = vtableHalf(kIidIDBUpdate);
  ASSERT_NE(host, nullptr);
  TYPEATTR* hostAttributes = nullptr;
  ASSERT_EQ(host->GetTypeAttr(&hostAttributes), S_OK);
  // Asserted before the loop so GetFuncDesc is only called with indices 0 to 3, the entries the
  // expected table has.
  ASSERT_EQ(hostAttributes->cFuncs, 4);
  host->ReleaseTypeAttr(hostAttributes);
  struct Member {
    const char* name;
    MEMBERID id;
    INVOKEKIND kind;
    short parameters;
  };
  // GetFuncDesc(i) enumerates in declaration order, so entry i must be the i-th declared member.
  // plTasks counts 2 parameters in the vtable half: the task number and the out value, as
  // get_plTasks(260300, &tasks) is called elsewhere.
  const Member expected[] = {{"gConstructor", DBU_DISPID_gConstructor, INVOKE_FUNC, 2},
                             {"gDestructor", DBU_DISPID_gDestructor, INVOKE_FUNC, 0},
                             {"plTasks", DBU_DISPID_plTasks, INVOKE_PROPERTYGET, 2},
                             {"gDBU", DBU_DISPID_gDBU, INVOKE_FUNC, 2}};
  for (UINT i = 0; i < 4; ++i) {
    FUNCDESC* function = nullptr;
    ASSERT_EQ(host->GetFuncDesc(i, &function), S_OK);
    BSTR member = nullptr;
    host->GetDocumentation(function->memid, &member, nullptr, nullptr, nullptr);
    EXPECT_EQ(text(member), expected[i].name);
    EXPECT_EQ(function->memid, expected[i].id) << expected[i].name;
    EXPECT_EQ(function->invkind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(function->cParams, expected[i].parameters) << expected[i].name;
    // The table our object implements: IDispatch's seven members, then these.
    EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << expected[i].name;
    SysFreeString(member);
    host->ReleaseFuncDesc(function);
  }
  host->Release();
  library->Release();
}

TEST_F(ComServer, ClassFactoryServesOnlyItsClassAndRefusesAggregation) {
  auto getClassObject = exported<GetClassObjectFn>("DllGetClassObject");
  ASSERT_NE(getClassObject, nullptr);
  // Preset to the non-null value 1 so the EXPECT_EQ(factory, nullptr) below proves the export
  // cleared the out pointer on failure rather than leaving it untouched. IID_IUnknown serves as a
  // class id that is not the component's.
  IClassFactory* factory = reinterpret_cast<IClassFactory*>(1);
  EXPECT_EQ(getClassObject(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  ASSERT_EQ(getClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

  // Same preset as for factory: the out pointer must come back null from both refused
  // CreateInstance calls.
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  IUnknown* outer = factory;  // any object will do: aggregation is refused before it is used
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&object)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // The created object does not answer IID_IClassFactory, so the request fails and the out pointer
  // must be null.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // One object answers IUnknown, IDispatch, _CDBUpdate and IDBUpdate.
  IUnknown* unknown = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // COM's identity rule: asking any interface of one object for IID_IUnknown must return the very
  // same pointer. The loop checks this for each of the three other interfaces against the first
  // IUnknown.
  for (const GUID* iid : {&IID_IDispatch, &kIid_CDBUpdate, &kIidIDBUpdate}) {
    IUnknown* other = nullptr;
    ASSERT_EQ(unknown->QueryInterface(*iid, reinterpret_cast<void**>(&other)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, unknown);
    identity->Release();
    other->Release();
  }
  unknown->Release();
  factory->Release();
}

// DllCanUnloadNow answers S_OK only once the last object, factory and lock is gone.
TEST_F(ComServer, CanUnloadOnlyAfterTheLastReleaseAndUnlock) {
  auto getClassObject = exported<GetClassObjectFn>("DllGetClassObject");
  auto canUnloadNow = exported<CanUnloadNowFn>("DllCanUnloadNow");
  ASSERT_TRUE(getClassObject && canUnloadNow);
  // Checked before anything is created in this test. Because the DLL stays loaded between tests,
  // an object, factory or lock left over by an earlier test would show up here.
  ASSERT_EQ(canUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "a factory is held";
  IDispatch* first = nullptr;
  IDispatch* second = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&second)), S_OK);
  // The lock is taken before the factory is released. From there on the server is held only by the
  // two objects and this lock.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();

  // Each action runs in order and DllCanUnloadNow is checked after it, so only the last step,
  // giving the lock back, may bring it to S_OK. The lambdas capture by reference, so firstAgain is
  // filled by the first step before the third releases it.
  struct Step {
    const char* what;
    std::function<void()> act;
    HRESULT then;
  };
  IDispatch* firstAgain = nullptr;
  const Step steps[] = {
      {"second reference on the first object", [&] { first->QueryInterface(IID_IDispatch, (void**)&firstAgain); },
       S_FALSE},
      {"first object released once", [&] { first->Release(); }, S_FALSE},
      {"first object released", [&] { firstAgain->Release(); }, S_FALSE},
      {"second object released", [&] { second->Release(); }, S_FALSE},
      {"lock given back", [&] {
         // The first factory is already released, so a fresh one is fetched to give the lock back.
         // Its own reference ends before the check. S_OK then requires the lock count to belong to
         // the server, not to the factory object that took it.
         IClassFactory* again = nullptr;
         getClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&again));
         again->LockServer(FALSE);
         again->Release();
       },
       S_OK},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(canUnloadNow(), step.then) << "after: " << step.what;
  }
}

TEST_F(ComServer, HostInterfaceAnswersPlTasksThroughItsTable) {
  auto getClassObject = exported<GetClassObjectFn>("DllGetClassObject");
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDBUpdateTable* update = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidIDBUpdate, reinterpret_cast<void**>(&update)), S_OK);
  factory->Release();
  LONG tasks = -1;
  // Above the release: answered without a session.
  EXPECT_EQ(update->get_plTasks(260300, &tasks), S_OK);
  EXPECT_EQ(tasks, 0);
  // gDBU and gDestructor must both succeed here without gConstructor ever having been called on
  // this object.
  EXPECT_EQ(update->gDBU(270000, 270000), S_OK);
  EXPECT_EQ(update->gDestructor(), S_OK);
  update->Release();
}

// A host's status callback as a script would give it: an IDispatch whose
// one member SetStatusbar records what it receives.
class RecordingCallback final : public IDispatch {
 public:
  struct Event {
    LONG code;
    VARTYPE passedAs;  // of the second argument
    std::wstring text;
  };
  // Events are appended in the order SetStatusbar calls arrive.
  std::vector<Event> events;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 for the test's own hold and only counts. At the end of a test it must be
  // back at 1 if the component released every reference it took.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    // The number of lookups lets the test check that the component asks for the member's id only
    // once. The name is compared ignoring case, and id 7 is the one Invoke accepts.
    ++lookups;
    if (_wcsicmp(names[0], L"SetStatusbar") != 0) return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // Any other id, or any argument count but two, is refused with DISP_E_BADPARAMCOUNT.
    if (id != 7 || parameters->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    // DISPPARAMS holds arguments last-first, so rgvarg[1] is the first argument, the event code,
    // and rgvarg[0] is the second, the text.
    const VARIANT& code = parameters->rgvarg[1];
    const VARIANT& payload = parameters->rgvarg[0];
    // One level of VT_BYREF | VT_VARIANT is unwrapped for reading. passedAs keeps the payload's
    // own vt so the test can see that it arrived by reference.
    const VARIANT& value = payload.vt == (VT_BYREF | VT_VARIANT) ? *payload.pvarVal : payload;
    const VARIANT& number = code.vt == (VT_BYREF | VT_VARIANT) ? *code.pvarVal : code;
    // lVal is read without checking the type; a non-string payload is recorded as "?".
    events.push_back({number.lVal, payload.vt, value.vt == VT_BSTR ? std::wstring(value.bstrVal) : L"?"});
    return S_OK;
  }
  ULONG references = 1;
  int lookups = 0;
};

// The factory reference is dropped right after creation, so the returned IDispatch is the only
// reference and the caller must release it. EXPECT is used because the helper returns a value.
IDispatch* newCDBUpdate() {
  auto getClassObject = exported<GetClassObjectFn>("DllGetClassObject");
  IClassFactory* factory = nullptr;
  EXPECT_EQ(getClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDispatch* update = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&update)), S_OK);
  factory->Release();
  return update;
}

DISPID memberId(IDispatch* object, const wchar_t* name) {
  // Starts as DISPID_UNKNOWN; the EXPECT reports a failed lookup at the test that made it.
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << "no id";
  return id;
}

HRESULT call(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr,
             EXCEPINFO* exception = nullptr) {
  // Arguments are given in call order and reversed here because Invoke wants them last-first.
  // call(o, "gDBU", {a, b}) passes rgvarg {b, a} with cArgs 2. Both METHOD and PROPERTYGET are set
  // so one helper serves plTasks and the methods alike. The VARIANTs are not cleared here.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return object->Invoke(memberId(object, name), IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &parameters,
                        result, exception, nullptr);
}

VARIANT longValue(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Returns the text after the last CRLF, or all of it when there is none. "A\r\nB.gDBU" gives
// "B.gDBU", and a null BSTR gives an empty string.
std::wstring lastLine(BSTR text) {
  std::wstring all(text ? text : L"");
  const auto cut = all.rfind(L"\r\n");
  return cut == std::wstring::npos ? all : all.substr(cut + 2);
}

TEST_F(ComServer, IDispatchCallsTheClassByNameAndErrorsCarryTheChain) {
  IDispatch* update = newCDBUpdate();
  // Lookup ignores case: both spellings must resolve to the same id.
  EXPECT_EQ(memberId(update, L"PLTASKS"), memberId(update, L"plTasks"));
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(call(update, L"plTasks", {longValue(260300)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);

  // The host's status callback receives the events by name, by reference.
  RecordingCallback callback;
  VARIANT status;
  VariantInit(&status);
  // The VARIANT points at the stack object without an AddRef, so the callback's starting count of
  // 1 stays the test's own.
  status.vt = VT_DISPATCH;
  status.pdispVal = &callback;
  VARIANT noSession;
  // Left VT_EMPTY by VariantInit: gConstructor gets no session.
  VariantInit(&noSession);
  ASSERT_EQ(call(update, L"gConstructor", {status, noSession}), S_OK);

  // Without a session the update fails after its first event; the error
  // reaches the caller as DISP_E_EXCEPTION with the chain ending in gDBU.
  EXCEPINFO exception{};
  ASSERT_EQ(call(update, L"gDBU", {longValue(260222), longValue(260224)}, nullptr, &exception), DISP_E_EXCEPTION);
  ASSERT_FALSE(callback.events.empty());
  // The first event must carry code 3 and an empty text, passed as a reference to a VARIANT, as a
  // script engine would pass a variable.
  EXPECT_EQ(callback.events[0].code, 3);
  EXPECT_EQ(callback.events[0].passedAs, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(callback.events[0].text, L"");
  EXPECT_EQ(callback.lookups, 1) << "the name is looked up once";
  EXPECT_EQ(lastLine(exception.bstrSource), L"QEVyDBU2602.CDBUpdate.gDBU");
  // The top half 0x800A marks a failure HRESULT in the range the component's numbered errors map
  // to. An error number of 5, for example, travels as 0x800A0005.
  EXPECT_EQ(static_cast<ULONG>(exception.scode) & 0xFFFF0000u, 0x800A0000u) << std::hex << exception.scode;

  // Through IDBUpdate's table, on a fresh object, the same error is the
  // HRESULT, with source and description in the thread's error object.
  IDispatch* second = newCDBUpdate();
  IDBUpdateTable* table = nullptr;
  ASSERT_EQ(second->QueryInterface(kIidIDBUpdate, reinterpret_cast<void**>(&table)), S_OK);
  // Only the IDispatch reference is dropped; the table pointer keeps the second object alive.
  second->Release();
  ASSERT_EQ(table->gConstructor(&callback, nullptr), S_OK);
  // Compared with the first object's EXCEPINFO scode, so the Invoke path and the vtable path must
  // map the same failure to the same HRESULT.
  EXPECT_EQ(table->gDBU(260222, 260224), exception.scode);
  IErrorInfo* info = nullptr;
  // GetErrorInfo with 0 takes the error object the failing call left on this thread, and clears it
  // from the thread.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR source = nullptr, description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  EXPECT_EQ(std::wstring(source), std::wstring(exception.bstrSource));
  EXPECT_EQ(std::wstring(description), std::wstring(exception.bstrDescription));
  SysFreeString(source);
  SysFreeString(description);
  info->Release();
  // The EXCEPINFO strings belong to the caller and are freed only after the error object's copies
  // were compared with them.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);

  // Both objects get gDestructor before the count check, since each was given the callback through
  // its own gConstructor.
  ASSERT_EQ(call(update, L"gDestructor", {}), S_OK);
  ASSERT_EQ(table->gDestructor(), S_OK);
  EXPECT_EQ(callback.references, 1u) << "gDestructor released the callback";
  table->Release();
  update->Release();
}

// The keys under a classes root, each as "key" or "key : value name = data".
std::set<std::wstring> keysUnder(HKEY root, const std::wstring& path) {
  // A path that cannot be opened yields an empty set, which is how a missing key shows. Otherwise
  // the key itself is the first entry.
  std::set<std::wstring> found;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return found;
  found.insert(path);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    wchar_t data[1024];
    DWORD dataSize = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
        ERROR_SUCCESS)
      break;
    // A default value has an empty name, giving "path :  = data" with two spaces, the form the
    // expected entries use. Any type other than REG_SZ shows its data as "?".
    found.insert(path + L" : " + name + L" = " + (type == REG_SZ ? data : L"?"));
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Subkeys are walked recursively with their full path, so every entry names its key from the
    // classes root down.
    for (auto& item : keysUnder(root, path + L"\\" + name)) found.insert(item);
  }
  RegCloseKey(key);
  return found;
}

// For gtest messages only: any character above 127 becomes '?'.
std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Two levels are needed so that WIDE expands its argument macro first and WIDE_ then pastes L onto
// the resulting string literal. Without this, L would be pasted onto the macro's name.
#define WIDE_(text) L##text
#define WIDE(text) WIDE_(text)

TEST_F(ComServer, PerUserRegistrationWritesExactlyItsKeysAndRemovesThem) {
  auto install = exported<InstallFn>("DllInstall");
  ASSERT_NE(install, nullptr);
  HKEY classes = nullptr;
  // HKCU\Software\Classes is opened, and created if absent, for reading; every root below is
  // looked up relative to it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_READ, nullptr, &classes,
                            nullptr),
            ERROR_SUCCESS);
  const std::wstring progId = WIDE(DBU_PROGID_CDBUpdate);
  const std::wstring clsid = WIDE(DBU_GUID_TEXT(DBU_CLSID_CDBUpdate));
  const std::wstring libid = WIDE(DBU_GUID_TEXT(DBU_LIBID_QEVyDBU2602));
  const std::wstring roots[] = {progId, L"CLSID\\" + clsid, L"TypeLib\\" + libid,
                                L"Interface\\" WIDE(DBU_GUID_TEXT(DBU_IID__CDBUpdate)),
                                L"Interface\\" WIDE(DBU_GUID_TEXT(DBU_IID_IDBUpdate))};
  auto ours = [&] {
    std::set<std::wstring> all;
    for (const auto& root : roots)
      for (auto& item : keysUnder(classes, root)) all.insert(item);
    return all;
  };
  // Every root must be absent before installing, so the comparison below sees only what this
  // install wrote.
  ASSERT_TRUE(ours().empty()) << "left from an earlier run";

  ASSERT_EQ(install(TRUE, L"user"), S_OK);
  // The DLL's folder without a trailing separator, the value expected under HELPDIR.
  const std::wstring folder = libraryPath().substr(0, libraryPath().find_last_of(L"\\/"));
#ifdef _WIN64
  const std::wstring platform = L"win64";
#else
  const std::wstring platform = L"win32";
#endif
  const std::wstring marshaller = L"{00020424-0000-0000-C000-000000000046}";
  // The exact set of keys and values a per-user install must write. It is compared both ways
  // below, so a missing key and an extra one each fail.
  std::set<std::wstring> expected = {
      progId,
      progId + L" :  = " + progId,
      progId + L"\\CLSID",
      progId + L"\\CLSID :  = " + clsid,
      L"CLSID\\" + clsid,
      L"CLSID\\" + clsid + L" :  = " + progId,
      L"CLSID\\" + clsid + L"\\InprocServer32",
      L"CLSID\\" + clsid + L"\\InprocServer32 :  = " + libraryPath(),
      L"CLSID\\" + clsid + L"\\InprocServer32 : ThreadingModel = Apartment",
      L"CLSID\\" + clsid + L"\\ProgID",
      L"CLSID\\" + clsid + L"\\ProgID :  = " + progId,
      L"CLSID\\" + clsid + L"\\TypeLib",
      L"CLSID\\" + clsid + L"\\TypeLib :  = " + libid,
      L"TypeLib\\" + libid,
      L"TypeLib\\" + libid + L"\\1.0",
      L"TypeLib\\" + libid + L"\\1.0 :  = QEV DBUpdate 26.2",
      L"TypeLib\\" + libid + L"\\1.0\\0",
      L"TypeLib\\" + libid + L"\\1.0\\0\\" + platform,
      L"TypeLib\\" + libid + L"\\1.0\\0\\" + platform + L" :  = " + libraryPath(),
      L"TypeLib\\" + libid + L"\\1.0\\FLAGS",
      L"TypeLib\\" + libid + L"\\1.0\\FLAGS :  = 0",
      L"TypeLib\\" + libid + L"\\1.0\\HELPDIR",
      L"TypeLib\\" + libid + L"\\1.0\\HELPDIR :  = " + folder,
  };
  // Each interface key gets its name, ProxyStubClsid and ProxyStubClsid32 both set to the
  // marshaller value, and its type library id with version 1.0.
  for (const auto& [iid, name] : {std::pair<std::wstring, std::wstring>{WIDE(DBU_GUID_TEXT(DBU_IID__CDBUpdate)), L"_CDBUpdate"},
                                  {WIDE(DBU_GUID_TEXT(DBU_IID_IDBUpdate)), L"IDBUpdate"}}) {
    const std::wstring key = L"Interface\\" + iid;
    expected.insert({key, key + L" :  = " + name, key + L"\\ProxyStubClsid32", key + L"\\ProxyStubClsid32 :  = " + marshaller,
                     key + L"\\ProxyStubClsid", key + L"\\ProxyStubClsid :  = " + marshaller, key + L"\\TypeLib",
                     key + L"\\TypeLib :  = " + libid, key + L"\\TypeLib : Version = 1.0"});
  }
  const auto written = ours();
  for (const auto& item : expected) EXPECT_TRUE(written.count(item)) << "missing: " << narrow(item);
  for (const auto& item : written) EXPECT_TRUE(expected.count(item)) << "more than asked: " << narrow(item);

  ASSERT_EQ(install(FALSE, L"user"), S_OK);
  // After uninstalling, nothing may remain under any of the five roots.
  for (const auto& item : ours()) ADD_FAILURE() << "left behind: " << narrow(item);
  RegCloseKey(classes);
}

// Another server's program id is not ours to remove.
TEST_F(ComServer, UnregisteringLeavesAProgramIdThatNamesAnotherClass) {
  auto install = exported<InstallFn>("DllInstall");
  // A program id key is planted whose CLSID names a class other than ours. Uninstalling must see
  // the mismatch and leave it.
  const std::wstring key = L"Software\\Classes\\" WIDE(DBU_PROGID_CDBUpdate) L"\\CLSID";
  const std::wstring other = L"{11111111-2222-3333-4444-555555555555}";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, other.c_str(),
                            static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ASSERT_EQ(install(FALSE, L"user"), S_OK);
  wchar_t data[64] = {};
  DWORD size = sizeof(data);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(data), other);
  // The planted tree is removed so a later run's registration test starts from an empty program
  // id, as its first check demands.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\" WIDE(DBU_PROGID_CDBUpdate));
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\" WIDE(DBU_PROGID_CDBUpdate));
}

}  // namespace
