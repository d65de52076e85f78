/*
 * Tests of Variant conversions and arrays against Basic rules: numbers from booleans, doubles and
 * text; conversion errors by Basic number and message; how numbers print; copies by value;
 * two-dimensional indexing; a leading-digits helper; and OLE dates.
 */
#include <gtest/gtest.h>

#include "automation/Variant.h"
#include "support/ComErrorAssert.h"

using automation::OleDate;
using automation::Variant;
using automation::VariantArray;

namespace {

struct LongCase {
  const char* name;
  Variant value;
  std::int32_t expected;
};

TEST(VariantTest, ToLongFollowsBasicRules) {
  // True is -1; doubles round half to even, so 2.5 gives 2 and 3.5 gives 4; text is trimmed and
  // may be decimal, with "4.9" rounding to 5, or hex after &H, with 1F giving 31.
  const LongCase cases[] = {
      {"empty", Variant(), 0},
      {"true", Variant::boolean(true), -1},
      {"false", Variant::boolean(false), 0},
      {"integer", Variant::integer(-7), -7},
      {"long", Variant(260224), 260224},
      {"double rounds half to even (down)", Variant(2.5), 2},
      {"double rounds half to even (up)", Variant(3.5), 4},
      {"numeric text with spaces", Variant("  42 "), 42},
      {"negative text", Variant("-13"), -13},
      {"decimal text", Variant("4.9"), 5},
      {"hex text", Variant("&H1F"), 31},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.toLong(), c.expected) << c.name;
}

TEST(VariantTest, ConversionErrorsRaiseBasicNumbers) {
  // Null raises 94 in numeric and text conversion alike.
  EXPECT_COM_ERROR(Variant::null().toLong(), 94, "", "Unzul\u00E4ssige Verwendung von Null");
  EXPECT_COM_ERROR(Variant::null().toString(), 94, "", "Unzul\u00E4ssige Verwendung von Null");
  EXPECT_COM_ERROR(Variant("abc").toLong(), 13, "", "Typen unvertr\u00E4glich");
  // Empty text is a type mismatch, though an empty Variant converts to 0.
  EXPECT_COM_ERROR(Variant("").toLong(), 13, "", "Typen unvertr\u00E4glich");
  EXPECT_COM_ERROR(Variant("12abc").toDouble(), 13, "", "Typen unvertr\u00E4glich");
  // "inf" is refused as text even though the C library's strtod reads it.
  EXPECT_COM_ERROR(Variant("inf").toDouble(), 13, "", "Typen unvertr\u00E4glich");
  EXPECT_COM_ERROR(Variant(VariantArray{Variant(1)}).toLong(), 13, "", "Typen unvertr\u00E4glich");
  // 3.0e10 is beyond Long range, and 40000 is beyond Integer's 32767, so both raise 6.
  EXPECT_COM_ERROR(Variant(3.0e10).toLong(), 6, "", "\u00DCberlauf");
  EXPECT_COM_ERROR(Variant(40000).toInteger(), 6, "", "\u00DCberlauf");
}

TEST(VariantTest, ToStringFollowsBasicRules) {
  EXPECT_EQ(Variant().toString(), "");
  EXPECT_EQ(Variant::boolean(true).toString(), "True");
  EXPECT_EQ(Variant(260201).toString(), "260201");
  EXPECT_EQ(Variant(4.9).toString(), "4.9");
  // 0.1 + 0.2 is not exactly 0.3 as a double yet prints as 0.3, so the output is rounded to fewer
  // digits than the exact value.
  EXPECT_EQ(Variant(0.1 + 0.2).toString(), "0.3");
  // Very large and very small magnitudes use E with a sign and at least two exponent digits.
  EXPECT_EQ(Variant(1e20).toString(), "1E+20");
  EXPECT_EQ(Variant(-2.5e-7).toString(), "-2.5E-07");
}

TEST(VariantTest, BooleanCrossesAsMinusOne) {
  EXPECT_EQ(Variant::boolean(true).toLong(), -1);
  EXPECT_TRUE(Variant(-1).toBool());
  EXPECT_TRUE(Variant("True").toBool());
  // The text "0" converts to false.
  EXPECT_FALSE(Variant("0").toBool());
}

TEST(VariantTest, CopiesArraysByValue) {
  Variant a(VariantArray{Variant(1), Variant("x")});
  Variant b = a;
  // b holds its own copy of the array, so a's element keeps 1.
  b.array().at(0) = Variant(2);
  EXPECT_EQ(a.array().at(0).toLong(), 1);
  EXPECT_EQ(b.array().at(0).toLong(), 2);
  EXPECT_FALSE(a == b);
}

TEST(VariantTest, TwoDimensionalArraysPutTheColumnFirst) {
  // The first index runs over the columns 0..2 and the second over the rows 0..1; upperBound(n)
  // counts dimensions from 1.
  VariantArray rows(3, 2);  // three columns, two rows
  rows.at(2, 1) = Variant("last");
  EXPECT_EQ(rows.dimensions(), 2);
  EXPECT_EQ(rows.upperBound(1), 2);
  EXPECT_EQ(rows.upperBound(2), 1);
  EXPECT_EQ(rows.at(2, 1).toString(), "last");
  EXPECT_COM_ERROR(rows.at(3, 0), 9, "", "Index au\u00DFerhalb des g\u00FCltigen Bereichs");
  EXPECT_COM_ERROR(rows.at(0, 2), 9, "", "Index au\u00DFerhalb des g\u00FCltigen Bereichs");
  // A single index on a two-dimensional array raises 9.
  EXPECT_COM_ERROR(rows.at(0), 9, "", "Index au\u00DFerhalb des g\u00FCltigen Bereichs");
  // An empty array's upper bound is -1.
  EXPECT_EQ(VariantArray().upperBound(), -1);
}

TEST(VariantTest, LeadingDigitsValue) {
  EXPECT_EQ(automation::leadingDigitsValue("26"), 26);
  EXPECT_EQ(automation::leadingDigitsValue("02"), 2);
  EXPECT_EQ(automation::leadingDigitsValue("7x"), 7);
  EXPECT_EQ(automation::leadingDigitsValue("x7"), 0);
  EXPECT_EQ(automation::leadingDigitsValue(""), 0);
  // With true, spaces between digits are skipped, so " 3 4" reads as 34.
  EXPECT_EQ(automation::leadingDigitsValue(" 3 4", true), 34);
}

TEST(VariantTest, OleDatesRoundTrip) {
  const automation::DateParts parts{2025, 11, 21, 13, 5, 9};
  OleDate d = automation::makeOleDate(parts);
  EXPECT_EQ(automation::splitOleDate(d), parts);
  // Serial 1.0 is 31 Dec 1899 at midnight, which puts serial 0 at 30 Dec 1899.
  EXPECT_DOUBLE_EQ(automation::makeOleDate({1899, 12, 31, 0, 0, 0}).serial, 1.0);
  // Dates print as day.month.year with a 24-hour time, each field padded to two digits.
  EXPECT_EQ(Variant::date(d).toString(), "21.11.2025 13:05:09");
}

}  // namespace
