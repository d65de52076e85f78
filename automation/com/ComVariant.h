// The bridge of Variant and ComError to Automation's VARIANT and EXCEPINFO.
//
//   Variant          VARIANT
//   Empty            VT_EMPTY (VT_ERROR, an omitted argument, comes in as Empty)
//   Null             VT_NULL
//   Boolean          VT_BOOL, True = VARIANT_TRUE (-1)
//   Integer          VT_I2 (VT_I1, VT_UI1 come in as Integer)
//   Long             VT_I4 (VT_INT, VT_UI2, VT_UI4, VT_UINT that fit come in as Long)
//   Double           VT_R8 (VT_R4, VT_I8, VT_CY, VT_DECIMAL come in as Double)
//   Date             VT_DATE
//   String           VT_BSTR (UTF-8 inside, UTF-16 outside)
//   Object           VT_DISPATCH (see DispatchObject.h for which object travels)
//   Array            VT_ARRAY | VT_VARIANT, 1-D or 2-D; dimension 1 is the column, 2 the
//                    row; arrays of other element types come in element by element,
//                    and lower bounds other than 0 shift to 0
//
// By-reference VARIANTs (VT_BYREF | t) are read through; assignByReference
// writes a new value back into one.
//
// Errors: a Basic error number n (1 to 65535) travels as the HRESULT
// 0x800A0000 + n (FACILITY_CONTROL), any other number as the HRESULT it is.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "automation/ComError.h"
#include "automation/Variant.h"

namespace automation::com {

// Fills `out` (empty or uninitialised); the caller owns it (VariantClear).
void toVariant(const Variant& value, VARIANT& out);

// The value of `value`, following a reference. Raises 13 for a type without
// a Variant counterpart.
Variant fromVariant(const VARIANT& value);

// Stores `value` where the by-reference `target` points: a VT_BYREF |
// VT_VARIANT takes any value, a typed reference the value converted to its
// type (raising 13 when it does not convert). A VARIANT that is no reference
// is replaced.
void assignByReference(const Variant& value, VARIANT& target);

HRESULT hresultOfErrorNumber(std::int32_t number);
std::int32_t errorNumberOfHresult(HRESULT code);

// EXCEPINFO of a ComError leaving through IDispatch::Invoke (may be null).
void fillExceptionInfo(const ComError& error, EXCEPINFO* info);
// The ComError a callee's EXCEPINFO describes; frees its strings.
ComError errorFromExceptionInfo(EXCEPINFO& info);
// The ComError of a failed call without EXCEPINFO: 438 for an unknown member,
// 450 for a wrong argument count, 13 for a type mismatch, else the HRESULT.
ComError errorFromHresult(HRESULT code);

// BSTR <-> UTF-8.
BSTR newBstr(std::string_view text);
std::string fromBstr(const wchar_t* text, std::size_t length);

}  // namespace automation::com
