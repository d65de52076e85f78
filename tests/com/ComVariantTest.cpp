// The bridge of Variant, Dispatch and ComError to VARIANT, IDispatch and
// EXCEPINFO, under Wine's oleaut32: each kind of value both ways, arrays in
// their column-first order, references written back, errors as a Basic
// caller sees them, and a call by name through COM and back.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "automation/com/ComDispatch.h"
#include "automation/com/ComVariant.h"
#include "automation/com/DispatchObject.h"
#include "automation/com/ObjectCount.h"

using namespace automation;
using namespace automation::com;

namespace {

// Besides the apartment, TearDown checks ObjectCount::live() after CoUninitialize, so any COM
// object a test leaves unreleased fails that test.
class Com : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    CoUninitialize();
    EXPECT_EQ(ObjectCount::live(), 0) << "a COM object was not released";
  }
};

// Element (column, row) holds column * 10 + row. Column 2, row 1 therefore holds 21, the value the
// SAFEARRAY test reads at index {2, 1}.
VariantArray grid() {
  VariantArray array(3, 2);  // three columns, two rows
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 2; ++row) array.at(column, row) = Variant(column * 10 + row);
  return array;
}

TEST_F(Com, EveryKindTravelsAsItsVariantTypeAndBack) {
  struct Case {
    Variant value;
    VARTYPE type;
  };
  // Variant::integer gives VT_I2 while the int constructor gives VT_I4. Arrays, nested or
  // two-dimensional, all travel as VT_ARRAY | VT_VARIANT.
  const Case cases[] = {
      {Variant(), VT_EMPTY},
      {Variant::null(), VT_NULL},
      {Variant::boolean(true), VT_BOOL},
      {Variant::boolean(false), VT_BOOL},
      {Variant::integer(-7), VT_I2},
      {Variant(260224), VT_I4},
      {Variant(-2147217900), VT_I4},
      {Variant(2.5), VT_R8},
      {Variant::date(makeOleDate({2026, 12, 15, 3, 20, 5})), VT_DATE},
      {Variant("Stra\xC3\x9F" "e \xE2\x82\xAC"), VT_BSTR},
      {Variant(""), VT_BSTR},
      {Variant(VariantArray{Variant("a"), Variant(1), Variant::null()}), VT_ARRAY | VT_VARIANT},
      {Variant(grid()), VT_ARRAY | VT_VARIANT},
      {Variant(VariantArray{Variant(VariantArray{Variant(1)}), Variant(2)}), VT_ARRAY | VT_VARIANT},
  };
  for (const auto& c : cases) {
    VARIANT out;
    toVariant(c.value, out);
    EXPECT_EQ(out.vt, c.type) << varTypeName(c.value.type());
    EXPECT_EQ(fromVariant(out), c.value) << varTypeName(c.value.type());
    // The same value by reference reads the same.
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &out;
    EXPECT_EQ(fromVariant(reference), c.value) << "by reference: " << varTypeName(c.value.type());
    VariantClear(&out);
  }
}

TEST_F(Com, BooleanTrueIsMinusOneAndTextIsUtf16) {
  VARIANT out;
  toVariant(Variant::boolean(true), out);
  EXPECT_EQ(out.boolVal, -1);
  // The two UTF-8 bytes become the single unit 0x00C4, so the BSTR holds 2 units rather than 3.
  toVariant(Variant("\xC3\x84h"), out);
  ASSERT_EQ(SysStringLen(out.bstrVal), 2u);
  EXPECT_EQ(out.bstrVal[0], 0x00C4);
  EXPECT_EQ(out.bstrVal[1], L'h');
  VariantClear(&out);
}

TEST_F(Com, TwoDimensionalArraysPutTheColumnFirst) {
  VARIANT out;
  toVariant(Variant(grid()), out);
  ASSERT_EQ(SafeArrayGetDim(out.parray), 2u);
  LONG upper = 0;
  SafeArrayGetUBound(out.parray, 1, &upper);
  EXPECT_EQ(upper, 2) << "dimension 1 is the column";
  SafeArrayGetUBound(out.parray, 2, &upper);
  EXPECT_EQ(upper, 1) << "dimension 2 is the row";
  // Index order is column, then row: column 2, row 1 of grid, which holds 21.
  LONG at[2] = {2, 1};
  VARIANT element;
  VariantInit(&element);
  ASSERT_EQ(SafeArrayGetElement(out.parray, at, &element), S_OK);
  EXPECT_EQ(element.vt, VT_I4);
  EXPECT_EQ(element.lVal, 21);
  VariantClear(&out);
}

