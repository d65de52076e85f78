// IDBUpdate's table as a client sees it. Declared outside any unnamed
// namespace: there the compiler knows that nothing implements it and drops
// the calls.
#pragma once

#include <windows.h>
#include <oaidl.h>

struct IDBUpdateTable : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE gConstructor(IDispatch*, IDispatch*) = 0;
  virtual HRESULT STDMETHODCALLTYPE gDestructor() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_plTasks(LONG, LONG*) = 0;
  virtual HRESULT STDMETHODCALLTYPE gDBU(LONG, LONG) = 0;
};
