/*
 * Converts between the automation Variant and COM's VARIANT both ways: arrays go element by
 * element through SAFEARRAY, and objects through the DispatchObject helpers. It also carries
 * ComError across COM as EXCEPINFO or HRESULT. A VARIANT filled here belongs to the caller.
 * Reading one copies its value and leaves it untouched, except that errorFromExceptionInfo frees
 * the strings it reads.
 */
#include "automation/com/ComVariant.h"

#include <oleauto.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "automation/Text.h"
#include "automation/com/DispatchObject.h"

namespace automation::com {

namespace {

// The high word of every HRESULT that carries a Basic error number; the low word holds the number.
constexpr HRESULT kControlFacility = static_cast<HRESULT>(0x800A0000u);

[[noreturn]] void typeMismatch() { throw ComError::standard(errnum::kTypeMismatch); }

// Releases a SAFEARRAY on every path.
struct ArrayGuard {
  SAFEARRAY* array;
  ~ArrayGuard() {
    if (array) SafeArrayDestroy(array);
  }
};

// Builds a VT_VARIANT SAFEARRAY with lower bounds of 0. Dimension 1 is the column count and
// dimension 2 the row count, the same order VariantArray uses.
SAFEARRAY* toSafeArray(const VariantArray& array) {
  const int dimensions = array.dimensions();
  SAFEARRAYBOUND bounds[2] = {};
  for (int d = 0; d < dimensions; ++d) bounds[d] = {static_cast<ULONG>(array.count(d + 1)), 0};
  ArrayGuard made{SafeArrayCreate(VT_VARIANT, static_cast<UINT>(dimensions), bounds)};
  if (!made.array) throw ComError::standard(errnum::kOutOfMemory);
  const LONG columns = static_cast<LONG>(array.count(1));
  const LONG rows = dimensions == 2 ? static_cast<LONG>(array.count(2)) : 1;
  for (LONG row = 0; row < rows; ++row) {
    for (LONG column = 0; column < columns; ++column) {
      LONG at[2] = {column, row};
      VARIANT element;
      VariantInit(&element);
      toVariant(dimensions == 2 ? array.at(column, row) : array.at(column), element);
      // The array keeps its own copy, so the temporary is cleared whether or not the put
      // succeeded.
      const HRESULT put = SafeArrayPutElement(made.array, at, &element);  // copies
      VariantClear(&element);
      if (FAILED(put)) throw ComError::standard(errnum::kOutOfMemory);
    }
  }
  SAFEARRAY* result = made.array;
  made.array = nullptr;
  return result;
}

// For arrays of another element type, the raw element is copied into the VARIANT's value union and
// tagged with the array's element type, so fromVariant can convert it like any other VARIANT.
Variant elementAt(SAFEARRAY* array, VARTYPE type, LONG* at) {
  VARIANT element;
  VariantInit(&element);
  HRESULT got;
  if (type == VT_VARIANT) {
    got = SafeArrayGetElement(array, at, &element);
  } else {
    // The element's bytes land in the union, which every member starts.
    got = SafeArrayGetElement(array, at, &element.llVal);
    if (SUCCEEDED(got)) element.vt = type;
  }
  if (FAILED(got)) typeMismatch();
  // The temporary is cleared whether conversion succeeds or throws, so a string or object read
  // from the array is not leaked.
  try {
    Variant value = fromVariant(element);
    VariantClear(&element);
    return value;
  } catch (...) {
    VariantClear(&element);
    throw;
  }
}

// A null array becomes an empty one-dimensional array, and any count other than one or two
// dimensions raises 9. Elements move to zero-based positions: with bounds 1 to 3, the result has
// three elements and its element 0 is the source's element 1.
Variant fromSafeArray(SAFEARRAY* array) {
  if (!array) return Variant(VariantArray());
  const UINT dimensions = SafeArrayGetDim(array);
  if (dimensions < 1 || dimensions > 2) throw ComError::standard(errnum::kSubscriptOutOfRange);
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type))) typeMismatch();
  LONG lower[2] = {}, upper[2] = {};
  for (UINT d = 0; d < dimensions; ++d) {
    SafeArrayGetLBound(array, d + 1, &lower[d]);
    SafeArrayGetUBound(array, d + 1, &upper[d]);
  }
  // An empty dimension, such as lower bound 0 and upper bound -1, counts 0 rather than going
  // negative.
  auto count = [&](UINT d) { return static_cast<std::size_t>(upper[d] >= lower[d] ? upper[d] - lower[d] + 1 : 0); };
  if (dimensions == 1) {
    VariantArray result(count(0));
    for (LONG i = lower[0]; i <= upper[0]; ++i) {
      LONG at[1] = {i};
      result.at(i - lower[0]) = elementAt(array, type, at);
    }
    return Variant(std::move(result));
  }
  VariantArray result(count(0), count(1));
  for (LONG row = lower[1]; row <= upper[1]; ++row)
    for (LONG column = lower[0]; column <= upper[0]; ++column) {
      LONG at[2] = {column, row};
      result.at(column - lower[0], row - lower[1]) = elementAt(array, type, at);
    }
  return Variant(std::move(result));
}

