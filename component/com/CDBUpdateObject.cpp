/*
 * Wraps one CDBUpdate as a COM object with two call routes over the same state. IDispatch calls go
 * to a dispatch object built over CDBUpdateByName, whose member table converts variants and calls
 * CDBUpdate. IDBUpdate's vtable members call CDBUpdate directly through guarded, which turns
 * exceptions into an HRESULT plus the thread's error object. Both routes convert their arguments
 * with statusCallbackOf and sessionOf. So a status callback may be any automation object, but the
 * session must be our own DBUSession. createCDBUpdateObject starts the object at one reference,
 * queries the requested interface and drops that first reference.
 */
#include "component/com/CDBUpdateObject.h"

#include <oleauto.h>

#include <atomic>
#include <memory>
#include <new>

#include "automation/com/ComVariant.h"
#include "automation/com/DispatchObject.h"
#include "automation/com/ObjectCount.h"
#include "component/CDBUpdate.h"
#include "component/com/ComIdsGuids.h"
#include "host/DBUSession.h"
#include "host/StatusCallback.h"

namespace dbu::com {

namespace {

using automation::CallKind;
using automation::ComError;
using automation::MemberTable;
using automation::Variant;

// A status callback that is not ours (a script's class, another host's
// object): its SetStatusbar called by name, both arguments by reference.
class ByNameStatusCallback : public host::StatusCallback {
 public:
  explicit ByNameStatusCallback(std::shared_ptr<automation::Dispatch> target) : target_(std::move(target)) {}
  std::string typeName() const override { return target_->typeName(); }
  // The event goes first and the parameter second. Invoke's result is discarded, and any exception
  // it throws passes on to CDBUpdate's caller.
  void SetStatusbar(std::int32_t eEvent, const Variant& vParam) override {
    Variant args[] = {Variant(eEvent), vParam};
    target_->invoke("SetStatusbar", CallKind::Method, args);
  }

 private:
  std::shared_ptr<automation::Dispatch> target_;
};

// An empty variant or a null object gives no callback. An object that already is a
// host::StatusCallback is used directly; any other object is wrapped so its calls go by name.
std::shared_ptr<host::StatusCallback> statusCallbackOf(const Variant& value) {
  if (value.isEmpty()) return nullptr;
  const auto& object = value.object();
  if (!object) return nullptr;
  if (auto ours = std::dynamic_pointer_cast<host::StatusCallback>(object)) return ours;
  return std::make_shared<ByNameStatusCallback>(object);
}

std::shared_ptr<host::DBUSession> sessionOf(const Variant& value) {
  if (value.isEmpty()) return nullptr;
  const auto& object = value.object();
  if (!object) return nullptr;
  auto ours = std::dynamic_pointer_cast<host::DBUSession>(object);
  // A session of another host is not served yet: only ours.
  if (!ours) throw ComError::standard(automation::errnum::kTypeMismatch);
  return ours;
}

// CDBUpdate as a COM client calls it by name: IDBUpdate's members.
class CDBUpdateByName : public automation::Dispatch {
 public:
  explicit CDBUpdateByName(std::shared_ptr<CDBUpdate> update) : update_(std::move(update)) {}
  std::string typeName() const override { return update_->typeName(); }
  Variant invoke(std::string_view name, CallKind kind, std::span<Variant> args) override {
    return table().invoke(*this, name, kind, args);
  }
  bool hasMember(std::string_view name, CallKind kind) const override { return table().has(name, kind); }

 private:
  static const MemberTable<CDBUpdateByName>& table() {
    // The table is a function-local static, built once on first use and shared by every instance.
    static const MemberTable<CDBUpdateByName> members = [] {
      MemberTable<CDBUpdateByName> t;
      t.method("gConstructor", [](CDBUpdateByName& self, std::span<Variant> args) {
        // Every entry checks its argument count before it touches update_, so a call with the
        // wrong number of arguments fails before CDBUpdate runs.
        automation::requireArgumentCount(args, 2);
        self.update_->gConstructor(statusCallbackOf(args[0]), sessionOf(args[1]));
        return Variant();
      });
      t.method("gDestructor", [](CDBUpdateByName& self, std::span<Variant> args) {
        automation::requireArgumentCount(args, 0);
        self.update_->gDestructor();
        return Variant();
      });
      // Registered as a property indexed by the source version, mirroring get_plTasks on the
      // vtable route.
      t.property("plTasks", [](CDBUpdateByName& self, std::span<Variant> args) {
        automation::requireArgumentCount(args, 1);
        return Variant(self.update_->plTasks(args[0].toLong()));
      });
      t.method("gDBU", [](CDBUpdateByName& self, std::span<Variant> args) {
        automation::requireArgumentCount(args, 2);
        self.update_->gDBU(args[0].toLong(), args[1].toLong());
        return Variant();
      });
      return t;
    }();
    return members;
  }

