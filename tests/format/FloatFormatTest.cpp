// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "format/FloatFormat.h"
#include "tests/common/CommaLocale.h"

namespace {

struct FloatCase {
  double value;
  int width;
  int decimals;
  const char* text;
};

// Every display's calls, with the rounding and padding corner cases.
constexpr FloatCase kFloatCases[] = {
    // frequency
    {800, 5, 0, "  800"},
    {22000, 5, 0, "22000"},
    {-100, 5, 0, " -100"},
    {22100, 5, 0, "22100"},
    // level
    {0.1, 5, 1, "  0.1"},
    {0, 5, 1, "  0.0"},
    {-6, 5, 1, " -6.0"},
    {-86, 5, 1, "-86.0"},
    // peak value
    {16420, 6, 0, " 16420"},
    {1.642, 6, 0, "     2"},
    // bit count
    {15.00317, 5, 1, " 15.0"},
    {1.71545, 5, 1, "  1.7"},
    // phase
    {0.35, 6, 3, " 0.350"},
    {-1.8, 6, 3, "-1.800"},
    {0, 6, 3, " 0.000"},
    {0.01, 6, 3, " 0.010"},
    // noise extremes
    {0, 6, 0, "     0"},
    {0, 8, 0, "       0"},
    {-12345.6, 6, 0, "-12346"},
    {12000.4, 8, 0, "   12000"},
    // halves go away from zero on the decimal digits, not to even
    {0.25, 5, 1, "  0.3"},
    {2.5, 5, 0, "    3"},
    {-2.5, 5, 0, "   -3"},
    {0.5, 1, 0, "1"},
    {12.5, 1, 0, "13"},
    {0.0625, 1, 3, "0.063"},
    // the digits decide, not the binary value: 0.00015 lies just below the
    // half in binary but reads 0.00015000000000000 to 17 places, while 1.15
    // and 2.675 read 1.14999999999999991 and 2.67499999999999982
    {0.00015, 1, 4, "0.0002"},
    {0.0015, 1, 3, "0.002"},
    {1.15, 1, 1, "1.1"},
    {2.675, 1, 2, "2.67"},
    // sign from the sign bit
    {-0.04, 5, 1, " -0.0"},
    {-0.0, 4, 1, "-0.0"},
    {-0.4, 1, 0, "-0"},
    // carry adds a digit in front
    {9.96, 5, 1, " 10.0"},
    {9.999, 1, 2, "10.00"},
    {99999.5, 1, 0, "100000"},
    {0.96, 1, 1, "1.0"},
    // the width is a minimum, never a cut
    {1234567, 3, 0, "1234567"},
    {-12345.6, 1, 1, "-12345.6"},
    // more places than the expansion has are zeros
    {0.1, 1, 20, "0.10000000000000001000"},
    {123.25, 1, 20, "123.25000000000000000000"},
    // large magnitudes keep 18 significant digits, then zeros
    {1e20, 1, 0, "100000000000000000000"},
    {123456789012345678.0, 1, 0, "123456789012345680"},
};

TEST(FloatToFixed, Table) {
  for (const FloatCase& c : kFloatCases) {
    EXPECT_EQ(FloatToFixed(c.value, c.width, c.decimals), c.text)
        << "FloatToFixed(" << c.value << ", " << c.width << ", " << c.decimals << ")";
  }
}

TEST(FloatToFixed, IgnoresTheLocale) {
  // Qt sets LC_NUMERIC from the environment; a comma locale must not leak in.
  const lfgen::test::TCommaLocale locale;
  ASSERT_TRUE(locale.InForce());
  EXPECT_EQ(FloatToFixed(-1.8, 6, 3), "-1.800");
  EXPECT_EQ(FloatToFixed(12345.6, 1, 1), "12345.6");
  EXPECT_EQ(FloatToFixed(0.00015, 1, 4), "0.0002");
  EXPECT_EQ(IntToPadded(-37, 4), " -37");
}

TEST(FloatToFixed, NonFiniteGivesAWordNotACrash) {
  EXPECT_EQ(FloatToFixed(INFINITY, 5, 1), "  Inf");
  EXPECT_EQ(FloatToFixed(-INFINITY, 1, 0), "-Inf");
  EXPECT_EQ(FloatToFixed(NAN, 4, 0), " NaN");
}

struct IntCase {
  int32_t value;
  int width;
  const char* text;
};

constexpr IntCase kIntCases[] = {
    // detune caption
    {0, 4, "   0"},
    {-37, 4, " -37"},
    {-100, 4, "-100"},
    {100, 4, " 100"},
    // zero fill only for negative widths, minus sign behind the zeros
    {-5, 4, "  -5"},
    {-5, -4, "00-5"},
    {7, -3, "007"},
    {123456, -4, "123456"},
    {123456, 4, "123456"},
    {0, -1, "0"},
    {2147483647, 1, "2147483647"},
    {-2147483647 - 1, 12, " -2147483648"},
    {-2147483647 - 1, -12, "0-2147483648"},
};

TEST(IntToPadded, Table) {
  for (const IntCase& c : kIntCases) {
    EXPECT_EQ(IntToPadded(c.value, c.width), c.text)
        << "IntToPadded(" << c.value << ", " << c.width << ")";
  }
}

}  // namespace
