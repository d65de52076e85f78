// ComRegistration: the registry keys that make the library a COM server:
// the program id and its CLSID, the class's key (InprocServer32 with the
// library's path and ThreadingModel Apartment, ProgID, TypeLib), and the type
// library's registration (its version key, the library's path per platform,
// and the keys of the interfaces it describes). Written under a classes root,
// HKLM\Software\Classes or, per user, HKCU\Software\Classes.
#pragma once

#include <windows.h>

#include <string>

namespace dbu::com {

enum class Scope { Machine, User };

// The classes root of a scope, opened for writing; null with *error set
// (ERROR_ACCESS_DENIED where the process may not write HKLM).
HKEY openClassesRoot(Scope scope, LONG* error);

// Writes every key; `library` is the DLL's full path. An HRESULT from the
// first failing write.
HRESULT registerServer(HKEY classesRoot, const std::wstring& library);

// Removes exactly what registerServer writes: the program id only while it
// names our class, the type library's version key only where no other
// platform's registration of it is left (and the interface keys with it).
HRESULT unregisterServer(HKEY classesRoot);

}  // namespace dbu::com
