// Money arithmetic on doubles that gives bit for bit what Python's gives on
// exact int and float objects, for the sessions where every value stays below
// 2**53 in magnitude (see the simulator's native path for why they do). There
// an int and the float of the same value compute the same: int + - * are
// exact in a double, int / int is correctly rounded by the one division, int
// and float compare exactly, and round(int, 2) returns the int's value. Floats
// are doubles already. So the kind of a value never changes a result, and
// only its value is kept.
#pragma once

#include <cmath>

namespace tessaro {

// round(x, 2) of a float, as the built-in gives it: the decimal nearest to the
// exact binary value of x at two places, ties to even, read back as the
// nearest double. fl(100 x) rounded to an integer is exact except where it
// lands exactly on a half-integer, and there the exact remainder of 100 x
// decides. One division then gives the double nearest n / 100.
inline double round2(double x) {
    constexpr double two_46 = 70368744177664.0;
    constexpr double two_52 = 4503599627370496.0;
    if (!(std::fabs(x) < two_46)) return x;  // already at two places, or inf, nan
    const double p = x * 100.0;
    double n = p;
    if (std::fabs(p) < two_52) {
        const double shift = std::copysign(two_52, p);
        n = (p + shift) - shift;  // nearest integer, ties to even
    }
    if (std::fabs(p - n) == 0.5) {
        const double rest = std::fma(x, 100.0, -p);  // 100 x - p, exactly
        if (rest > 0) n = p + 0.5;
        if (rest < 0) n = p - 0.5;
    }
    return std::copysign(n / 100.0, x);
}

// round2 for |x| < 2**44, where fl(100 x) is below 2**51 and the nearest
// integer comes from adding and taking away 1.5 * 2**52 (ties to even) with
// no branch. It gives what round2 gives, and the integer n of the result
// n / 100 in `cents`.
constexpr double kSmallMoneyLimit = 17592186044416.0;  // 2**44

inline double round2_small(double x, double& cents) {
    constexpr double integer_shift = 6755399441055744.0;  // 1.5 * 2**52
    const double p = x * 100.0;
    double n = (p + integer_shift) - integer_shift;
    const double off = p - n;
    if (off == 0.5 || off == -0.5) {
        const double rest = std::fma(x, 100.0, -p);  // 100 x - p, exactly
        if (rest > 0) n = p + 0.5;
        if (rest < 0) n = p - 0.5;
    }
    cents = n;
    const double rounded = n / 100.0;
    // A zero keeps the sign of x, as the built-in's does.
    return rounded != 0 ? rounded : std::copysign(0.0, x);
}

// A money value of the native path, with what is known of its rounding.
//
// Most values the rule rounds are sums, differences and small multiples of
// values it rounded before. For those the cents are known: an integer c and a
// bound on how far v may lie from c / 100. While that bound stays below half a
// cent, round(v, 2) is the decimal c / 100 exactly, and the built-in's result
// is the double nearest to it: c / 100, one division, with no rounding work.
// The bound is counted in units of 2**-13, half an ulp of a value below
// 2**40, which is the most one operation on such values can be off.
struct Money {
    double v;      // the value, exactly as Python computes it
    double cents;  // c, when `error` is at most kBelowHalfCent
    int error;     // |v - c / 100| <= error * 2**-13; larger: cents unknown
    bool rounded;  // v is a result of round(x, 2) (or an int): rounding it gives v

    static constexpr int kBelowHalfCent = 40;  // 40 * 2**-13 < 0.005
    static constexpr int kUnknown = 1 << 20;   // stays beyond kBelowHalfCent in any sum

    Money() = default;
    constexpr Money(double value, double c, int e, bool at_two_places)
        : v(value), cents(c), error(e), rounded(at_two_places) {}
    // Copied member by member: a copy as one block of a value whose parts
    // were just written one by one would wait for those writes.
    constexpr Money(const Money& o) : v(o.v), cents(o.cents), error(o.error), rounded(o.rounded) {}
    constexpr Money& operator=(const Money& o) {
        v = o.v;
        cents = o.cents;
        error = o.error;
        rounded = o.rounded;
        return *this;
    }

    // An integer value, exact.
    static constexpr Money whole(double value) { return {value, value * 100, 0, true}; }
    // A value of which nothing is known.
    static constexpr Money plain(double value) { return {value, 0, kUnknown, false}; }
    // The result of round(x, 2) that is `cents` whole cents (below 2**40):
    // the double nearest cents / 100.
    static constexpr Money of_cents(long long cents) {
        return {static_cast<double>(cents) / 100.0, static_cast<double>(cents), 1, true};
    }
};

// The arithmetic policy of the progression rule on Money, for values below
// 2**40 in magnitude.
struct NativeArith {
    using Num = Money;
    using Operand = Money;

    static Money round2(Money x) {
        if (x.rounded) return x;
        if (x.error <= Money::kBelowHalfCent) {
            const double v = x.cents / 100.0;
            return {v != 0 ? v : std::copysign(0.0, x.v), x.cents, 1, true};
        }
        double cents;
        const double v = round2_small(x.v, cents);
        return {v, cents, 1, true};
    }
    static Money add(Money a, Money b) {
        return combined(a.v + b.v, a.cents + b.cents, a.error, b.error);
    }
    static Money sub(Money a, Money b) {
        return combined(a.v - b.v, a.cents - b.cents, a.error, b.error);
    }
    // A product keeps its cents when one factor is an exact integer.
    static Money mul(Money a, Money b) {
        if (a.error == 0) return scaled(a.v, b, a.v * b.v);
        if (b.error == 0) return scaled(b.v, a, a.v * b.v);
        return Money::plain(a.v * b.v);
    }
    static Money div(Money a, Money b) { return Money::plain(a.v / b.v); }
    static Money iadd(Money a, Money b) { return add(a, b); }
    static Money isub(Money a, Money b) { return sub(a, b); }
    static bool ge(Money a, Money b) { return a.v >= b.v; }
    static bool lt(Money a, Money b) { return a.v < b.v; }
    static bool le(Money a, Money b) { return a.v <= b.v; }
    static bool gt(Money a, Money b) { return a.v > b.v; }
    static bool eq(Money a, Money b) { return a.v == b.v; }
    static bool ne(Money a, Money b) { return a.v != b.v; }
    static Money zero() { return Money::whole(0); }

private:
    // The result of one operation, off by at most one more unit.
    static Money combined(double v, double cents, int error_a, int error_b) {
        return {v, cents, error_a + error_b + 1, false};
    }
    // factor is an exact integer (a Money::whole).
    static Money scaled(double factor, Money m, double v) {
        if (!(std::fabs(factor) <= Money::kBelowHalfCent)) return Money::plain(v);
        return {v, factor * m.cents, static_cast<int>(std::fabs(factor)) * m.error + 1, false};
    }
};

// The least whole cents c whose value as a rounded balance (the double
// nearest c / 100) is at least x, for a finite x below 2**40.
inline long long least_cents_reaching(double x) {
    long long c = static_cast<long long>(std::ceil(x * 100.0));
    while (static_cast<double>(c - 1) / 100.0 >= x) --c;
    while (static_cast<double>(c) / 100.0 < x) ++c;
    return c;
}

// The cents of a value that is a result of round(x, 2) below 2**40.
inline long long cents_of(Money rounded) { return static_cast<long long>(rounded.cents); }

}  // namespace tessaro
