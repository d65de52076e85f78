/*
 * Writes and removes the registry keys of the COM class and its type library under a given classes
 * root. registerServer sends every value through a Writer, which turns into a no-op after its
 * first failing write and reports that status. unregisterServer removes trees with removeTree,
 * which treats a missing key as done. It collects each status and returns the first failure only
 * after trying every removal. Most key names are built by join from wide constants made from the
 * same ComIds.h macros the type library uses.
 */
#include "component/com/ComRegistration.h"

#include <string_view>
#include <vector>

#include "component/ComIds.h"

namespace dbu::com {

namespace {

// Two levels, so that a macro argument is expanded before L is pasted on:
// DBU_WIDE(DBU_PROGID_CDBUpdate) becomes a wide "QEVyDBU2602.CDBUpdate".
#define DBU_WIDE_(text) L##text
#define DBU_WIDE(text) DBU_WIDE_(text)

constexpr std::wstring_view kProgId = DBU_WIDE(DBU_PROGID_CDBUpdate);
constexpr std::wstring_view kClsid = DBU_WIDE(DBU_GUID_TEXT(DBU_CLSID_CDBUpdate));
constexpr std::wstring_view kLibid = DBU_WIDE(DBU_GUID_TEXT(DBU_LIBID_QEVyDBU2602));
// This spells DBU_LIB_VERSION_MAJOR.MINOR (1 and 0) as key text, so it must change together with
// those macros.
constexpr std::wstring_view kLibVersion = L"1.0";
constexpr std::wstring_view kHelpString = DBU_WIDE(DBU_LIB_HELPSTRING);
// The interfaces the type library describes; Automation's own marshaller
// (PSOAInterface) carries them between apartments.
struct InterfaceKey {
  std::wstring_view iid;
  std::wstring_view name;
};
constexpr InterfaceKey kInterfaces[] = {
    {DBU_WIDE(DBU_GUID_TEXT(DBU_IID__CDBUpdate)), L"_CDBUpdate"},
    {DBU_WIDE(DBU_GUID_TEXT(DBU_IID_IDBUpdate)), L"IDBUpdate"},
};
constexpr std::wstring_view kAutomationMarshaller = L"{00020424-0000-0000-C000-000000000046}";
#ifdef _WIN64
// This picks the type library's platform subkey, 0\win64 or 0\win32, to match the build's bitness.
constexpr std::wstring_view kPlatform = L"win64";
#else
constexpr std::wstring_view kPlatform = L"win32";
#endif

// No separator goes before the first part: join({L"CLSID", L"{x}"}) gives CLSID\{x}.
std::wstring join(std::initializer_list<std::wstring_view> parts) {
  std::wstring path;
  for (auto part : parts) {
    if (!path.empty()) path += L'\\';
    path += part;
  }
  return path;
}

class Writer {
 public:
  explicit Writer(HKEY root) : root_(root) {}
  // Sets a string value (name empty: the key's default value), making the key.
  void set(const std::wstring& key, std::wstring_view name, std::wstring_view value) {
    // After a failure every later set does nothing, so status_ keeps the first error code.
    if (failed()) return;
    HKEY handle = nullptr;
    status_ = RegCreateKeyExW(root_, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status_ != ERROR_SUCCESS) return;
    const std::wstring text(value);
    const std::wstring valueName(name);
    status_ = RegSetValueExW(handle, valueName.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
  }
  bool failed() const { return status_ != ERROR_SUCCESS; }
  HRESULT result() const { return HRESULT_FROM_WIN32(status_); }

 private:
  HKEY root_;
  LONG status_ = ERROR_SUCCESS;
};

std::wstring readDefault(HKEY root, const std::wstring& key) {
  wchar_t buffer[256] = {};
  // One wchar_t is held back so the buffer always ends in a zero. A value too long for the buffer
  // fails the read and comes back empty, like a missing key.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
  return buffer;
}

// With orValues, a key that holds only values also counts as in use. A key that cannot be opened
// counts as having nothing.
bool hasSubkeys(HKEY root, const std::wstring& key, bool orValues = false) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(handle);
  return subkeys > 0 || (orValues && values > 0);
}

// A missing key is no failure: removing is idempotent.
LONG removeTree(HKEY root, const std::wstring& key) {
  const LONG status = RegDeleteTreeW(root, key.c_str());
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  // The key itself is deleted after its tree; a not-found result here also counts as success.
  const LONG removed = RegDeleteKeyW(root, key.c_str());
  return removed == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : removed;
}

std::wstring folderOf(const std::wstring& file) {
  // Either slash counts as the separator. A bare file name gives an empty folder, so HELPDIR is
  // then written empty.
  const auto slash = file.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
}

}  // namespace

HKEY openClassesRoot(Scope scope, LONG* error) {
  HKEY key = nullptr;
  *error = RegCreateKeyExW(scope == Scope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, L"Software\\Classes", 0,
                           nullptr, 0, KEY_READ | KEY_WRITE | DELETE, nullptr, &key, nullptr);
  // On success the caller owns the returned key and must close it.
  return *error == ERROR_SUCCESS ? key : nullptr;
}

HRESULT registerServer(HKEY root, const std::wstring& library) {
  Writer w(root);
  const std::wstring progId(kProgId), clsidKey = join({L"CLSID", kClsid});
  // Writes go in this order and stop at the first failure, so the keys before the failing one are
  // left in place.
  w.set(progId, L"", kProgId);
  w.set(join({kProgId, L"CLSID"}), L"", kClsid);
  w.set(clsidKey, L"", kProgId);
  w.set(join({clsidKey, L"InprocServer32"}), L"", library);
  w.set(join({clsidKey, L"InprocServer32"}), L"ThreadingModel", DBU_WIDE(DBU_THREADING_MODEL));
  w.set(join({clsidKey, L"ProgID"}), L"", kProgId);
  w.set(join({clsidKey, L"TypeLib"}), L"", kLibid);

  const std::wstring version = join({L"TypeLib", kLibid, kLibVersion});
  w.set(version, L"", kHelpString);
  // The library path goes under the language-neutral 0 subkey of each platform. unregisterServer
  // relies on this layout to tell whether the other platform's registration is still there.
  w.set(join({version, L"0", kPlatform}), L"", library);
  w.set(join({version, L"FLAGS"}), L"", L"0");
  w.set(join({version, L"HELPDIR"}), L"", folderOf(library));
  for (const auto& item : kInterfaces) {
    const std::wstring key = join({L"Interface", item.iid});
    w.set(key, L"", item.name);
    // Both proxy-stub keys name the Automation marshaller, so calls on either interface from
    // another apartment go through the type library.
    w.set(join({key, L"ProxyStubClsid32"}), L"", kAutomationMarshaller);
    w.set(join({key, L"ProxyStubClsid"}), L"", kAutomationMarshaller);
    w.set(join({key, L"TypeLib"}), L"", kLibid);
    w.set(join({key, L"TypeLib"}), L"Version", kLibVersion);
  }
  // result() turns the first failing Win32 status into an HRESULT.
  return w.failed() ? w.result() : S_OK;
}

HRESULT unregisterServer(HKEY root) {
  std::vector<LONG> results;
  const std::wstring progIdClsid = join({kProgId, L"CLSID"});
  // Another server's class under our program id stays.
  const std::wstring named = readDefault(root, progIdClsid);
  // An empty reading, which a missing key also gives, lets the program id tree go; only a
  // different class id keeps it. The comparison ignores case.
  if (named.empty() || CompareStringOrdinal(named.c_str(), -1, kClsid.data(), -1, TRUE) == CSTR_EQUAL)
    results.push_back(removeTree(root, std::wstring(kProgId)));
  results.push_back(removeTree(root, join({L"CLSID", kClsid})));

  const std::wstring libid = join({L"TypeLib", kLibid}), version = join({libid, kLibVersion});
  // Only this platform's path entry is removed at first. The version key follows only when nothing
  // is left under its 0 key.
  results.push_back(removeTree(root, join({version, L"0", kPlatform})));
  // The other platform's registration of the same library keeps what it shares.
  if (!hasSubkeys(root, join({version, L"0"}))) {
    results.push_back(removeTree(root, version));
    if (!hasSubkeys(root, libid)) results.push_back(removeTree(root, libid));
    for (const auto& item : kInterfaces) results.push_back(removeTree(root, join({L"Interface", item.iid})));
  }
  // A user's classes root may have had none of these before we made them.
  for (const wchar_t* container : {L"CLSID", L"Interface", L"TypeLib"})
    if (!hasSubkeys(root, container, true)) RegDeleteKeyW(root, container);
  // Every removal has been tried by now, so one failure does not stop the others; the first
  // failing status is returned.
  for (LONG status : results)
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  return S_OK;
}

}  // namespace dbu::com