TEST_F(Com, ArraysOfOtherTypesAndBoundsComeInZeroBased) {
  // Each bound is {element count, lower bound}: two elements from index 1 in both dimensions.
  // Element (c, r) holds the text "cr".
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {2, 1}};  // 1-based, as VB's arrays may be
  SAFEARRAY* texts = SafeArrayCreate(VT_BSTR, 2, bounds);
  for (LONG column = 1; column <= 2; ++column)
    for (LONG row = 1; row <= 2; ++row) {
      LONG at[2] = {column, row};
      wchar_t text[3] = {static_cast<wchar_t>(L'0' + column), static_cast<wchar_t>(L'0' + row), 0};
      BSTR value = SysAllocString(text);
      // SafeArrayPutElement stores its own copy of the string, so the local BSTR is freed at once.
      SafeArrayPutElement(texts, at, value);
      SysFreeString(value);
    }
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_ARRAY | VT_BSTR;
  in.parray = texts;
  const Variant value = fromVariant(in);
  ASSERT_TRUE(value.isArray());
  EXPECT_EQ(value.array().dimensions(), 2);
  // Indices are shifted to start at 0. (1, 0) is column 2, row 1, so it holds "21".
  EXPECT_EQ(value.array().at(0, 0), Variant("11"));
  EXPECT_EQ(value.array().at(1, 0), Variant("21"));
  EXPECT_EQ(value.array().at(1, 1), Variant("22"));
  VariantClear(&in);
}

TEST_F(Com, OtherNumericTypesComeInAsTheNearestKind) {
  struct Case {
    VARTYPE type;
    LONGLONG raw;
    Variant expected;
  };
  // Each type comes in as the smallest kind that holds its range. UI2 60000 exceeds a 16-bit
  // integer and becomes 32-bit. UI4 4000000000 exceeds 32 bits and becomes a double, as does any
  // I8. VT_ERROR with DISP_E_PARAMNOTFOUND, an omitted optional argument, becomes empty.
  const Case cases[] = {
      {VT_UI1, 200, Variant::integer(200)},
      {VT_I1, -5, Variant::integer(-5)},
      {VT_UI2, 60000, Variant(60000)},
      {VT_INT, -9, Variant(-9)},
      {VT_UI4, 4000000000LL, Variant(4000000000.0)},
      {VT_I8, 5, Variant(5.0)},
      {VT_ERROR, static_cast<LONG>(DISP_E_PARAMNOTFOUND), Variant()},
  };
  for (const auto& c : cases) {
    VARIANT in;
    VariantInit(&in);
    in.vt = c.type;
    // The whole 8-byte union is zeroed first, so the narrower writes below leave nothing stray in
    // the upper bytes.
    in.llVal = 0;
    switch (c.type) {
      case VT_UI1: in.bVal = static_cast<BYTE>(c.raw); break;
      case VT_I1: in.cVal = static_cast<CHAR>(c.raw); break;
      case VT_UI2: in.uiVal = static_cast<USHORT>(c.raw); break;
      case VT_INT: in.intVal = static_cast<INT>(c.raw); break;
      case VT_UI4: in.ulVal = static_cast<ULONG>(c.raw); break;
      case VT_I8: in.llVal = c.raw; break;
      case VT_ERROR: in.scode = static_cast<SCODE>(c.raw); break;
    }
    EXPECT_EQ(fromVariant(in), c.expected) << "vt " << c.type;
  }
}

