// The planner's SessionModel against the rule itself: a walk over the model's
// states with the same wins and losses as a session played with settle_spin
// on native money keeps the same balance, cycle balance, level and stake,
// stops where the session's loop stops (the loss limit, the goal and, live,
// the table's corner limit), and names the same end.
#include "../../planner/core/session_model.hpp"
#include "../../rule/native_session.hpp"
#include "../../rule/progression.hpp"
#include "../../rule/variants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

using namespace tessaro;
using planner::End;
using planner::SessionModel;
using N = NativeArith;

// The session's loop test, in its order, on the money the session holds.
bool loop_goes_on(const Variant& kind, const NativeSettings& settings, const Progression<N>& s,
                  double max_corner) {
    // Written out on the rule's own money instead of asking the model, so that the two can
    // disagree.
    if (!stake_fits(s, settings.initial_balance, settings.max_loss)) return false;
    if (N::ge(s.balance, N::add(settings.initial_balance, settings.goal))) return false;
    if (!kind.numbers.table_limit) return true;
    // The quotient is rounded to cents before it is compared: live, a stake of 8 gives 8 / 6 =
    // 1.33.
    return N::round2(N::div(s.bet_amount, money_of(kind.numbers.table_loop_divisor))).v <=
           max_corner;
}

// How the session's loop ended, when it stopped.
End end_of(const NativeSettings& settings, const Progression<N>& s) {
    // The goal comes first here, unlike in the loop. From 100 with a goal and a loss limit of 50,
    // a balance of 160 with a stake of 120 stops on the loss limit's test (160 < 50 + 120), yet
    // the session has reached its goal.
    if (N::ge(s.balance, N::add(settings.initial_balance, settings.goal))) return End::Goal;
    if (!stake_fits(s, settings.initial_balance, settings.max_loss)) return End::LossLimit;
    // Holds only for a session that has stopped: with the other two ends ruled out, the table's
    // limit is what remains.
    return End::TableLimit;
}

// Plays the rule and the model in lockstep: each round both get the same win or loss, and their
// states are compared before the next one. The sessions share one model and draw on from one
// random stream, so they differ from each other.
void expect_model_follows_the_rule(const Variant& kind, double base_unit, double initial,
                                   double goal, double max_loss, double max_corner,
                                   std::mt19937_64& random) {
    const auto settings = native_settings(float_number(base_unit), float_number(initial),
                                          float_number(goal), float_number(max_loss));
    ASSERT_TRUE(settings);
    SessionModel model(kind, *settings, max_corner);
    const Rule<N> rule = native_rule(kind);
    for (int session = 0; session < 30; ++session) {
        Progression<N> s = settings->start;
        planner::State state = model.start();
        for (int round = 0; round < 3000; ++round) {
            const bool goes_on = loop_goes_on(kind, *settings, s, max_corner);
            ASSERT_EQ(model.goes_on(state), goes_on) << "round " << round;
            if (!goes_on) break;
            // Checked only while the session goes on, so lowest() has to bound the balances a
            // round can start from, not the one a session ends with.
            ASSERT_GE(state.balance, model.lowest()) << "round " << round;
            // The level must be read before the spin is settled, since settling moves it. Only the
            // chance matters here, 8 in 37 at level 1, not which numbers win.
            const bool won = static_cast<int>(random() % 37) < model.winning_numbers(s.level);
            // settle_spin expects the stake to be off the balance already, while after() takes the
            // stake and credits the win in one call. A live win on the first spin from 100 goes to
            // 98 here, then to 107.
            s.balance = N::round2(N::isub(s.balance, N::round2(s.bet_amount)));
            settle_spin(rule, s, settings->base_unit, won);
            state = model.after(state, won);
            ASSERT_EQ(static_cast<double>(state.balance) / 100.0, s.balance.v) << "round " << round;
            ASSERT_EQ(static_cast<double>(state.last_balance) / 100.0, N::round2(s.last_balance).v);
            // The state holds its stake as an index, so only the level is compared here; a wrong
            // stake would show in the next round's balance.
            ASSERT_EQ(model.level(state.stake), s.level) << "round " << round;
        }
        // The round cap can leave a session still going, and that one has no end to compare.
        if (!loop_goes_on(kind, *settings, s, max_corner)) {
            EXPECT_EQ(model.end_of(state), end_of(*settings, s));
        }
    }
}