// Unsigned values beyond the Long range become Double: a VT_UI4 of 3000000000 comes back as 3e9,
// while 70000 stays a Long.
Variant fromWide(long long value) {
  if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
    return Variant(static_cast<std::int32_t>(value));
  return Variant(static_cast<double>(value));
}

}  // namespace

// A null result raises out-of-memory only for non-empty text.
BSTR newBstr(std::string_view text) {
  const std::u16string wide = toUtf16(text);
  BSTR result = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
  if (!result && !wide.empty()) throw ComError::standard(errnum::kOutOfMemory);
  return result;
}

std::string fromBstr(const wchar_t* text, std::size_t length) {
  if (!text) return {};
  return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// out is reset to VT_EMPTY first. For strings, objects and arrays, vt is set only after the
// allocation succeeds, so a throw leaves out empty rather than half-filled.
void toVariant(const Variant& value, VARIANT& out) {
  VariantInit(&out);
  switch (value.type()) {
    case VarType::Empty:
      return;
    case VarType::Null:
      out.vt = VT_NULL;
      return;
    case VarType::Boolean:
      out.vt = VT_BOOL;
      out.boolVal = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::Integer:
      out.vt = VT_I2;
      out.iVal = value.toInteger();
      return;
    case VarType::Long:
      out.vt = VT_I4;
      out.lVal = value.toLong();
      return;
    case VarType::Double:
      out.vt = VT_R8;
      out.dblVal = value.toDouble();
      return;
    case VarType::Date:
      out.vt = VT_DATE;
      out.date = value.toDate().serial;
      return;
    case VarType::String:
      out.bstrVal = newBstr(value.asString());
      out.vt = VT_BSTR;
      return;
    case VarType::Object:
      out.pdispVal = dispatchFor(value.object());
      out.vt = VT_DISPATCH;
      return;
    case VarType::Array:
      out.parray = toSafeArray(value.array());
      out.vt = VT_ARRAY | VT_VARIANT;
      return;
  }
  typeMismatch();
}

Variant fromVariant(const VARIANT& value) {
  const VARTYPE type = value.vt;
  const bool byReference = (type & VT_BYREF) != 0;
  // A reference to another VARIANT is followed recursively; a null pointer reads as Empty.
  if (byReference && (type & ~VT_BYREF) == VT_VARIANT) {
    if (!value.pvarVal) return Variant();
    return fromVariant(*value.pvarVal);
  }
  // Any array type is accepted, by value or by reference; a null by-reference pointer gives an
  // empty array.
  if (type & VT_ARRAY) return fromSafeArray(byReference ? (value.pparray ? *value.pparray : nullptr) : value.parray);
  // Typed references point at the union member's type.
  auto read = [&](auto direct, auto reference) { return byReference ? *reference : direct; };
  switch (type & ~VT_BYREF) {
    case VT_EMPTY:
    case VT_ERROR:  // an omitted optional argument
      return Variant();
    case VT_NULL:
      return Variant::null();
    case VT_BOOL:
      return Variant::boolean(read(value.boolVal, value.pboolVal) != VARIANT_FALSE);
    case VT_I1:
      return Variant::integer(read(value.cVal, value.pcVal));
    case VT_UI1:
      return Variant::integer(read(value.bVal, value.pbVal));
    case VT_I2:
      return Variant::integer(read(value.iVal, value.piVal));
    case VT_UI2:
      return Variant(static_cast<std::int32_t>(read(value.uiVal, value.puiVal)));
    case VT_I4:
      return Variant(static_cast<std::int32_t>(read(value.lVal, value.plVal)));
    case VT_INT:
      return Variant(static_cast<std::int32_t>(read(value.intVal, value.pintVal)));
    case VT_UI4:
      return fromWide(read(value.ulVal, value.pulVal));
    case VT_UINT:
      return fromWide(read(value.uintVal, value.puintVal));
    case VT_I8:
      // 64-bit integers become Double, which holds them exactly only up to 2 to the 53rd.
      return Variant(static_cast<double>(read(value.llVal, value.pllVal)));
    case VT_UI8:
      return Variant(static_cast<double>(read(value.ullVal, value.pullVal)));
    case VT_R4:
      return Variant(static_cast<double>(read(value.fltVal, value.pfltVal)));
    case VT_R8:
      return Variant(read(value.dblVal, value.pdblVal));
    case VT_DATE:
      return Variant::date(OleDate{read(value.date, value.pdate)});
    case VT_BSTR: {
      const BSTR text = read(value.bstrVal, value.pbstrVal);
      return Variant(fromBstr(text, text ? SysStringLen(text) : 0));
    }
    case VT_CY:
    case VT_DECIMAL: {
      // OLE Automation converts currency and decimal to Double; a failed conversion raises 13, and
      // the double temporary needs no clearing.
      VARIANT asDouble;
      VariantInit(&asDouble);
      if (FAILED(VariantChangeType(&asDouble, const_cast<VARIANT*>(&value), 0, VT_R8))) typeMismatch();
      return Variant(asDouble.dblVal);
    }
    case VT_DISPATCH: {
      IDispatch* object = read(value.pdispVal, value.ppdispVal);
      // A null object pointer gives an Object Variant without an object, not Empty.
      if (!object) return Variant(std::shared_ptr<Dispatch>());
      return Variant(objectFor(object));
    }
    case VT_UNKNOWN: {
      IUnknown* object = read(value.punkVal, value.ppunkVal);
      if (!object) return Variant(std::shared_ptr<Dispatch>());
      IDispatch* dispatch = nullptr;
      // An IUnknown without IDispatch raises 13. The queried reference is released after
      // objectFor, which keeps its own reference or the unwrapped Dispatch.
      if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) typeMismatch();
      Variant result(objectFor(dispatch));
      dispatch->Release();
      return result;
    }
  }
  typeMismatch();
}