TEST_F(Com, ValuesWrittenBackKeepATypedReferencesType) {
  LONG number = 1;
  VARIANT typed;
  VariantInit(&typed);
  typed.vt = VT_BYREF | VT_I4;
  typed.plVal = &number;
  EXPECT_EQ(fromVariant(typed), Variant(1));
  // Through a VT_BYREF | VT_I4 reference the text "42" is converted into the caller's LONG; text
  // that is no number throws ComError.
  assignByReference(Variant("42"), typed);
  EXPECT_EQ(number, 42);
  EXPECT_THROW(assignByReference(Variant("no number"), typed), ComError);

  VARIANT held;
  toVariant(Variant("old"), held);
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_VARIANT;
  reference.pvarVal = &held;
  // Through VT_BYREF | VT_VARIANT the held VARIANT itself is replaced, so its type changes from
  // string to array.
  assignByReference(Variant(grid()), reference);
  EXPECT_EQ(held.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(fromVariant(held), Variant(grid()));
  VariantClear(&held);
}

TEST_F(Com, ErrorNumbersTravelAsABasicCallerReadsThem) {
  struct Case {
    std::int32_t number;
    HRESULT code;
  };
  // The number is added to 0x800A0000: 438 (0x1B6) becomes 0x800A01B6, and 50006 (0xC356) becomes
  // 0x800AC356. A number that already has the HRESULT form passes unchanged both ways.
  const Case cases[] = {
      {5, static_cast<HRESULT>(0x800A0005u)},
      {438, static_cast<HRESULT>(0x800A01B6u)},
      {50006, static_cast<HRESULT>(0x800AC356u)},
      {-2147217900, static_cast<HRESULT>(0x80040E14u)},  // already an HRESULT
      {static_cast<std::int32_t>(0x80004005u), E_FAIL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hresultOfErrorNumber(c.number), c.code) << c.number;
    EXPECT_EQ(errorNumberOfHresult(c.code), c.number) << c.number;
    EXCEPINFO info;
    fillExceptionInfo(ComError(c.number, "QEVyDBU2602.CDBUpdate.gDBU", "Beschreibung \xC3\xA4"), &info);
    EXPECT_EQ(info.scode, c.code);
    const ComError back = errorFromExceptionInfo(info);
    EXPECT_EQ(back.number(), c.number);
    EXPECT_EQ(back.source(), "QEVyDBU2602.CDBUpdate.gDBU");
    EXPECT_EQ(back.description(), "Beschreibung \xC3\xA4");
  }
  // Standard dispatch failures map to their Basic numbers: an unknown name to 438, a wrong
  // argument count to 450.
  EXPECT_EQ(errorFromHresult(DISP_E_UNKNOWNNAME).number(), 438);
  EXPECT_EQ(errorFromHresult(DISP_E_BADPARAMCOUNT).number(), 450);
}

// An object of ours with a member table, as the component's objects have.
class Counter : public Dispatch {
 public:
  std::string typeName() const override { return "Counter"; }
  Variant invoke(std::string_view name, CallKind kind, std::span<Variant> args) override {
    // Every Counter forwards to one shared member table, which matches names and kinds and calls
    // the lambdas with the object and arguments.
    return table().invoke(*this, name, kind, args);
  }
  bool hasMember(std::string_view name, CallKind kind) const override { return table().has(name, kind); }
  int value = 0;

 private:
  static const MemberTable<Counter>& table() {
    // Built once, on the first call, by an immediately called lambda.
    static const MemberTable<Counter> members = [] {
      MemberTable<Counter> t;
      t.property("Value", [](Counter& self, std::span<Variant>) { return Variant(self.value); });
      t.method("Add", [](Counter& self, std::span<Variant> args) {
        requireArgumentCount(args, 1);
        self.value += args[0].toLong();
        return Variant();
      });
      // Doubles its by-reference argument in place.
      t.method("Twice", [](Counter&, std::span<Variant> args) {
        requireArgumentCount(args, 1);
        args[0] = Variant(args[0].toLong() * 2);
        return Variant();
      });
      t.method("Fail", [](Counter&, std::span<Variant> args) -> Variant {
        // Throws the number given as the first argument, or 50006 when called without one.
        throw ComError(args.empty() ? 50006 : args[0].toLong(), "Counter.Fail", "kaputt");
      });
      t.method("Self", [](Counter& self, std::span<Variant>) {
        // The shared pointer comes from the weak self set by newCounter, so the object returned is
        // the very same Counter.
        return Variant(std::shared_ptr<Dispatch>(self.shared_from_this_for_test()));
      });
      return t;
    }();
    return members;
  }

 public:
  // Held weakly so the Counter does not keep itself alive; newCounter must set it, or Self returns
  // an empty pointer.
  std::weak_ptr<Counter> self;
  std::shared_ptr<Counter> shared_from_this_for_test() { return self.lock(); }
};

std::shared_ptr<Counter> newCounter() {
  auto counter = std::make_shared<Counter>();
  counter->self = counter;
  return counter;
}

DISPID idOf(IDispatch* object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << "no id";
  return id;
}

TEST_F(Com, OurObjectsAnswerIDispatchFromTheirMemberTables) {
  auto counter = newCounter();
  IDispatch* object = dispatchFor(counter);
  EXPECT_EQ(idOf(object, L"Add"), idOf(object, L"aDD")) << "names ignore case";
  DISPID unknown = 0;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(L"Missing")};
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &unknown), DISP_E_UNKNOWNNAME);

  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I2;
  argument.iVal = 5;
  // A single VT_I2 argument of 5; Add reads it through toLong.
  DISPPARAMS parameters{&argument, nullptr, 1, 0};
  EXPECT_EQ(object->Invoke(idOf(object, L"Add"), IID_NULL, 0, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(counter->value, 5);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(object->Invoke(idOf(object, L"Value"), IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                           &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 5);

  // By reference, as VBScript passes variables: the new value reaches the caller.
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_I4;
  held.lVal = 21;
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_VARIANT;
  reference.pvarVal = &held;
  DISPPARAMS byReference{&reference, nullptr, 1, 0};
  EXPECT_EQ(object->Invoke(idOf(object, L"Twice"), IID_NULL, 0, DISPATCH_METHOD, &byReference, nullptr, nullptr,
                           nullptr),
            S_OK);
  // Twice wrote 21 * 2 back through the reference into the caller's VARIANT.
  EXPECT_EQ(held.lVal, 42);

  // A ComError leaves as DISP_E_EXCEPTION with its number, source and description.
  EXCEPINFO exception{};
  EXPECT_EQ(object->Invoke(idOf(object, L"Fail"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &exception, nullptr),
            DISP_E_EXCEPTION);
  // 0x800A0000 + 50006 is 0x800AC356, the number Fail throws without arguments.
  EXPECT_EQ(exception.scode, static_cast<HRESULT>(0x800A0000u + 50006));
  EXPECT_EQ(fromBstr(exception.bstrSource, SysStringLen(exception.bstrSource)), "Counter.Fail");
  EXPECT_EQ(fromBstr(exception.bstrDescription, SysStringLen(exception.bstrDescription)), "kaputt");
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);

  // Our own object handed back in is ours again, not a wrapper.
  EXPECT_EQ(objectFor(object), counter);
  object->Release();
}

TEST_F(Com, ACOMObjectIsCalledByNameWithItsErrorsAsComErrors) {
  auto counter = newCounter();
  IDispatch* object = newDispatchObject(counter);
  {
    // The wrapper lives in its own scope so it is gone before the test drops its own reference on
    // object.
    ComDispatch remote(object);  // calls through IDispatch::Invoke
    EXPECT_EQ(callMethod(remote, "add", 3), Variant());
    EXPECT_EQ(getProperty(remote, "VALUE"), Variant(3));
    std::vector<Variant> args{Variant(8)};
    // The arguments are passed as a vector Twice can write into, so 8 must come back as 16.
    remote.invoke("Twice", CallKind::Method, args);
    EXPECT_EQ(args[0], Variant(16)) << "by-reference argument kept by reference";
    // Each number goes to an HRESULT and back: 50006 through 0x800AC356, 5 through 0x800A0005, and
    // the HRESULT-shaped number unchanged.
    for (std::int32_t number : {50006, 5, -2147217900}) {
      try {
        callMethod(remote, "Fail", number);
        ADD_FAILURE() << "no error for " << number;
      } catch (const ComError& e) {
        EXPECT_EQ(e.number(), number);
        EXPECT_EQ(e.source(), "Counter.Fail");
        EXPECT_EQ(e.description(), "kaputt");
      }
    }
    try {
      callMethod(remote, "Missing");
      ADD_FAILURE() << "no error for a missing member";
    } catch (const ComError& e) {
      EXPECT_EQ(e.number(), 438);
    }
    EXPECT_FALSE(remote.hasMember("Missing", CallKind::Method));
    // An object it returns comes back as the object we handed out.
    EXPECT_EQ(getProperty(remote, "Value"), Variant(3));
    const Variant self = callMethod(remote, "Self");
    ASSERT_TRUE(self.isObject());
    // The returned IDispatch is recognised as our own, so the result holds the original Counter.
    EXPECT_EQ(self.object(), counter);
  }
  object->Release();
}

}  // namespace