TEST(SessionModel, FollowsTheRuleToTheEndOfEachSession) {
    std::mt19937_64 random(20261224);
    const double none = std::numeric_limits<double>::infinity();
    // std::cref keeps the variants from being copied into the list, so the comparison of addresses
    // below can tell them apart.
    for (const Variant& kind : {std::cref(kSimulatorVariant), std::cref(kLiveVariant)})
        for (double base_unit : {0.01, 0.1, 0.3, 1.0, 2.5, 1.005}) {
            SCOPED_TRACE(testing::Message() << (&kind == &kLiveVariant ? "live" : "simulator")
                                            << ", base unit " << base_unit);
            // Without a corner limit, only the goal and the loss limit can end these sessions.
            expect_model_follows_the_rule(kind, base_unit, 100 * base_unit + 0.37, 40 * base_unit,
                                          60 * base_unit + 0.013, none, random);
            // A corner limit that a few climbs reach.
            expect_model_follows_the_rule(kind, base_unit, 1000, 500 * base_unit, 900,
                                          12 * base_unit, random);
        }
}

TEST(SessionModel, TableLimitEndsOnlyTheLiveSession) {
    // Neither other end can interfere: the goal lies at 1500 and a stake s fits from 100 + s,
    // while losing 2 and 8 only brings the balance to 990.
    const auto settings =
        native_settings(whole_number(1), whole_number(1000), whole_number(500), whole_number(900));
    ASSERT_TRUE(settings);
    for (const Variant& kind : {std::cref(kSimulatorVariant), std::cref(kLiveVariant)}) {
        SessionModel model(kind, *settings, 1.0);
        planner::State s = model.start();
        // Lost at levels 1 and 2: a stake of 15 or 18, whose sixth is over 1.
        for (int i = 0; i < 2 && model.goes_on(s); ++i) s = model.after(s, false);
        // Live, the first loss is enough: the stake becomes 8, and 1.33 is over 1, so the loop
        // leaves early. The simulator loses twice and still goes on with a stake of 18.
        EXPECT_EQ(model.goes_on(s), &kind == &kSimulatorVariant);
        if (&kind == &kLiveVariant) {
            EXPECT_EQ(model.end_of(s), End::TableLimit);
        }
    }
}

TEST(SessionModel, WinningNumbersPerLevel) {
    const auto settings =
        native_settings(whole_number(1), whole_number(100), whole_number(50), whole_number(50));
    ASSERT_TRUE(settings);
    const double none = std::numeric_limits<double>::infinity();
    const SessionModel simulator(kSimulatorVariant, *settings, none);
    const SessionModel live(kLiveVariant, *settings, none);
    for (int level = 1; level <= 2; ++level) {
        EXPECT_EQ(simulator.winning_numbers(level), 8 * level);
        EXPECT_EQ(live.winning_numbers(level), 8 * level);
    }
    // Level 3 is where the variants differ: six squares of four numbers against five.
    EXPECT_EQ(simulator.winning_numbers(3), 24);
    EXPECT_EQ(live.winning_numbers(3), 20);
}

TEST(SessionModel, AFirstStakeOfNoCentsNeverEnds) {
    const double none = std::numeric_limits<double>::infinity();
    const auto tiny =
        native_settings(float_number(0.001), whole_number(100), whole_number(50), whole_number(50));
    const auto cent =
        native_settings(float_number(0.005), whole_number(100), whole_number(50), whole_number(50));
    ASSERT_TRUE(tiny && cent);
    // The first stake is twice the base unit, rounded to cents: 0.002 becomes 0, which would never
    // move the balance, while 0.01 stays a cent.
    EXPECT_TRUE(SessionModel(kSimulatorVariant, *tiny, none).never_ends());
    EXPECT_FALSE(SessionModel(kSimulatorVariant, *cent, none).never_ends());
}

}  // namespace
