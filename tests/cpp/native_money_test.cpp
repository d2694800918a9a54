// The native money arithmetic against correctly rounded decimal conversion:
// round2 must give what the interpreter's round(x, 2) gives, bit for bit, and
// the cents that Money keeps must give what a full rounding gives.
#include "../../rule/money.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using tessaro::Money;
using tessaro::NativeArith;
using tessaro::round2;
using tessaro::round2_small;

// The decimal nearest to the exact binary value at two places (ties to even,
// as the C library formats in the default rounding mode), read back as the
// nearest double: what the interpreter's round does.
double reference(double x) {
    if (!std::isfinite(x)) return x;
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", x);
    return std::strtod(text, nullptr);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

void expect_round2(double x) {
    const double want = reference(x);
    const double got = round2(x);
    ASSERT_TRUE(same_bits(got, want)) << "x = " << x << " (" << std::hexfloat << x << ")"
                                      << std::defaultfloat << ": got " << got << ", want " << want;
    if (std::fabs(x) < tessaro::kSmallMoneyLimit) {
        double cents;
        ASSERT_TRUE(same_bits(round2_small(x, cents), want)) << "x = " << x;
        ASSERT_EQ(cents, std::nearbyint(want * 100)) << "x = " << x;
    }
}

TEST(Round2, KnownValues) {
    // Values the interpreter rounds as shown (round(x, 2)).
    const double cases[][2] = {
        {2.675, 2.67},  {1.005, 1.0},  {0.125, 0.12}, {0.375, 0.38},  {-0.125, -0.12},
        {0.285, 0.28},  {0.015, 0.01}, {0.025, 0.03}, {18.0, 18.0},   {4.0 / 3, 1.33},
        {-0.001, -0.0}, {0.001, 0.0},  {-0.0, -0.0},  {5e-324, 0.0},  {123.455, 123.45},
        {1e15, 1e15},   {0.5, 0.5},    {2.5e-3, 0.0}, {7.5e-3, 0.01}, {0.1 + 0.2, 0.3},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_bits(round2(c[0]), c[1])) << c[0];
        expect_round2(c[0]);
    }
    EXPECT_TRUE(std::isnan(round2(NAN)));
    EXPECT_EQ(round2(INFINITY), INFINITY);
    EXPECT_EQ(round2(-INFINITY), -INFINITY);
}

// Every double that is an exact tie at two places, k / 8 with k odd and
// below 2**44 in magnitude, sampled, and the doubles on either side of it.
TEST(Round2, ExactTiesAndTheirNeighbours) {
    std::mt19937_64 rng(1);
    for (int i = 0; i < 2'000'000; ++i) {
        const int scale = static_cast<int>(rng() % 44);
        const double k = static_cast<double>((rng() >> (63 - scale)) | 1);
        const double tie = (rng() & 1 ? -k : k) / 8;
        expect_round2(tie);
        expect_round2(std::nextafter(tie, INFINITY));
        expect_round2(std::nextafter(tie, -INFINITY));
    }
}

// Money-like values: c / 100 and a few ulps around it, x.xx5 halfway values,
// over every magnitude up to 2**50.
TEST(Round2, MoneyValuesAndHalfways) {
    std::mt19937_64 rng(2);
    for (int i = 0; i < 6'000'000; ++i) {
        const int digits = static_cast<int>(rng() % 15);
        const double c =
            static_cast<double>(rng() % static_cast<std::uint64_t>(std::pow(10, digits) + 1));
        const double sign = rng() & 1 ? -1 : 1;
        double x = sign * c / 100;
        for (int ulps = static_cast<int>(rng() % 4); ulps > 0; --ulps)
            x = std::nextafter(x, sign * INFINITY);
        expect_round2(x);
        expect_round2(sign * (c + 0.5) / 100);
    }
}

// Doubles of any bit pattern, finite, with exponents from tiny to 2**60.
TEST(Round2, RandomDoubles) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 12'000'000; ++i) {
        const std::uint64_t exponent = 1023 - 60 + rng() % 120;
        std::uint64_t b = (rng() & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        double x;
        std::memcpy(&x, &b, sizeof x);
        expect_round2(x);
    }
}

