// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep edits' number syntax, with no dependence on the locale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "format/NumberSyntax.h"
#include "tests/common/CommaLocale.h"

using lfgen::ReadNumber;
using lfgen::RoundToInt32;

namespace {

// The value is compared exactly, so each text must read as exactly this long double.
struct ValidCase {
  const char* text;
  long double value;
};

// Leading spaces, a sign, and a point with digits on either side or on neither are accepted. An
// exponent is accepted even without mantissa digits: "e5", "." and "-." read as 0. "1e-400" keeps
// a value below the double range.
const ValidCase kValid[] = {
    {"800", 800.0L},   {"  800", 800.0L},   {"-5", -5.0L},      {"+12.5", 12.5L},
    {"1e3", 1000.0L},  {"12.", 12.0L},      {".5", 0.5L},       {".", 0.0L},
    {"e5", 0.0L},      {"E5", 0.0L},        {"-.", 0.0L},       {"0", 0.0L},
    {"800.5", 800.5L}, {"1E+3", 1000.0L},   {"25e-1", 2.5L},    {"-.25e1", -2.5L},
    {"007", 7.0L},     {"1.e2", 100.0L},    {"   -0.5", -0.5L}, {"99999", 99999.0L},
    {"0.1", 0.1L},     {"1e-400", 1e-400L}, {"+e-9", 0.0L},     {"000.000e000", 0.0L},
};

// Refused texts include empty text and a sign alone, trailing or inner spaces, tab and newline, a
// comma, an exponent without digits, hex, inf, nan and a fullwidth digit.
const char* const kInvalid[] = {
    "",      "   ",  "+",    "-",   "1,5",   "800 ",  "1e",  "12a",   "1e+",
    "1e-",   "e",    ".e5x", "+-1", "--1",   "1.2.3", " +",  "\t800", "800\n",
    "1 000", "0x10", "inf",  "nan", "1e5.0", "..",    "+ 1", "1ee5",  "１",
};

}  // namespace

TEST(NumberSyntax, ValidTextsReadAsTheirValue) {
  for (const ValidCase& c : kValid) {
    const auto value = ReadNumber(c.text);
    ASSERT_TRUE(value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*value, c.value) << '"' << c.text << '"';
  }
}

TEST(NumberSyntax, InvalidTextsAreRefused) {
  for (const char* text : kInvalid) {
    EXPECT_FALSE(ReadNumber(text).has_value()) << '"' << text << '"';
  }
}

// Magnitudes beyond the long double range are accepted rather than refused. They become plus or
// minus infinity on overflow and 0 on underflow, and a run of 6000 nines is infinity.
TEST(NumberSyntax, OutOfRangeMagnitudesStayValid) {
  EXPECT_EQ(ReadNumber("1e99999"), std::numeric_limits<long double>::infinity());
  EXPECT_EQ(ReadNumber("-1e99999999999999999999"), -std::numeric_limits<long double>::infinity());
  EXPECT_EQ(ReadNumber("1e-99999"), 0.0L);
  EXPECT_EQ(ReadNumber(std::string(6000, '9')), std::numeric_limits<long double>::infinity());
  EXPECT_EQ(ReadNumber("0.000000000000000000001e-99999"), 0.0L);
}

// Halves go to even: 800.5 gives 800 and 801.5 gives 802. 2147483647.5 would round to 2147483648
// and -2147483648.6 to -2147483649, both outside int32, so both give no value, as do infinity and
// NaN.
TEST(NumberSyntax, RoundsHalvesToEvenWithinInt32) {
  EXPECT_EQ(RoundToInt32(800.5L), 800);
  EXPECT_EQ(RoundToInt32(801.5L), 802);
  EXPECT_EQ(RoundToInt32(-0.5L), 0);
  EXPECT_EQ(RoundToInt32(-2.5L), -2);
  EXPECT_EQ(RoundToInt32(1000.4999L), 1000);
  EXPECT_EQ(RoundToInt32(2147483647.0L), 2147483647);
  EXPECT_EQ(RoundToInt32(2147483646.5L), 2147483646);
  EXPECT_EQ(RoundToInt32(-2147483648.4L), -2147483648);
  EXPECT_FALSE(RoundToInt32(2147483647.5L).has_value());
  EXPECT_FALSE(RoundToInt32(-2147483648.6L).has_value());
  EXPECT_FALSE(RoundToInt32(1e12L).has_value());
  EXPECT_FALSE(RoundToInt32(std::numeric_limits<long double>::infinity()).has_value());
  EXPECT_FALSE(RoundToInt32(std::numeric_limits<long double>::quiet_NaN()).has_value());
}

// Under the comma locale "1,5" and "12," are refused as before.
TEST(NumberSyntax, IgnoresTheLocale) {
  // Under a decimal-comma locale the point stays the only decimal separator.
  const lfgen::test::TCommaLocale locale;
  ASSERT_TRUE(locale.InForce());
  EXPECT_EQ(ReadNumber("12.5"), 12.5L);
  EXPECT_EQ(ReadNumber("-.25e1"), -2.5L);
  EXPECT_FALSE(ReadNumber("1,5").has_value());
  EXPECT_FALSE(ReadNumber("12,").has_value());
}
