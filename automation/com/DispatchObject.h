// DispatchObject: one of our objects (an automation::Dispatch) handed out to
// COM as an IDispatch. GetIDsOfNames gives each member name the object has an
// id of its own (names compared ignoring case); Invoke calls the member by
// name with the arguments converted (ComVariant.h) and writes changed
// by-reference arguments back; a ComError leaves as DISP_E_EXCEPTION with its
// EXCEPINFO. Property writes and named arguments are not supported.
//
// ComDispatch: the other way, a COM object handed in as an automation::Dispatch.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <memory>

#include "automation/Dispatch.h"

namespace automation::com {

// The IDispatch to hand out for an object (a new reference): the COM object
// itself where `object` wraps one (ComDispatch), else a DispatchObject.
// Null for a null object.
IDispatch* dispatchFor(const std::shared_ptr<Dispatch>& object);

// The object an IDispatch stands for: ours unwrapped where it is a
// DispatchObject, else a ComDispatch calling it.
std::shared_ptr<Dispatch> objectFor(IDispatch* dispatch);

// A DispatchObject over `object`, answering `extra` as IDispatch too (an
// interface id whose table is IDispatch's, such as a class's default
// interface without members of its own).
IDispatch* newDispatchObject(std::shared_ptr<Dispatch> object, const IID* extra = nullptr);

}  // namespace automation::com