// The arithmetic the simulator does: stakes times factors, divisions, sums.
TEST(Round2, MoneyArithmetic) {
    std::mt19937_64 rng(4);
    const double factors[] = {2, 4, 18, 9, 15, 7.5};
    const double divisors[] = {2, 4, 5, 6, 8, 9, 7.5};
    for (int i = 0; i < 6'000'000; ++i) {
        const double a = round2(static_cast<double>(rng() % 10'000'000) / 100);
        const double b = round2(static_cast<double>(rng() % 10'000'000) / 100);
        const double f = factors[rng() % 6], d = divisors[rng() % 7];
        expect_round2(a - b);
        expect_round2(a + 9 * round2(b / d));
        expect_round2(f * a / 8);
        expect_round2(2 * a / d);
    }
}

// What Money's kept cents give equals a full rounding of the value.
TEST(Money, KeptCentsGiveTheFullRounding) {
    using N = NativeArith;
    std::mt19937_64 rng(5);
    auto rounded = [&](double limit) {
        const double x = static_cast<double>(rng() % static_cast<std::uint64_t>(limit)) / 997;
        return N::round2(Money::plain(rng() & 1 ? -x : x));
    };
    for (int i = 0; i < 4'000'000; ++i) {
        const double limit = std::ldexp(1.0, 8 + static_cast<int>(rng() % 32));
        const Money a = rounded(limit), b = rounded(limit);
        const Money k = Money::whole(static_cast<double>(rng() % 19));
        const Money results[] = {
            N::round2(N::sub(a, b)),
            N::round2(N::add(a, b)),
            N::round2(N::mul(k, a)),
            N::round2(N::add(a, N::mul(Money::whole(9), N::round2(N::div(b, k))))),
        };
        const double full[] = {round2(a.v - b.v), round2(a.v + b.v), round2(k.v * a.v),
                               round2(a.v + 9 * round2(b.v / k.v))};
        for (int j = 0; j < 4; ++j)
            ASSERT_TRUE(same_bits(results[j].v, full[j]) ||
                        (std::isnan(full[j]) && std::isnan(results[j].v)))
                << "case " << j << ": a = " << a.v << ", b = " << b.v << ", k = " << k.v;
    }
}

// Values and the interpreter's own round(x, 2) of them, from a file that the
// Python tests write (pairs of doubles as 16 hexadecimal digits each).
TEST(Round2, MatchesTheInterpretersRound) {
    const char* path = std::getenv("TESSARO_ROUND2_CASES");
    if (!path) GTEST_SKIP() << "TESSARO_ROUND2_CASES not set";
    std::FILE* file = std::fopen(path, "r");
    ASSERT_NE(file, nullptr) << path;
    std::uint64_t x_bits, want_bits;
    long count = 0;
    while (std::fscanf(file, "%" SCNx64 " %" SCNx64, &x_bits, &want_bits) == 2) {
        double x, want;
        std::memcpy(&x, &x_bits, sizeof x);
        std::memcpy(&want, &want_bits, sizeof want);
        ASSERT_EQ(bits_of(round2(x)), want_bits) << "x = " << x << ", want " << want;
        ++count;
    }
    std::fclose(file);
    EXPECT_GT(count, 0);
}

// The least whole cents whose balance value reaches a threshold: the value of
// c cents reaches x and that of c - 1 does not, for thresholds at, near and
// between two places, sums of two-place values among them.
TEST(LeastCentsReaching, IsTheLeastWholeCentsReaching) {
    std::mt19937_64 rng(6);
    auto check = [](double x) {
        const long long c = tessaro::least_cents_reaching(x);
        ASSERT_GE(static_cast<double>(c) / 100.0, x) << "x = " << x;
        ASSERT_LT(static_cast<double>(c - 1) / 100.0, x) << "x = " << x;
    };
    for (long i = 0; i < 2000000; ++i) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 40));
        const long long cents = static_cast<long long>(rng() % (1LL << 46)) - (1LL << 45);
        const double two_places = std::fmod(static_cast<double>(cents), scale * 100) / 100.0;
        check(two_places);
        check(std::nextafter(two_places, INFINITY));
        check(std::nextafter(two_places, -INFINITY));
        check(two_places + static_cast<double>(rng() % 100000) / 100.0);
        check(std::ldexp(static_cast<double>(rng() >> 11), -53) * scale);
    }
    check(0.1 + 0.2);
    check(-0.0);
}

}  // namespace
