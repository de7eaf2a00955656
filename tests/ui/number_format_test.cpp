/*
 * Pins down how numbers become text and how doubles become ints, mostly through tables of value
 * and expected result. The short form abbreviates with K, M and B, the plain form writes the
 * number in full or with an exponent, and abbreviate does one step with a given divisor and
 * suffix. The int conversion is checked at and beyond the limits of the type.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "ui/number_format.h"

namespace mv {
namespace {

struct TextCase {
    double value;
    const char* text;
};

// GoogleTest prints parameters through this operator. The text is needed beside the value, because
// a stream shows six digits by default: 999999999 and 1e9 both print as 1e+09, and only 1000M and
// 1B tell them apart.
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.value << " as " << c.text;
}

class ShortNumber : public ::testing::TestWithParam<TextCase> {};

TEST_P(ShortNumber, Formats) {
    EXPECT_EQ(shortNumber(GetParam().value), GetParam().text);
}

// One decimal is kept below ten units and none from ten on, always cutting down: 1999 gives 1.9K,
// 10500 gives 10K. A zero decimal is dropped, so 1050 gives 1K. Negative values and those from
// 1e12 up are not abbreviated.
INSTANTIATE_TEST_SUITE_P(
    Examples, ShortNumber,
    ::testing::Values(TextCase{0, "0"}, TextCase{25, "25"}, TextCase{999, "999"}, TextCase{1000, "1K"},
                      TextCase{1050, "1K"}, TextCase{1100, "1.1K"}, TextCase{1500, "1.5K"},
                      TextCase{1999, "1.9K"}, TextCase{9999, "9.9K"}, TextCase{10500, "10K"},
                      TextCase{999999, "999K"}, TextCase{1e6, "1M"}, TextCase{2345678, "2.3M"},
                      // The quotient is rounded to single precision before the floor.
                      TextCase{999999999, "1000M"}, TextCase{1e9, "1B"}, TextCase{1e12 - 1, "1000B"},
                      TextCase{1e12, "1000000000000"}, TextCase{1e15, "1E+15"}, TextCase{-3, "-3"},
                      TextCase{-1500, "-1500"}, TextCase{-2e6, "-2000000"}),
    test::PrintedName());

class PlainNumber : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlainNumber, Formats) {
    EXPECT_EQ(plainNumber(GetParam().value), GetParam().text);
}

// Whole numbers are written out up to 15 digits, and 1e15 is the first to switch to an exponent.
// On the small side 0.0001 is still plain and 1e-5 is not. The exponent carries a sign and at
// least two digits, and negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    GeneralForm, PlainNumber,
    ::testing::Values(
        TextCase{0, "0"}, TextCase{-0.0, "0"}, TextCase{25, "25"}, TextCase{-3, "-3"}, TextCase{100, "100"},
        TextCase{123456789012345, "123456789012345"}, TextCase{999999999999999, "999999999999999"}, TextCase{-999999999999999, "-999999999999999"},
        TextCase{1e15, "1E+15"}, TextCase{-1e15, "-1E+15"}, TextCase{1.5e15, "1.5E+15"},
        TextCase{1234567890123456, "1.234567890123456E+15"}, TextCase{1e100, "1E+100"}, TextCase{2.5, "2.5"},
        TextCase{0.1, "0.1"}, TextCase{1234.5, "1234.5"}, TextCase{-0.25, "-0.25"},
        TextCase{0.0001, "0.0001"}, TextCase{1e-5, "1E-05"}, TextCase{1.5e-7, "1.5E-07"},
        TextCase{std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        TextCase{std::numeric_limits<double>::infinity(), "Infinity"},
        TextCase{-std::numeric_limits<double>::infinity(), "-Infinity"}, TextCase{std::nan(""), "NaN"}),
    test::PrintedName());

// The number of decimals follows the quotient, not the input: 3700 / 100 is 37 and shows none, 370
// / 100 is 3.7 and shows one.
TEST(Abbreviate, UsesTheGivenDivisorAndSuffix) {
    EXPECT_EQ(abbreviate(1500, 1000, "K"), "1.5K");
    EXPECT_EQ(abbreviate(25000, 1000, "K"), "25K");
    EXPECT_EQ(abbreviate(3700, 100, "H"), "37H");
    EXPECT_EQ(abbreviate(370, 100, "H"), "3.7H");
    // No divisor to abbreviate with: the plain text, never a division by zero.
    EXPECT_EQ(abbreviate(1500, 0, "K"), "1500");
    // A negative divisor is treated like zero.
    EXPECT_EQ(abbreviate(1500, -10, "K"), "1500");
}

struct IntCase {
    double value;
    int expected;
};

std::ostream& operator<<(std::ostream& os, const IntCase& c) {
    return os << c.value;
}

// Converting a double that does not fit into an int is undefined in C++, so the limits have to be
// handled before the cast.
class ToInt32 : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToInt32, SaturatesAndTruncates) {
    EXPECT_EQ(toInt32(GetParam().value), GetParam().expected);
}

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// Fractions are cut towards zero on both sides, 2.9 to 2 and -2.9 to -2. Values past a limit,
// infinities included, stop at that limit, and NaN becomes 0.
INSTANTIATE_TEST_SUITE_P(Values, ToInt32,
                         ::testing::Values(IntCase{0, 0}, IntCase{2.9, 2}, IntCase{-2.9, -2},
                                           IntCase{2147483647.0, kMax}, IntCase{2147483647.5, kMax},
                                           IntCase{3e9, kMax}, IntCase{-2147483648.0, kMin},
                                           IntCase{-2147483648.7, kMin}, IntCase{-3e9, kMin},
                                           IntCase{std::numeric_limits<double>::infinity(), kMax},
                                           IntCase{-std::numeric_limits<double>::infinity(), kMin},
                                           IntCase{std::nan(""), 0}),
                         test::PrintedName());

}  // namespace
}  // namespace mv
