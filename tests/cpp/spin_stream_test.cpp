// The Monte Carlo spins: each session's stream repeats from its seed and
// index alone, and the numbers are uniform over 0 to 36.
#include "../../planner/core/spin_stream.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

std::vector<int> spins(std::uint64_t seed, std::uint64_t session, int n) {
    planner::SpinStream stream(seed, session);
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(stream.spin());
    return out;
}

TEST(SpinStream, RepeatsFromSeedAndSessionAlone) {
    EXPECT_EQ(spins(7, 3, 1000), spins(7, 3, 1000));
    EXPECT_NE(spins(7, 3, 1000), spins(7, 4, 1000));
    EXPECT_NE(spins(7, 3, 1000), spins(8, 3, 1000));
}

TEST(SpinStream, UniformOverTheWheel) {
    // Chi-squared over the 37 numbers, 36 degrees of freedom: above 67.98
    // once in a thousand seeds for a uniform draw.
    constexpr int kDraws = 37 * 100000;
    std::array<long, 37> count{};
    planner::SpinStream stream(20261223, 0);
    for (int i = 0; i < kDraws; ++i) {
        const int n = stream.spin();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 36);
        ++count[static_cast<std::size_t>(n)];
    }
    const double expected = kDraws / 37.0;
    double chi2 = 0;
    for (long c : count) chi2 += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi2, 67.98);
}

TEST(SpinStream, SessionsAreNotCorrelated) {
    // The first spins of consecutive sessions, as pairs: 37 * 37 cells.
    constexpr int kSessions = 37 * 37 * 200;
    std::vector<long> count(37 * 37, 0);
    int previous = planner::SpinStream(1, 0).spin();
    for (int j = 1; j <= kSessions; ++j) {
        const int n = planner::SpinStream(1, static_cast<std::uint64_t>(j)).spin();
        ++count[static_cast<std::size_t>(previous * 37 + n)];
        previous = n;
    }
    const double expected = kSessions / (37.0 * 37.0);
    double chi2 = 0;
    for (long c : count) chi2 += (c - expected) * (c - expected) / expected;
    // 1368 degrees of freedom: mean 1368, sd about 52; 1540 is beyond 3.3 sd.
    EXPECT_LT(chi2, 1540);
}

}  // namespace
