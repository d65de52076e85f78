#include "suite/PropertyBag.h"

#include <gtest/gtest.h>

#include "support/PrintVariant.h"
#include "support/ComErrorAssert.h"

namespace {

using automation::Variant;
using suite::PropertyBag;

std::string written(PropertyBag& bag) {
  std::string text;
  bag.TransferPropString(false, text);
  return text;
}

TEST(PropertyBag, TextsSurviveWriteAndLoad) {
  const std::string texts[] = {
      "",
      "12,34",
      "O'Brien ''quoted''",
      "a;b:c=d%e%25f",
      "line one\r\nline two\nthree\ttab",
      std::string("nul\0byte", 8),
      "Grüße aus München – 50 € ✓ 😀",
      "  leading and trailing  ",
      "PB1;Nachrichtenart:8=12",
      "%XY%",
  };
  for (const auto& text : texts) {
    PropertyBag out;
    out.SetProp("Wert", Variant(text));
    out.SetProp("Name mit ; und =", Variant("x"));
    std::string s = written(out);
    EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos) << "one line: " << s;

    PropertyBag in;
    in.TransferPropString(true, s);
    EXPECT_EQ(in.GetProp("Wert"), Variant(text)) << s;
    EXPECT_EQ(in.GetProp("Name mit ; und ="), Variant("x")) << s;
  }
}

TEST(PropertyBag, ValuesKeepTheirTypes) {
  const Variant values[] = {
      Variant(),
      Variant::null(),
      Variant::integer(-32768),
      Variant(2147483647),
      Variant(0.1),
      Variant(-1.5e300),
      Variant::boolean(true),
      Variant::boolean(false),
      Variant::date(automation::makeOleDate({2100, 1, 1, 6, 0, 0})),
      Variant::date(automation::makeOleDate({1899, 12, 30, 23, 59, 59})),
  };
  for (const auto& value : values) {
    PropertyBag out;
    out.SetProp("v", value);
    std::string s = written(out);
    PropertyBag in;
    in.TransferPropString(true, s);
    EXPECT_EQ(in.GetProp("v"), value) << s;
  }
}

TEST(PropertyBag, WritesDocumentedFormatInDeclarationOrder) {
  PropertyBag bag;
  EXPECT_EQ(written(bag), "PB1");
  bag.AddProp("Nachrichtenart", "Nachrichtenart", 8, Variant(""));
  bag.SetProp("bPostausgang", Variant::boolean(true));
  bag.SetProp("lAbsendertyp", Variant(3));
  bag.SetProp("NACHRICHTENART", Variant("12,34"));
  EXPECT_EQ(written(bag), "PB1;Nachrichtenart:8=12,34;bPostausgang:11=-1;lAbsendertyp:3=3");
}

// Declare, load, read, change, write: how a caller adds a message type.
TEST(PropertyBag, LoadMergesIntoDeclaredPropertiesIgnoringCase) {
  PropertyBag bag;
  bag.AddProp("Nachrichtenart", "", 8, Variant(""));
  std::string s = "PB1;NACHRICHTENART:8=12;Andere:3=7";
  bag.TransferPropString(true, s);
  EXPECT_EQ(bag.GetProp("nachrichtenart"), Variant("12"));
  bag.SetProp("Nachrichtenart", Variant("12,34"));
  EXPECT_EQ(written(bag), "PB1;Nachrichtenart:8=12,34;Andere:3=7");

  bag.ClearProps();
  EXPECT_EQ(bag.size(), 0u);
  bag.AddProp("Nachrichtenart", "", 8, Variant(""));
  s = "PB1;Andere:3=7";
  bag.TransferPropString(true, s);
  EXPECT_EQ(bag.GetProp("Nachrichtenart"), Variant(""));  // the declared default
}

TEST(PropertyBag, AddPropConvertsDefaultAndKeepsExistingValue) {
  PropertyBag bag;
  bag.AddProp("lTyp", "", 3, Variant("17"));
  EXPECT_EQ(bag.GetProp("lTyp"), Variant(17));
  bag.SetProp("lTyp", Variant(5));
  bag.AddProp("LTYP", "", 3, Variant(0));
  EXPECT_EQ(bag.GetProp("lTyp"), Variant(5));
  EXPECT_COM_ERROR_NUMBER(bag.AddProp("x", "", 3, Variant("abc")), 13);
  EXPECT_COM_ERROR_NUMBER(bag.AddProp("x", "", 17, Variant(1)), 13);
}

