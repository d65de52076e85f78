/*
 * Exposes an automation Dispatch to COM as a reference-counted IDispatch, and converts objects
 * both ways so that each side's wrapper is unwrapped rather than wrapped again. GetIDsOfNames
 * gives names small ids in first-seen order. Invoke maps an id back to its name, converts the
 * arguments, calls the Dispatch and writes changed by-reference arguments back.
 */
#include "automation/com/DispatchObject.h"

#include <oleauto.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/com/ComDispatch.h"
#include "automation/com/ComVariant.h"
#include "automation/com/Guid.h"
#include "automation/com/ObjectCount.h"

namespace automation::com {

namespace {

// Asked for by objectFor only: answers with the DispatchObject itself. Each
// module that carries this code has an id of its own (the last eight bytes are
// its load address), so that only this module's objects are unwrapped: another
// module's C++ objects live in its own runtime.
const IID& dispatchObjectIid() {
  // Built once on first use, from the address of the module that contains this function.
  static const IID id = [] {
    IID made = guidFromText("{4B7E2F90-3C61-4A0D-8E55-19D2C7A6B301}");
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&dispatchObjectIid), &module);
    const auto address = reinterpret_cast<std::uintptr_t>(module);
    for (int i = 0; i < 8; ++i) made.Data4[i] = static_cast<unsigned char>(address >> (8 * i));
    return made;
  }();
  return id;
}

class DispatchObject final : public IDispatch {
 public:
  // extra, when given, names one more interface the object answers as itself; null means none.
  DispatchObject(std::shared_ptr<Dispatch> object, const IID* extra)
      : object_(std::move(object)), extra_(extra ? *extra : IID_NULL) {}

  const std::shared_ptr<Dispatch>& object() const { return object_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, dispatchObjectIid()) ||
        (!IsEqualIID(extra_, IID_NULL) && IsEqualIID(riid, extra_))) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The destructor is private, so deletion happens only here, when the last reference goes.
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

  // Only the first name is resolved. A name is accepted when the Dispatch has it as a method or as
  // a readable property, and it gets the same id on every lookup.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    std::string name;
    try {
      name = fromBstr(names[0], wcslen(names[0]));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    if (!object_->hasMember(name, CallKind::Method) && !object_->hasMember(name, CallKind::PropertyGet))
      return DISP_E_UNKNOWNNAME;
    ids[0] = idOf(name);
    // Named arguments are not supported.
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                   EXCEPINFO* exception, UINT* badArgument) override {
    // Valid ids run from 1 to names_.size(), so only ids handed out by GetIDsOfNames reach a
    // member; property assignment is never accepted.
    if (id < 1 || static_cast<std::size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
    static DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!parameters) parameters = &none;
    if (parameters->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    const std::string& name = names_[static_cast<std::size_t>(id) - 1];
    const UINT count = parameters->cArgs;
    // A call as a method where the object has that method, else a property read.
    const CallKind kind =
        (flags & DISPATCH_METHOD) && (!(flags & DISPATCH_PROPERTYGET) || object_->hasMember(name, CallKind::Method))
            ? CallKind::Method
            : CallKind::PropertyGet;
    try {
      std::vector<Variant> args(count);
      for (UINT i = 0; i < count; ++i) {
        try {
          // COM passes arguments last to first, so rgvarg[count - 1] is the first. A failed
          // conversion reports its rgvarg index: the first of three arguments reports 2.
          args[i] = fromVariant(parameters->rgvarg[count - 1 - i]);
        } catch (const ComError&) {
          if (badArgument) *badArgument = count - 1 - i;
          return DISP_E_TYPEMISMATCH;
        }
      }
      // A copy taken before the call, so only arguments the callee changed are written back; an
      // unchanged by-reference argument keeps its original value and type.
      const std::vector<Variant> passed = args;
      Variant returned = object_->invoke(name, kind, args);
      for (UINT i = 0; i < count; ++i) {
        VARIANT& argument = parameters->rgvarg[count - 1 - i];
        if ((argument.vt & VT_BYREF) && !(args[i] == passed[i])) assignByReference(args[i], argument);
      }
      if (result) {
        VariantInit(result);
        toVariant(returned, *result);
      }
      return S_OK;
    } catch (...) {
      fillExceptionInfo(ComError::fromCurrentException(), exception);
      return DISP_E_EXCEPTION;
    }
  }

 private:
  ~DispatchObject() = default;

  // Case-insensitive linear search; a new name is appended, so ids already handed out never
  // change.
  DISPID idOf(const std::string& name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (iequals(names_[i], name)) return static_cast<DISPID>(i + 1);
    names_.push_back(name);
    return static_cast<DISPID>(names_.size());
  }

  std::atomic<ULONG> references_{1};
  std::shared_ptr<Dispatch> object_;
  IID extra_;
  std::vector<std::string> names_;  // id n is names_[n - 1]
  ObjectCount counted_;
};

}  // namespace

IDispatch* newDispatchObject(std::shared_ptr<Dispatch> object, const IID* extra) {
  return new DispatchObject(std::move(object), extra);
}

IDispatch* dispatchFor(const std::shared_ptr<Dispatch>& object) {
  if (!object) return nullptr;
  // A wrapper around a COM object gives back that object with a new reference instead of wrapping
  // it again. Any other Dispatch gets a new DispatchObject on each call.
  if (auto* wrapped = dynamic_cast<ComDispatch*>(object.get())) {
    wrapped->object()->AddRef();
    return wrapped->object();
  }
  return newDispatchObject(object);
}

std::shared_ptr<Dispatch> objectFor(IDispatch* dispatch) {
  if (!dispatch) return nullptr;
  IDispatch* ours = nullptr;
  // Only this module's DispatchObjects answer the module-specific IID, and the query's reference
  // is released once the Dispatch is copied out. Anything else becomes a ComDispatch holding its
  // own reference.
  if (SUCCEEDED(dispatch->QueryInterface(dispatchObjectIid(), reinterpret_cast<void**>(&ours)))) {
    std::shared_ptr<Dispatch> object = static_cast<DispatchObject*>(ours)->object();
    ours->Release();
    return object;
  }
  return std::make_shared<ComDispatch>(dispatch);
}

}  // namespace automation::com
