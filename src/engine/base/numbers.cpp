/*
 * Rounds doubles and turns them into text. Most of the work is left to printf-style formatting,
 * whose decimal text is either returned or, in round_half_even, read back as a double. repr
 * instead takes the shortest scientific digits from std::to_chars and lays them out again in fixed
 * or exponent form.
 */
#include "engine/base/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessaly::numbers {

double round_half_even(double x, int ndigits) {
  if (!std::isfinite(x)) return x;
  if (ndigits > 22) return x;
  // Negative digits round to tens, hundreds and so on: 1250 with -2 gives p = 100, 12.5 goes to
  // the even 12, and the result is 1200. Where scaling back overflows, x is returned unchanged.
  if (ndigits < 0) {
    double p = std::pow(10.0, -ndigits);
    double y = std::nearbyint(x / p) * p;
    return std::isfinite(y) ? y : x;
  }
  // printf rounds the exact binary value to nearest with ties to even; reading the text back
  // gives the double nearest to the rounded decimal.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", ndigits, x);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return x;
  return std::strtod(buf, nullptr);
}

std::string format_g(double x, int precision) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", precision, x);
  return buf;
}

std::string format_fixed(double x, int decimals) {
  // The first call only measures; the buffer needs one more byte for the terminator, which the
  // resize drops again.
  int n = std::snprintf(nullptr, 0, "%.*f", decimals, x);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, x);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci looks like "-1.2345e+02": split into sign, digits and exponent.
  std::string sign;
  std::size_t i = 0;
  if (sci[0] == '-') sign = "-", i = 1;
  auto e = sci.find('e');
  std::string mantissa = sci.substr(i, e - i);
  int exponent = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // For 123.45 the digits are 12345 and the exponent 2, so decpt is 3.
  int decpt = exponent + 1;  // value = 0.digits * 10^decpt
  int nd = static_cast<int>(digits.size());
  std::string out;
  // 1e16 has decpt 17 and 1e-05 has decpt -4, so both take the exponent form; 0.0001 has decpt -3
  // and stays fixed.
  if (decpt <= -4 || decpt > 16) {
    out = digits.substr(0, 1);
    if (nd > 1) out += "." + digits.substr(1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += eb;
  } else if (decpt <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
  } else if (decpt < nd) {
    out = digits.substr(0, static_cast<std::size_t>(decpt)) + "." + digits.substr(static_cast<std::size_t>(decpt));
  } else {
    out = digits + std::string(static_cast<std::size_t>(decpt - nd), '0') + ".0";
  }
  return sign + out;
}

}  // namespace tessaly::numbers
