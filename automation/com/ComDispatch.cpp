/*
 * Wraps a COM IDispatch so the automation layer can call its members by name, resolving each name
 * to a DISPID once and caching it. invoke converts the Variants to VARIANTs, passes them by
 * reference in reversed order, copies the callee's changes back into the caller's span and
 * converts the result. Failures become ComErrors through the EXCEPINFO and HRESULT helpers.
 */
#include "automation/com/ComDispatch.h"

#include <oleauto.h>

#include <vector>

#include "automation/com/ComVariant.h"
#include "automation/com/Guid.h"

namespace automation::com {

namespace {
// MinGW-w64's uuid library lacks it.
constexpr IID kIidIDispatchEx = guidFromText("{A6EF9860-C720-11D0-9337-00A0C90DCAA9}");
}  // namespace

ComDispatch::ComDispatch(IDispatch* object) : object_(object) {
  object_->AddRef();
  // When the query fails, objectEx_ stays null and idOf and invoke fall back to plain IDispatch
  // calls.
  if (FAILED(object_->QueryInterface(kIidIDispatchEx, reinterpret_cast<void**>(&objectEx_)))) objectEx_ = nullptr;
}

ComDispatch::~ComDispatch() {
  if (objectEx_) objectEx_->Release();
  object_->Release();
}

std::string ComDispatch::typeName() const {
  ITypeInfo* info = nullptr;
  std::string name = "Object";
  // Uses the type information's own name, or "Object" when the object offers none.
  if (SUCCEEDED(object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) && info) {
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &text, nullptr, nullptr, nullptr)) && text)
      name = fromBstr(text, SysStringLen(text));
    SysFreeString(text);
    info->Release();
  }
  return name;
}

bool ComDispatch::idOf(std::string_view name, DISPID& id) const {
  // The lock guards only the name cache; a name the object lacks is never cached, so every lookup
  // of it asks the object again.
  std::lock_guard lock(mutex_);
  if (auto it = ids_.find(name); it != ids_.end()) {
    id = it->second;
    return true;
  }
  BSTR text = newBstr(name);
  HRESULT found;
  if (objectEx_) {
    found = objectEx_->GetDispID(text, fdexNameCaseInsensitive, &id);
  } else {
    LPOLESTR names[1] = {text};
    found = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  }
  SysFreeString(text);
  if (FAILED(found)) return false;
  ids_.emplace(std::string(name), id);
  return true;
}

// The call kind plays no part: any name that has an id counts as a member.
bool ComDispatch::hasMember(std::string_view name, CallKind) const {
  DISPID id = DISPID_UNKNOWN;
  return idOf(name, id);
}

Variant ComDispatch::invoke(std::string_view name, CallKind kind, std::span<Variant> args) {
  DISPID id = DISPID_UNKNOWN;
  if (!idOf(name, id)) throw ComError::standard(errnum::kMemberNotFound);

  // Each argument in a VARIANT of its own, passed by reference; COM wants
  // them last to first.
  std::vector<VARIANT> values(args.size());
  std::vector<VARIANT> references(args.size());
  // Declared after both vectors, so it clears the values before they are destroyed, on every exit
  // including a throw; the references only point into values and need no clearing.
  struct Cleanup {
    std::vector<VARIANT>& values;
    ~Cleanup() {
      for (auto& value : values) VariantClear(&value);
    }
  } cleanup{values};
  // Each slot is initialised first so the cleanup can clear all of them even if toVariant throws
  // partway.
  for (auto& value : values) VariantInit(&value);
  for (std::size_t i = 0; i < args.size(); ++i) {
    toVariant(args[i], values[i]);
    // Reversed: with three arguments, args[0] goes to references[2] and args[2] to references[0].
    VARIANT& reference = references[args.size() - 1 - i];
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &values[i];
  }
  DISPPARAMS parameters{references.data(), nullptr, static_cast<UINT>(args.size()), 0};
  // Any call except a property read allows both, since the name may be a method or a property.
  const WORD flags = kind == CallKind::PropertyGet ? DISPATCH_PROPERTYGET : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT badArgument = 0;
  const HRESULT called = objectEx_ ? objectEx_->InvokeEx(id, LOCALE_USER_DEFAULT, flags, &parameters, &result,
                                                         &exception, nullptr)
                                   : object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, &result,
                                                     &exception, &badArgument);
  if (called == DISP_E_EXCEPTION) throw errorFromExceptionInfo(exception);
  if (FAILED(called)) throw errorFromHresult(called);
  for (std::size_t i = 0; i < args.size(); ++i) args[i] = fromVariant(values[i]);
  Variant returned;
  try {
    returned = fromVariant(result);
  } catch (...) {
    VariantClear(&result);
    throw;
  }
  VariantClear(&result);
  return returned;
}

}  // namespace automation::com