void assignByReference(const Variant& value, VARIANT& target) {
  if (!(target.vt & VT_BYREF)) {
    VariantClear(&target);
    toVariant(value, target);
    return;
  }
  if ((target.vt & ~VT_BYREF) == VT_VARIANT) {
    VARIANT fresh;
    // The new value is built before the old one is cleared, so a throw from toVariant leaves the
    // target's old value in place.
    toVariant(value, fresh);
    VariantClear(target.pvarVal);
    *target.pvarVal = fresh;
    return;
  }
  // A typed reference keeps its type: the value converted to it.
  VARIANT fresh;
  toVariant(value, fresh);
  VARIANT converted;
  VariantInit(&converted);
  // The target's type decides the outcome: Double 2.6 written into a VT_I4 reference becomes 3,
  // and text that is no number raises 13.
  const HRESULT changed = VariantChangeType(&converted, &fresh, 0, static_cast<VARTYPE>(target.vt & ~VT_BYREF));
  VariantClear(&fresh);
  if (FAILED(changed)) typeMismatch();
  switch (target.vt & ~VT_BYREF) {
    case VT_BOOL: *target.pboolVal = converted.boolVal; break;
    case VT_I1: *target.pcVal = converted.cVal; break;
    case VT_UI1: *target.pbVal = converted.bVal; break;
    case VT_I2: *target.piVal = converted.iVal; break;
    case VT_UI2: *target.puiVal = converted.uiVal; break;
    case VT_I4: *target.plVal = converted.lVal; break;
    case VT_UI4: *target.pulVal = converted.ulVal; break;
    case VT_INT: *target.pintVal = converted.intVal; break;
    case VT_UINT: *target.puintVal = converted.uintVal; break;
    case VT_R4: *target.pfltVal = converted.fltVal; break;
    case VT_R8: *target.pdblVal = converted.dblVal; break;
    case VT_DATE: *target.pdate = converted.date; break;
    // The old string is freed and the converted one handed over, so converted must not be cleared
    // afterwards; objects below are handed over the same way.
    case VT_BSTR:
      SysFreeString(*target.pbstrVal);
      *target.pbstrVal = converted.bstrVal;
      return;  // ownership moved
    case VT_DISPATCH:
      if (*target.ppdispVal) (*target.ppdispVal)->Release();
      *target.ppdispVal = converted.pdispVal;
      return;
    // Typed references without a case here, such as currency or decimal, raise 13 after the
    // converted value is cleared.
    default:
      VariantClear(&converted);
      typeMismatch();
  }
  VariantClear(&converted);
}

