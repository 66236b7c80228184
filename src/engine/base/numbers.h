#pragma once
// Number formatting and rounding with the results of Python's round(), "%g" and repr().
#include <string>

namespace tessaly::numbers {

// round(x, ndigits): to nearest, ties to even, on the exact binary value.
double round_half_even(double x, int ndigits = 0);
// "%g" with the given precision.
std::string format_g(double x, int precision = 6);
// "%.nf"
std::string format_fixed(double x, int decimals);
// Python's repr(float): shortest text that reads back to the same double ("1.0", "1e-05",
// "1e+16", "inf", "nan").
std::string repr(double x);
// Short general form used in requirement and actual texts: at most six significant digits,
// trailing zeros and point dropped (28.0 gives "28").
inline std::string general(double x) { return format_g(x, 6); }

}  // namespace tessaly::numbers
