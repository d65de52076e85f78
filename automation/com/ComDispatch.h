// ComDispatch: a COM object handed in (the status callback, the session, any
// object created through COM) as an automation::Dispatch that calls it by
// name. Each name is looked up once (IDispatchEx::GetDispID ignoring case
// where the object offers it, as script objects do; GetIDsOfNames otherwise)
// and its id kept. Arguments travel by reference (VT_BYREF | VT_VARIANT), so a
// callee's change reaches the caller's Variant. A failing call raises a
// ComError: from the callee's EXCEPINFO (number, source, description) or from
// the HRESULT (438 for a member the object lacks).
#pragma once

#include <windows.h>
#include <dispex.h>
#include <oaidl.h>

#include <map>
#include <mutex>
#include <string>

#include "automation/Dispatch.h"
#include "automation/Text.h"

namespace automation::com {

class ComDispatch : public Dispatch {
 public:
  // Takes a reference of its own on `object`.
  explicit ComDispatch(IDispatch* object);
  ~ComDispatch() override;

  std::string typeName() const override;
  Variant invoke(std::string_view name, CallKind kind, std::span<Variant> args) override;
  bool hasMember(std::string_view name, CallKind kind) const override;

  IDispatch* object() const { return object_; }

 private:
  // The member's id; false when the object has no such name.
  bool idOf(std::string_view name, DISPID& id) const;

  IDispatch* object_;
  IDispatchEx* objectEx_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::map<std::string, DISPID, NoCaseLess> ids_;
};

}  // namespace automation::com
