// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-width number texts for the displays, independent of the locale.
#pragma once

#include <cstdint>
#include <string>

// value right-aligned in at least `width` characters with `decimals` places;
// "." as point, "-" from the sign bit (also "-0.0"), halves rounded away from
// zero on the decimal digits, spaces in front. Never cut.
std::string FloatToFixed(double value, int width, int decimals);

// The decimal digits of value ("-" in front when negative), spaces in front up
// to |width| characters; a negative width turns that padding into zeros.
std::string IntToPadded(int32_t value, int width);
