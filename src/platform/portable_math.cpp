#include "platform/portable_math.h"

#include <cmath>

namespace mv::portable {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double HALF_PI = PI / 2;
// pi / 2 in two parts, so that x - k * pi / 2 keeps its low bits for the angles a game meets.
constexpr double HALF_PI_HI = 1.5707963267341256e+00;
constexpr double HALF_PI_LO = 6.0771005065061922e-11;

// sin and cos of r in [-pi/4, pi/4] by their Taylor series (terms to r^17, below 1e-17 there).
double sinPoly(double r) {
    const double r2 = r * r;
    double t = r, sum = r;
    for (int k = 1; k <= 8; ++k) {
        t *= -r2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += t;
    }
    return sum;
}
double cosPoly(double r) {
    const double r2 = r * r;
    double t = 1, sum = 1;
    for (int k = 1; k <= 8; ++k) {
        t *= -r2 / static_cast<double>((2 * k - 1) * (2 * k));
        sum += t;
    }
    return sum;
}

// The quadrant k of x and x - k * pi / 2.
double reduce(double x, long long& k) {
    const double q = std::floor(x / HALF_PI + 0.5);
    k = static_cast<long long>(q);
    return (x - q * HALF_PI_HI) - q * HALF_PI_LO;
}

// The sine of r + quarter * pi/2, for r within a quarter turn of 0.
double sineInQuarter(double r, long long quarter) {
    switch (quarter & 3) {
        case 0:
            return sinPoly(r);
        case 1:
            return cosPoly(r);
        case 2:
            return -sinPoly(r);
        default:
            return -cosPoly(r);
    }
}

double sinD(double x) {
    long long k;
    const double r = reduce(x, k);
    return sineInQuarter(r, k);
}

// cos(x) = sin(x + pi/2): one quarter further round.
double cosD(double x) {
    long long k;
    const double r = reduce(x, k);
    return sineInQuarter(r, k + 1);
}

// atan of |x| <= 1: two halvings of the angle (atan x = 2 atan(x / (1 + sqrt(1 + x^2)))) bring the
// argument under 0.2, where the series converges fast.
double atanUnit(double x) {
    for (int i = 0; i < 2; ++i) x = x / (1.0 + std::sqrt(1.0 + x * x));
    const double x2 = x * x;
    double t = x, sum = x;
    for (int k = 1; k <= 12; ++k) {
        t *= -x2;
        sum += t / static_cast<double>(2 * k + 1);
    }
    return 4.0 * sum;
}

}  // namespace

float sin(float radians) {
    if (!std::isfinite(radians)) return NAN;
    return static_cast<float>(sinD(radians));
}

float cos(float radians) {
    if (!std::isfinite(radians)) return NAN;
    return static_cast<float>(cosD(radians));
}

float tan(float radians) {
    if (!std::isfinite(radians)) return NAN;
    return static_cast<float>(sinD(radians) / cosD(radians));
}

float exp2(float x) {
    if (std::isnan(x)) return x;
    if (x > 128.0f) return INFINITY;
    if (x < -150.0f) return 0.0f;
    // 2^x = 2^n * e^(f ln 2) with n whole and f in [0, 1); the series of e^y for y < 0.7.
    const double n = std::floor(static_cast<double>(x));
    const double y = (static_cast<double>(x) - n) * 0.69314718055994530942;
    double t = 1, sum = 1;
    for (int k = 1; k <= 18; ++k) {
        t *= y / static_cast<double>(k);
        sum += t;
    }
    return static_cast<float>(std::ldexp(sum, static_cast<int>(n)));
}

namespace {
double atan2D(double y, double x) {
    if (x == 0 && y == 0) return std::signbit(x) ? std::copysign(PI, y) : y * 0.0;
    if (std::fabs(y) <= std::fabs(x)) {
        const double a = atanUnit(y / x);  // |y / x| <= 1
        return x < 0 ? a + (std::signbit(y) ? -PI : PI) : a;
    }
    return (y > 0 ? HALF_PI : -HALF_PI) - atanUnit(x / y);
}
}  // namespace

float atan2(float y, float x) {
    if (std::isnan(y) || std::isnan(x)) return NAN;
    if (std::isinf(y) || std::isinf(x)) return std::atan2(y, x);  // exact corner values
    return static_cast<float>(atan2D(y, x));
}

float asin(float xf) {
    if (std::isnan(xf)) return xf;
    const double x = xf < -1.0f ? -1.0 : xf > 1.0f ? 1.0 : static_cast<double>(xf);
    return static_cast<float>(atan2D(x, std::sqrt(1.0 - x * x)));
}

float powInt(float base, int n) {
    double result = 1, b = base;
    unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    while (m) {
        if (m & 1u) result *= b;
        b *= b;
        m >>= 1;
    }
    return static_cast<float>(n < 0 ? 1.0 / result : result);
}

}  // namespace mv::portable
