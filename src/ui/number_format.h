#pragma once
// The short number format shown by every number of the game, and the helpers around it.
#include <string>

namespace mv {

// Values above 999 and below 10^12 become "K", "M" or "B" with at most one truncated decimal
// (1500 -> "1.5K", 1999 -> "1.9K", 10500 -> "10K"); everything else is plainNumber(v).
// The quotient is taken in single precision, so 10^12 - 1 reads "1000B".
std::string shortNumber(double v);

// The abbreviation step: floor(number / min) (quotient rounded to float first), one truncated decimal
// below 10, then `name`. A divisor that is not a positive finite number cannot abbreviate anything; the
// plain text of `number` is returned then.
std::string abbreviate(double number, double min, const std::string& name);

// The general decimal form: integral values below 10^15 plainly ("0", "25", "-3"); from 10^15 (and
// below 10^-4) mantissa and exponent with an upper-case E and at least two exponent digits ("1E+15",
// "1.5E-07"); other values in their shortest round-trip form ("0.1", "2.5"). Negative zero reads "0";
// the non-finite values read "Infinity", "-Infinity" and "NaN".
std::string plainNumber(double v);

// Truncates toward zero; values beyond the 32-bit range become the nearest bound, NaN becomes 0.
int toInt32(double v);

}  // namespace mv