TEST(PropertyBag, MissingPropertyAndUnwritableValuesRaise) {
  PropertyBag bag;
  EXPECT_COM_ERROR(bag.GetProp("Fehlt"), 5, "PrCPropBagClass",
                   "Eigenschaft 'Fehlt' ist nicht vorhanden");
  EXPECT_COM_ERROR_NUMBER(bag.SetProp("a", Variant(automation::VariantArray{Variant(1)})), 13);
  EXPECT_COM_ERROR_NUMBER(bag.SetProp("", Variant(1)), 5);
}

TEST(PropertyBag, EmptyTextLoadsNothing) {
  PropertyBag bag;
  bag.SetProp("a", Variant(1));
  std::string empty;
  bag.TransferPropString(true, empty);
  EXPECT_EQ(written(bag), "PB1;a:3=1");
}

TEST(PropertyBag, BadStringsRaiseAndLeaveCollectionUnchanged) {
  struct Case {
    std::string text;
    std::string description;
  } cases[] = {
      {"Nachrichtenart=12", "Ungültiger Eigenschaftstext: Kennung 'PB1' fehlt"},
      {"PB1x", "Ungültiger Eigenschaftstext: Kennung 'PB1' fehlt"},
      {"PB1;a:8=ok;ohneTyp", "Ungültiger Eigenschaftstext (Eintrag 2): erwartet Name:Typ=Wert"},
      {"PB1;:8=x", "Ungültiger Eigenschaftstext (Eintrag 1): Eigenschaft ohne Namen"},
      {"PB1;a:3=abc", "Ungültiger Eigenschaftstext (Eintrag 1): kein gültiger Wert für Long: 'abc'"},
      {"PB1;a:2=40000",
       "Ungültiger Eigenschaftstext (Eintrag 1): kein gültiger Wert für Integer: '40000'"},
      {"PB1;a:x=1", "Ungültiger Eigenschaftstext (Eintrag 1): kein gültiger Wert für Typ: 'x'"},
      {"PB1;a:99=1", "Ungültiger Eigenschaftstext (Eintrag 1): unbekannter Typ 99"},
      {"PB1;a:11=1", "Ungültiger Eigenschaftstext (Eintrag 1): kein gültiger Wert für Boolean: '1'"},
      {"PB1;a:8=50%2", "Ungültiger Eigenschaftstext (Eintrag 1): unvollständige %-Folge"},
      {"PB1;a:8=%G0", "Ungültiger Eigenschaftstext (Eintrag 1): unvollständige %-Folge"},
      {"PB1;a:7=2025-13-01T00:00:00",
       "Ungültiger Eigenschaftstext (Eintrag 1): kein gültiges Datum: '2025-13-01T00:00:00'"},
      {"PB1;a:0=x", "Ungültiger Eigenschaftstext (Eintrag 1): Empty oder Null mit Wert"},
  };
  for (auto& c : cases) {
    PropertyBag bag;
    bag.SetProp("a", Variant("vorher"));
    EXPECT_COM_ERROR(bag.TransferPropString(true, c.text), 5, "PrCPropBagClass", c.description)
        << c.text;
    EXPECT_EQ(written(bag), "PB1;a:8=vorher") << c.text;
  }
}

TEST(PropertyBag, CallsAreRecorded) {
  auto log = std::make_shared<suite::CallLog>();
  PropertyBag bag(log);
  bag.AddProp("Nachrichtenart", "", 8, Variant(""));
  std::string s;
  bag.TransferPropString(false, s);
  EXPECT_EQ(log->lines(), (std::vector<std::string>{
                              "PrCPropBagClass.AddProp(\"Nachrichtenart\", \"\", 8, \"\")",
                              "PrCPropBagClass.TransferPropString(False, \"\") = "
                              "\"PB1;Nachrichtenart:8=\"",
                          }));
}

}  // namespace