  std::shared_ptr<CDBUpdate> update_;
};

class CDBUpdateObject final : public IDBUpdateInterface, public ISupportErrorInfo {
 public:
  // update_ is declared before byName_, so it exists when byName_ is built. Both hold the same
  // CDBUpdate, so calls through either route change one state.
  CDBUpdateObject()
      : update_(std::make_shared<CDBUpdate>()),
        byName_(automation::com::newDispatchObject(std::make_shared<CDBUpdateByName>(update_))) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // Four interface ids return the same IDBUpdateInterface pointer, so a comparison of IUnknown
    // identity holds. ISupportErrorInfo gets its own base's pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, kIid_CDBUpdate) ||
        IsEqualIID(riid, kIidIDBUpdate)) {
      *object = static_cast<IDBUpdateInterface*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
      *object = static_cast<ISupportErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The last Release runs the private destructor, which in turn releases byName_.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    // Only IDBUpdate's vtable members fill the error object, through guarded. Any other id,
    // _CDBUpdate included, gets S_FALSE.
    return IsEqualIID(riid, kIidIDBUpdate) ? S_OK : S_FALSE;
  }

  // IDispatch: answered by the member table, whatever interface it is asked through.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return byName_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return byName_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return byName_->GetIDsOfNames(riid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override {
    return byName_->Invoke(id, riid, locale, flags, parameters, result, exception, badArgument);
  }

  // IDBUpdate's table, for hosts bound to the interface.
  HRESULT STDMETHODCALLTYPE gConstructor(IDispatch* oMMCInterface, IDispatch* oDBU) override {
    return guarded([&] {
      // objectFor turns each IDispatch into an automation object, so the same converters apply as
      // on the by-name route.
      update_->gConstructor(statusCallbackOf(Variant(automation::com::objectFor(oMMCInterface))),
                            sessionOf(Variant(automation::com::objectFor(oDBU))));
    });
  }
  HRESULT STDMETHODCALLTYPE gDestructor() override {
    return guarded([&] { update_->gDestructor(); });
  }
  HRESULT STDMETHODCALLTYPE get_plTasks(LONG lSourceDBVersion, LONG* result) override {
    // This check runs outside guarded, so a null out pointer returns E_POINTER without touching
    // the thread's error object.
    if (!result) return E_POINTER;
    return guarded([&] { *result = update_->plTasks(lSourceDBVersion); });
  }
  HRESULT STDMETHODCALLTYPE gDBU(LONG lSourceDBVersion, LONG lTargetDBVersion) override {
    return guarded([&] { update_->gDBU(lSourceDBVersion, lTargetDBVersion); });
  }

 private:
  // The destructor is private so that only Release deletes; it drops the reference held on byName_
  // since construction.
  ~CDBUpdateObject() { byName_->Release(); }

  // An error leaves a table call as its HRESULT, with source and description
  // in the thread's error object.
  template <class Fn>
  HRESULT guarded(Fn&& fn) {
    try {
      fn();
      // Success clears any error object left on the thread, so a caller that asks after S_OK does
      // not read an older error.
      SetErrorInfo(0, nullptr);
      return S_OK;
    } catch (...) {
      // The active exception can only be read inside the catch block, so the error is captured
      // here first.
      const ComError error = ComError::fromCurrentException();
      ICreateErrorInfo* create = nullptr;
      // If CreateErrorInfo fails, no error object is set, but the HRESULT is still returned.
      if (SUCCEEDED(CreateErrorInfo(&create))) {
        BSTR source = automation::com::newBstr(error.source());
        BSTR description = automation::com::newBstr(error.description());
        create->SetGUID(kIidIDBUpdate);
        create->SetSource(source);
        create->SetDescription(description);
        // SetSource and SetDescription copy their strings, so the BSTRs are freed right after.
        SysFreeString(source);
        SysFreeString(description);
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
          SetErrorInfo(0, info);
          info->Release();
        }
        create->Release();
      }
      // The return code depends on the error number alone; source and description reach the caller
      // only through the error object.
      return automation::com::hresultOfErrorNumber(error.number());
    }
  }

  // Starts at one for the creator's reference, which createCDBUpdateObject drops once
  // QueryInterface has added its own.
  std::atomic<ULONG> references_{1};
  std::shared_ptr<CDBUpdate> update_;
  IDispatch* byName_;
  // Counted while alive, so ObjectCount::live in DllCanUnloadNow sees this object.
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
  // If QueryInterface failed, this Release takes the count from one to zero and deletes the
  // object. Otherwise the caller holds the only reference.
  created->Release();
  return result;
}

}  // namespace dbu::com