// Example: 9 becomes 0x800A0009. Zero, negative numbers and numbers above 65535 are taken as
// HRESULTs already and pass unchanged.
HRESULT hresultOfErrorNumber(std::int32_t number) {
  if (number > 0 && number <= 0xFFFF) return kControlFacility | number;
  return static_cast<HRESULT>(number);
}

std::int32_t errorNumberOfHresult(HRESULT code) {
  // The inverse: 0x800A0009 gives 9, and any other HRESULT comes back as its own signed value.
  if ((static_cast<std::uint32_t>(code) & 0xFFFF0000u) == static_cast<std::uint32_t>(kControlFacility)) return code & 0xFFFF;
  return static_cast<std::int32_t>(code);
}

void fillExceptionInfo(const ComError& error, EXCEPINFO* info) {
  if (!info) return;
  *info = EXCEPINFO{};
  info->scode = hresultOfErrorNumber(error.number());
  info->bstrSource = newBstr(error.source());
  info->bstrDescription = newBstr(error.description());
}

ComError errorFromExceptionInfo(EXCEPINFO& info) {
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  // scode takes precedence; a zero scode falls back to wCode, the callee's own error number.
  const std::int32_t number = info.scode ? errorNumberOfHresult(info.scode) : info.wCode;
  ComError error(number, fromBstr(info.bstrSource, SysStringLen(info.bstrSource)),
                 fromBstr(info.bstrDescription, SysStringLen(info.bstrDescription)));
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  // The strings are freed and the structure zeroed, so a later cleanup of it frees nothing twice.
  info = EXCEPINFO{};
  return error;
}

ComError errorFromHresult(HRESULT code) {
  switch (code) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      return ComError::standard(errnum::kMemberNotFound);
    case DISP_E_BADPARAMCOUNT:
      return ComError::standard(errnum::kWrongArgumentCount);
    case DISP_E_TYPEMISMATCH:
      return ComError::standard(errnum::kTypeMismatch);
    case E_OUTOFMEMORY:
      return ComError::standard(errnum::kOutOfMemory);
    default:
      break;
  }
  const std::int32_t number = errorNumberOfHresult(code);
  if (number != code) return ComError::standard(number);
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Other codes keep the HRESULT as their number and take the system's message text, or the
  // internal-error text when the system has none. Trailing line breaks are trimmed.
  std::string description = n ? fromBstr(text, n) : std::string(basicErrorText(errnum::kInternalError));
  if (text) LocalFree(text);
  while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
    description.pop_back();
  return ComError(number, {}, description);
}

}  // namespace automation::com
