// The COM object of CDBUpdate: one object answering IUnknown, IDispatch, the
// class's default interface _CDBUpdate (no members of its own, so IDispatch's
// table serves it) and the host's dual interface IDBUpdate.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace dbu::com {

// IDBUpdate's table: IDispatch's, then its members in the type library's order.
struct IDBUpdateInterface : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE gConstructor(IDispatch* oMMCInterface, IDispatch* oDBU) = 0;
  virtual HRESULT STDMETHODCALLTYPE gDestructor() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_plTasks(LONG lSourceDBVersion, LONG* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE gDBU(LONG lSourceDBVersion, LONG lTargetDBVersion) = 0;
};

// A new CDBUpdate asked for riid; E_NOINTERFACE for an interface it lacks.
HRESULT createCDBUpdateObject(REFIID riid, void** object);

}  // namespace dbu::com
