#include "component/com/CDBUpdateObject.h"

#include <atomic>
#include <memory>
#include <new>

#include "automation/com/ObjectCount.h"
#include "component/CDBUpdate.h"
#include "component/com/ComIdsGuids.h"

namespace dbu::com {

namespace {

class CDBUpdateObject final : public IDBUpdateInterface {
 public:
  CDBUpdateObject() : update_(std::make_shared<CDBUpdate>()) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, kIid_CDBUpdate) ||
        IsEqualIID(riid, kIidIDBUpdate)) {
      *object = static_cast<IDBUpdateInterface*>(this);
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

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE gConstructor(IDispatch*, IDispatch*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE gDestructor() override {
    return guarded([&] { update_->gDestructor(); });
  }
  HRESULT STDMETHODCALLTYPE get_plTasks(LONG lSourceDBVersion, LONG* result) override {
    if (!result) return E_POINTER;
    return guarded([&] { *result = update_->plTasks(lSourceDBVersion); });
  }
  HRESULT STDMETHODCALLTYPE gDBU(LONG lSourceDBVersion, LONG lTargetDBVersion) override {
    return guarded([&] { update_->gDBU(lSourceDBVersion, lTargetDBVersion); });
  }

 private:
  ~CDBUpdateObject() = default;

  template <class Fn>
  HRESULT guarded(Fn&& fn) {
    try {
      fn();
      return S_OK;
    } catch (...) {
      return E_FAIL;
    }
  }

  std::atomic<ULONG> references_{1};
  std::shared_ptr<CDBUpdate> update_;
  automation::com::ObjectCount counted_;
};

}  // namespace

HRESULT createCDBUpdateObject(REFIID riid, void** object) {
  CDBUpdateObject* created = nullptr;
  try {
    created = new CDBUpdateObject;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const HRESULT result = created->QueryInterface(riid, object);
  created->Release();
  return result;
}

}  // namespace dbu::com
