/*
 * Turns doubles into short display text and clamps them to int. shortNumber picks a divisor and
 * suffix by range, abbreviate forms the truncated quotient, and plainNumber prints the digits of
 * both parts. plainNumber is also the fallback for values that cannot or need not be shortened. No
 * state is kept between calls.
 */
#include "ui/number_format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace mv {

std::string shortNumber(double v) {
    // Fractions between 999 and 1000 belong here too: 999.5 gives q = 0 and f = 9, so it reads
    // "0.9K".
    if (v > 999 && v < 1e6) return abbreviate(v, 1e3, "K");
    if (v >= 1e6 && v < 1e9) return abbreviate(v, 1e6, "M");
    if (v >= 1e9 && v < 1e12) return abbreviate(v, 1e9, "B");
    // Negative values match none of the ranges, so -1500 stays "-1500".
    return plainNumber(v);
}

std::string abbreviate(double number, double min, const std::string& name) {
    // The negated comparison also catches a NaN divisor, which min <= 0 would let through.
    if (!(min > 0) || !std::isfinite(min) || !std::isfinite(number)) return plainNumber(number);
    const double q = std::floor(static_cast<double>(static_cast<float>(number / min)));
    std::string text = plainNumber(q);
    if (q < 10) {
        // If the float rounding lifted q above the true quotient, the remainder is negative and no
        // decimal is added: 1999999.99 with min 1e6 reads "2M".
        const double f = std::trunc((number - q * min) / (min / 10));
        if (f >= 1) text.append(".").append(plainNumber(f));
    }
    return text + name;
}

std::string plainNumber(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return "0";
    // Whole numbers below 10^15 (the runners' and shooters' numbers) are their digits, which the
    // general form below comes to as well; the board prints one for nearly every hit.
    if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
        // The cast cannot overflow, since the magnitude is below 10^15.
        const fmt::format_int digits(static_cast<long long>(v));
        return std::string(digits.data(), digits.size());
    }

    // Shortest round-trip digits (fmt prints them the same in every build), as the digits without
    // leading or trailing zeros and the decimal exponent of the first one.
    const std::string text = fmt::format("{}", v);
    const bool negative = text[0] == '-';
    const size_t ePos = std::min(text.find('e'), text.size());
    const int printedExponent = ePos < text.size() ? std::atoi(text.c_str() + ePos + 1) : 0;
    std::string digits;
    int pointAt = -1;  // digits before the decimal point
    for (size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (text[i] == '.') {
            pointAt = static_cast<int>(digits.size());
        } else {
            digits += text[i];
        }
    }
    if (pointAt < 0) pointAt = static_cast<int>(digits.size());
    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, lead);
    // For 0.00012 the digits are "000012", with pointAt 1 and lead 4, so the exponent is 0 + 1 - 4
    // - 1 = -4; three zeros then follow the point.
    const int exponent = printedExponent + pointAt - static_cast<int>(lead) - 1;
    digits.erase(std::min(digits.find_last_not_of('0') + 1, digits.size()));
    if (digits.empty()) digits.assign(1, '0');

    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out.append(".").append(digits, 1);
        const int mag = std::abs(exponent);
        out += exponent < 0 ? "E-" : "E+";
        if (mag < 10) out += '0';
        out += std::to_string(mag);
        return out;
    }
    if (exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        return out;
    }
    // 2.5 has the digits "25" and exponent 0, so one digit goes before the point.
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits + std::string(intDigits - digits.size(), '0');
    } else {
        out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
    return out;
}

int toInt32(double v) {
    if (std::isnan(v)) return 0;
    // The bounds are tested before the cast because converting an out-of-range double to int is
    // undefined behaviour.
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace mv
