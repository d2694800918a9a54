// The chain's flat table of rounds against the chain itself: for every stake
// that the table holds and every number of the wheel, a round walked in the
// table leaves the balance, the cycle's balance and the stake as the chain's
// play_round leaves them on that number's win or loss, from balances on
// either side of each close of the cycle; and the loop's test agrees at every
// stake on either side of each of its thresholds.
#include "../../rule/native_session.hpp"
#include "../../rule/session_in_cents.hpp"
#include "../../rule/variants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using namespace tessaro;

struct WalkCase {
    const Variant* variant;
    double base_unit, initial, goal, max_loss, max_corner;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c) {
    return out << c.variant->name << " " << c.base_unit << "/" << c.initial << "/" << c.goal << "/"
               << c.max_loss << " corner " << c.max_corner;
}

StakeChain chain_of(const WalkCase& c) {
    const auto settings = native_settings(float_number(c.base_unit), float_number(c.initial),
                                          float_number(c.goal), float_number(c.max_loss));
    EXPECT_TRUE(settings);
    return StakeChain(native_rule(*c.variant), *settings, c.max_corner);
}

class StakeWalkFollowsTheChain : public testing::TestWithParam<WalkCase> {};

TEST_P(StakeWalkFollowsTheChain, EveryStakeAndNumber) {
    const WalkCase& c = GetParam();
    StakeChain made = chain_of(c), chain = chain_of(c);
    const StakeWalk walk(made, *c.variant);
    ASSERT_GT(walk.size(), 0);
    int played = 0;
    for (int stake = 0; stake < walk.size(); ++stake) {
        SCOPED_TRACE(testing::Message() << "stake " << stake);
        // The loop's test, on either side of each threshold.
        // A stake that is never played plays from no balance at all: the
        // largest one, with nothing past it.
        const long long from = chain.plays_from(stake);
        const long long past = from < std::numeric_limits<long long>::max() ? from + 1 : from;
        for (long long balance :
             {from - 1, from, past, chain.target - 1, chain.target, chain.start_balance, 0LL})
            ASSERT_EQ(walk.goes_on(balance, StakeWalk::place(stake)), chain.goes_on(balance, stake))
                << "balance " << balance;
        if (!chain.is_played(stake)) continue;
        ++played;
        const Stake s = chain[stake];
        const std::uint64_t wins = winning_mask(*c.variant, s.level);
        for (unsigned number = 0; number < StakeWalk::kNumbers; ++number) {
            const bool won = (wins >> number) & 1u;
            // From the lowest balance that plays and from the highest, with
            // the cycle's balance so that the round leaves the balance on
            // either side of it and of one base unit short of it.
            const long long after = won ? s.credit - s.cents : -s.cents;
            const long long unit = chain.one_unit_short;
            for (long long balance : {std::max(from, 0LL), chain.target - 1})
                for (long long behind : {-2LL, -1LL, 0LL, 1LL, unit - 1, unit, unit + 1, 1000LL}) {
                    long long b = balance, last = balance + after + behind;
                    int at = stake;
                    chain.play_round(b, last, at, won);
                    long long walked_b = balance, walked_last = balance + after + behind;
                    StakeWalk::Place place = StakeWalk::place(stake);
                    walk.play(walked_b, walked_last, place, number);
                    ASSERT_EQ(walked_b, b) << "number " << number << ", behind " << behind;
                    ASSERT_EQ(walked_last, last) << "number " << number << ", behind " << behind;
                    ASSERT_EQ(StakeWalk::stake_of(place), at)
                        << "number " << number << ", behind " << behind;
                    // The table holds every stake that a round leads to.
                    ASSERT_LT(at, walk.size());
                }
        }
    }
    // The table ends with the first stake that the loop plays at no balance.
    EXPECT_FALSE(chain.is_played(walk.size() - 1));
    EXPECT_EQ(played, walk.size() - 1);
}

constexpr double kNoLimit = INFINITY;

// Both variants; base units at two places and not (odd ones, halves of a
// cent); the table's limit stopping the climb early or late, or not at all;
// a loss limit that stops the first climb, and goals far off.
INSTANTIATE_TEST_SUITE_P(
    Settings, StakeWalkFollowsTheChain,
    testing::Values(WalkCase{&kSimulatorVariant, 1, 100, 50, 50, kNoLimit},
                    WalkCase{&kLiveVariant, 1, 100, 50, 50, 25},
                    WalkCase{&kLiveVariant, 1, 100, 50, 50, kNoLimit},
                    WalkCase{&kSimulatorVariant, 0.333, 100.37, 20, 80.013, kNoLimit},
                    WalkCase{&kLiveVariant, 1.005, 1000, 100, 500, 3},
                    WalkCase{&kLiveVariant, 0.125, 50.37, 40, 60.013, 1.5},
                    WalkCase{&kSimulatorVariant, 0.01, 100, 10, 50, kNoLimit},
                    WalkCase{&kLiveVariant, 0.015, 100, 30, 40, kNoLimit},
                    WalkCase{&kSimulatorVariant, 2.675, 1000, 500, 900, kNoLimit},
                    WalkCase{&kLiveVariant, 2.675, 1000, 500, 900, 60},
                    WalkCase{&kSimulatorVariant, 7, 10, 5, 5, kNoLimit},
                    WalkCase{&kSimulatorVariant, 0.01, 1e6, 1e6, 1e6, kNoLimit},
                    WalkCase{&kLiveVariant, 0.3, 100, 12, 9, 0.4}));

// A first stake of no cents: the loop goes on for ever, and the table stays
// finite, at the first stake, with the balance where it is.
TEST(StakeWalk, AFirstStakeOfNoCentsStaysPut) {
    for (const Variant* variant : kVariants) {
        StakeChain chain = chain_of({variant, 0.001, 100, 50, 50, kNoLimit});
        ASSERT_EQ(chain.loop_start(), Start::NeverEnds);
        const StakeWalk walk(chain, *variant);
        long long balance = chain.start_balance, last = balance;
        StakeWalk::Place at = 0;
        for (unsigned number = 0; number < StakeWalk::kNumbers; ++number) {
            walk.play(balance, last, at, number);
            ASSERT_TRUE(walk.goes_on(balance, at));
        }
        EXPECT_EQ(balance, chain.start_balance);
        EXPECT_LT(walk.size(), 4);
    }
}

}  // namespace
