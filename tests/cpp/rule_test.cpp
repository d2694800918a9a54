// The progression rule natively: the variants' descriptions, settle_spin on
// native money, the session's loop (its tests, the guard against a first
// stake of zero, the outcome word), the native settings, and the session in
// whole cents against the generic rule's arithmetic on plain doubles (what Python
// computes on ints and floats of these sizes, with round(x, 2) as the
// built-in gives it).
#include "../../rule/native_session.hpp"
#include "../../rule/progression.hpp"
#include "../../rule/session_in_cents.hpp"
#include "../../rule/session_loop.hpp"
#include "../../rule/variants.hpp"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace {

using namespace tessaro;

// The generic rule on doubles: Python's arithmetic on floats (and on ints,
// which compute alike below 2**53).
struct DoubleArith {
    using Num = double;
    using Operand = double;
    static double round2(double x) { return tessaro::round2(x); }
    static double add(double a, double b) { return a + b; }
    static double sub(double a, double b) { return a - b; }
    static double mul(double a, double b) { return a * b; }
    static double div(double a, double b) { return a / b; }
    static double iadd(double a, double b) { return a + b; }
    static double isub(double a, double b) { return a - b; }
    static bool ge(double a, double b) { return a >= b; }
    static bool lt(double a, double b) { return a < b; }
    static bool le(double a, double b) { return a <= b; }
    static bool gt(double a, double b) { return a > b; }
    static bool eq(double a, double b) { return a == b; }
    static bool ne(double a, double b) { return a != b; }
    static double zero() { return 0; }
};

Rule<DoubleArith> double_rule(const Variant& v) {
    return map_numbers(v.numbers, [](Number n) { return n.value; });
}

const Variant* const kVariants[] = {&kSimulatorVariant, &kLiveVariant};

// The numbers a corner square n covers.
std::uint64_t covered(int n) {
    std::uint64_t mask = 0;
    for (int offset : {0, 1, 3, 4}) mask |= std::uint64_t{1} << (n + offset);
    return mask;
}

TEST(Variants, WinningNumbersAreThoseOfTheSquaresPlayed) {
    const std::uint64_t dozen_1 = covered(1) | covered(7), dozen_2 = covered(13) | covered(19);
    EXPECT_EQ(winning_mask(kSimulatorVariant, 0), 0u);
    for (const Variant* v : kVariants) {
        EXPECT_EQ(winning_mask(*v, 1), dozen_1);
        EXPECT_EQ(winning_mask(*v, 2), dozen_1 | dozen_2);
        for (int level = 1; level <= 3; ++level) {
            const int squares = static_cast<int>(v->numbers.squares[level - 1].value);
            EXPECT_EQ(winning_numbers(*v, level), 4 * squares) << "level " << level;
            EXPECT_EQ(std::bitset<64>(winning_mask(*v, level)).count(), 4u * squares);
        }
    }
    EXPECT_EQ(winning_mask(kSimulatorVariant, 3), dozen_1 | dozen_2 | covered(25) | covered(31));
    EXPECT_EQ(winning_mask(kLiveVariant, 3), dozen_1 | dozen_2 | covered(25));
}

TEST(Variants, TableLimitOnlyLive) {
    EXPECT_FALSE(kSimulatorVariant.numbers.table_limit);
    ASSERT_TRUE(kLiveVariant.numbers.table_limit);
    // A stake whose sixth is over the limit has its half over it too.
    EXPECT_GT(kLiveVariant.numbers.table_loop_divisor.value,
              kLiveVariant.numbers.table_word_divisor.value);
    EXPECT_FALSE(kLiveVariant.numbers.drop_divisor.integer);  // 7.5, a float
}

// The live placement's parts agree with the squares a win credits; a part
// or a climb changed alone would leave the squares of a level unequal.
TEST(Variants, PlacementPutsEqualSharesOnEverySquare) {
    EXPECT_TRUE(equal_shares(kLiveVariant));
    EXPECT_TRUE(equal_shares(kSimulatorVariant));  // not played live
    Variant other_level_3 = kLiveVariant;
    other_level_3.placement.level_3_added = 16;
    Variant other_climb = kLiveVariant;
    other_climb.numbers.climb_factor = whole_number(16);
    Variant other_level_2 = kLiveVariant;
    other_level_2.placement.level_2 = 4;
    for (const Variant& v : {other_level_3, other_climb, other_level_2})
        EXPECT_FALSE(equal_shares(v));
}

// One cycle at a base unit of 1, spin by spin: the step and the money after it.
struct Spin {
    bool won;
    Step step;
    int level;
    double bet_amount, balance, last_balance;
};

struct CycleCase {
    const Variant* variant;
    double start_balance;
    std::vector<Spin> spins;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << (c.variant == &kLiveVariant ? "live" : "simulator") << " from " << c.start_balance
        << ", " << c.spins.size() << " spins";
}

class SettleSpin : public ::testing::TestWithParam<CycleCase> {};

TEST_P(SettleSpin, MovesTheMoneyAsTheRuleSays) {
    const CycleCase& c = GetParam();
    using N = NativeArith;
    const Rule<N> rule = native_rule(*c.variant);
    Progression<N> s{Money::whole(c.start_balance), Money::whole(c.start_balance), Money::whole(2),
                     1};
    int i = 0;
    for (const Spin& spin : c.spins) {
        s.balance = N::round2(N::sub(s.balance, N::round2(s.bet_amount)));
        EXPECT_EQ(settle_spin(rule, s, Money::whole(1), spin.won), spin.step) << "spin " << i;
        EXPECT_EQ(s.level, spin.level) << "spin " << i;
        EXPECT_EQ(s.bet_amount.v, spin.bet_amount) << "spin " << i;
        EXPECT_EQ(s.balance.v, spin.balance) << "spin " << i;
        EXPECT_EQ(s.last_balance.v, spin.last_balance) << "spin " << i;
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cycles, SettleSpin,
                         ::testing::Values(
                             // Lost at every level: 2, 8, then 18 (18/8) and a drop to 4 (2/9).
                             CycleCase{&kSimulatorVariant,
                                       100,
                                       {{false, Step::Climbed, 2, 8, 98, 100},
                                        {false, Step::Climbed, 3, 18, 90, 100},
                                        {false, Step::Dropped, 1, 4, 72, 100}}},
                             // The live rule: 15 (15/8), then 2 * 15 / 7.5 = 4.
                             CycleCase{&kLiveVariant,
                                       100,
                                       {{false, Step::Climbed, 2, 8, 98, 100},
                                        {false, Step::Climbed, 3, 15, 90, 100},
                                        {false, Step::Dropped, 1, 4, 75, 100}}},
                             // A level 1 win credits 9 * round(2 / 2, 2) = 9 and closes.
                             CycleCase{&kLiveVariant, 100, {{true, Step::Closed, 1, 2, 107, 107}}},
                             // After a drop, a level 1 win of 9 * round(4 / 2, 2) = 18 on 4
                             // staked leaves the cycle open below 100: a climb to 4 * 4.
                             CycleCase{&kLiveVariant,
                                       100,
                                       {{false, Step::Climbed, 2, 8, 98, 100},
                                        {false, Step::Climbed, 3, 15, 90, 100},
                                        {false, Step::Dropped, 1, 4, 75, 100},
                                        {true, Step::Climbed, 2, 16, 89, 100}}},
                             // The simulator's level 3 win: 9 * round(18 / 6, 2) = 27; from 72 + 27
                             // = 99 with the cycle at 100: one base unit short, which closes it.
                             CycleCase{&kSimulatorVariant,
                                       100,
                                       {{false, Step::Climbed, 2, 8, 98, 100},
                                        {false, Step::Climbed, 3, 18, 90, 100},
                                        {true, Step::Closed, 1, 2, 99, 99}}},
                             // A level 3 win far short of the cycle's balance: 52 - 36 + 9 * 6 =
                             // 70, the same stake again.
                             CycleCase{&kSimulatorVariant,
                                       100,
                                       {{false, Step::Climbed, 2, 8, 98, 100},
                                        {false, Step::Climbed, 3, 18, 90, 100},
                                        {false, Step::Dropped, 1, 4, 72, 100},
                                        {false, Step::Climbed, 2, 16, 68, 100},
                                        {false, Step::Climbed, 3, 36, 52, 100},
                                        {true, Step::Repeat, 3, 36, 70, 100}}}));

TEST(NativeSettings, PlaysOnlyFiniteModerateValuesWithAPositiveBaseUnit) {
    const Number one = whole_number(1), hundred = whole_number(100);
    EXPECT_TRUE(native_settings(one, hundred, hundred, hundred));
    EXPECT_FALSE(native_settings(whole_number(0), hundred, hundred, hundred));
    EXPECT_FALSE(native_settings(float_number(-0.5), hundred, hundred, hundred));
    EXPECT_FALSE(native_settings(float_number(NAN), hundred, hundred, hundred));
    EXPECT_FALSE(native_settings(one, float_number(INFINITY), hundred, hundred));
    EXPECT_FALSE(native_settings(one, float_number(34359738367.0), hundred, hundred));
    EXPECT_TRUE(native_settings(one, float_number(34359738000.0), hundred, hundred));
}

TEST(NativeSettings, RoundsTheMoneyAndMakesTheFirstStake) {
    const auto s = native_settings(float_number(0.125), float_number(100.004), whole_number(50),
                                   float_number(20.555));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->base_unit.v, 0.125);  // not at two places: kept as passed
    EXPECT_EQ(s->initial_balance.v, round2(100.004));
    EXPECT_EQ(s->max_loss.v, round2(20.555));
    EXPECT_EQ(s->start.bet_amount.v, round2(2 * 0.125));
    EXPECT_EQ(s->start.balance.v, s->start.last_balance.v);
    EXPECT_EQ(s->start.level, 1);
}

// Sessions along the stake chain against the generic rule on doubles, with
// the same wins and losses: every round leaves the same balance (in cents),
// the same cycle balance, level and stake, and the loop's test agrees.
void expect_chain_follows_the_rule(const Variant& variant, double base_unit, double initial,
                                   double goal, double max_loss, std::mt19937_64& random) {
    using D = DoubleArith;
    const auto settings = native_settings(float_number(base_unit), float_number(initial),
                                          float_number(goal), float_number(max_loss));
    ASSERT_TRUE(settings);
    StakeChain chain(native_rule(variant), *settings, INFINITY);
    const Rule<D> rule = double_rule(variant);
    const double start = D::round2(initial), g = D::round2(goal), m = D::round2(max_loss);
    const int numbers = winning_numbers(variant, 3);
    for (int session = 0; session < 40; ++session) {
        Progression<D> s{start, start, D::round2(2 * base_unit), 1};
        long long balance = chain.start_balance, last_balance = balance;
        int at = 0;
        for (int round = 0; round < 2000; ++round) {
            const bool goes_on = stake_fits(s, start, m) && D::lt(s.balance, D::add(start, g));
            ASSERT_EQ(chain.goes_on(balance, at), goes_on) << "round " << round;
            if (!goes_on) break;
            // Wins at about the rate of the level's numbers.
            const int winners = winning_numbers(variant, s.level);
            const bool won = static_cast<int>(random() % 37) < (s.level == 3 ? numbers : winners);
            s.balance = D::round2(D::isub(s.balance, D::round2(s.bet_amount)));
            settle_spin(rule, s, base_unit, won);
            chain.play_round(balance, last_balance, at, won);
            ASSERT_EQ(static_cast<double>(balance) / 100.0, s.balance) << "round " << round;
            ASSERT_EQ(static_cast<double>(last_balance) / 100.0, D::round2(s.last_balance));
            ASSERT_EQ(chain[at].level, s.level) << "round " << round;
            ASSERT_EQ(chain[at].bet.v, s.bet_amount) << "round " << round;
            ASSERT_EQ(static_cast<double>(chain[at].cents) / 100.0, D::round2(s.bet_amount));
        }
        EXPECT_EQ(balance >= chain.target, D::ge(s.balance, D::add(start, g)));
    }
}

TEST(StakeChain, FollowsTheGenericRule) {
    std::mt19937_64 random(20261223);
    const double base_units[] = {0.01, 0.1, 0.25, 0.3, 1, 2.5, 7, 0.333, 1.005, 12.345};
    for (const Variant* variant : kVariants)
        for (double base_unit : base_units) {
            SCOPED_TRACE(testing::Message() << "base unit " << base_unit << ", level 3 squares "
                                            << variant->numbers.squares[2].value);
            expect_chain_follows_the_rule(*variant, base_unit, 100 * base_unit + 0.37,
                                          40 * base_unit, 60 * base_unit + 0.013, random);
            expect_chain_follows_the_rule(*variant, base_unit, 1000, 500 * base_unit, 900, random);
        }
}

// The loop's tests and the outcome word on the rule's arithmetic: a table of
// sessions stopped (or not) at one round, under both variants, from an
// initial balance of 100 with a goal of 50 and a loss limit of 50 (so the
// goal is reached at 150 and a stake s fits from 50 + s) and a corner limit
// of 25.
struct LoopCase {
    const Variant* variant;
    double balance, bet_amount;
    Stop stop;
    Outcome outcome;  // what the report would say of a session stopped here
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.variant->name << ": balance " << c.balance << ", stake " << c.bet_amount;
}

class LoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopTest, StopsOnTheFirstTestThatFailsAndNamesTheOutcome) {
    using D = DoubleArith;
    const LoopCase& c = GetParam();
    const Rule<D> rule = double_rule(*c.variant);
    const Limits<D> limits{100, 50, 50, 25};
    const Progression<D> s{c.balance, 100, c.bet_amount, 1};
    EXPECT_EQ(first_failing(rule, limits, s), c.stop);
    EXPECT_EQ(goes_on(rule, limits, s), c.stop == Stop::None);
    EXPECT_EQ(outcome_of(rule, limits, s), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LoopTest,
    ::testing::Values(LoopCase{&kLiveVariant, 100, 2, Stop::None, Outcome::Tied},
                      LoopCase{&kSimulatorVariant, 100, 2, Stop::None, Outcome::Tied},
                      // The goal reached, at its threshold and above.
                      LoopCase{&kLiveVariant, 150, 2, Stop::Goal, Outcome::Won},
                      LoopCase{&kSimulatorVariant, 170.5, 2, Stop::Goal, Outcome::Won},
                      // The stake no longer fits: 51 < 50 + 2; at 52 it still does.
                      LoopCase{&kLiveVariant, 51, 2, Stop::LossLimit, Outcome::Lost},
                      LoopCase{&kSimulatorVariant, 52, 2, Stop::None, Outcome::Tied},
                      // The loss limit's test comes before the goal's: a stake too large
                      // for a balance past the goal.
                      LoopCase{&kLiveVariant, 160, 120, Stop::LossLimit, Outcome::Won},
                      // Back at the start with a stake that does not fit: not "Lost" but,
                      // live, "Table Limit" when half the stake is over the corner limit.
                      LoopCase{&kLiveVariant, 100, 60, Stop::LossLimit, Outcome::TableLimit},
                      LoopCase{&kSimulatorVariant, 100, 60, Stop::LossLimit, Outcome::Tied},
                      // The stake fits exactly: 100 >= 50 + 50.
                      LoopCase{&kLiveVariant, 100, 50, Stop::None, Outcome::Tied},
                      // Half the stake over the corner limit names a session that the loop
                      // goes on with, and "Lost" comes before it.
                      LoopCase{&kLiveVariant, 140, 78, Stop::None, Outcome::TableLimit},
                      LoopCase{&kLiveVariant, 149, 99.01, Stop::LossLimit, Outcome::Lost}));

// The table's test on its own: a balance that every stake below fits.
TEST(LoopTest, TheTableLimitStopsOnlyTheVariantThatHasOne) {
    using D = DoubleArith;
    const Limits<D> limits{1000, 500, 900, 25};
    for (double stake : {150.0, 150.03, 150.06, 156.0}) {
        const Progression<D> s{1000, 1000, stake, 1};
        const bool within = tessaro::round2(stake / 6) <= 25;
        EXPECT_EQ(first_failing(double_rule(kLiveVariant), limits, s),
                  within ? Stop::None : Stop::TableLimit)
            << "stake " << stake;
        EXPECT_EQ(first_failing(double_rule(kSimulatorVariant), limits, s), Stop::None);
        // Its half is over the limit too, and names the stop.
        EXPECT_EQ(outcome_of(double_rule(kLiveVariant), limits, s), Outcome::TableLimit);
        EXPECT_EQ(outcome_of(double_rule(kSimulatorVariant), limits, s), Outcome::Tied);
    }
}

// The loop with its guard: how many rounds it plays, and whether it ends.
struct StartCase {
    bool goes_on_at_start, first_stake_is_zero;
    int rounds_it_goes_on_for;  // after the start
    int rounds_played;
    bool ends;
    int guard_asked;  // times the guard was asked
};

class PlayLoop : public ::testing::TestWithParam<StartCase> {};

TEST_P(PlayLoop, PlaysWhileItGoesOnUnlessTheFirstStakeIsZero) {
    const StartCase& c = GetParam();
    int tests = 0, rounds = 0, asked = 0;
    const bool ends = play_loop(
        [&] {
            ++tests;
            return tests == 1 ? c.goes_on_at_start : rounds < c.rounds_it_goes_on_for;
        },
        [&] {
            ++asked;
            return c.first_stake_is_zero;
        },
        [&] { ++rounds; });
    EXPECT_EQ(rounds, c.rounds_played);
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(asked, c.guard_asked);
}

INSTANTIATE_TEST_SUITE_P(Starts, PlayLoop,
                         ::testing::Values(
                             // Stopped before the first round: the guard is not asked.
                             StartCase{false, false, 5, 0, true, 0},
                             StartCase{false, true, 5, 0, true, 0},
                             // A first stake of zero: no round, and no end.
                             StartCase{true, true, 5, 0, false, 1},
                             // Played while the test passes; the guard asked once.
                             StartCase{true, false, 5, 5, true, 1},
                             StartCase{true, false, 0, 1, true, 1}));

TEST(PlayLoop, AFirstStakeOfZeroIsZeroOnEveryArithmetic) {
    EXPECT_TRUE(stake_is_zero<DoubleArith>(0.0));
    EXPECT_TRUE(stake_is_zero<DoubleArith>(-0.0));
    EXPECT_FALSE(stake_is_zero<DoubleArith>(0.01));
    EXPECT_TRUE(stake_is_zero<NativeArith>(NativeArith::round2(Money::plain(0.004))));
    EXPECT_FALSE(stake_is_zero<NativeArith>(NativeArith::round2(Money::plain(0.005))));
}

TEST(Outcome, WordsInTheOrderOfTheirCodes) {
    EXPECT_STREQ(kOutcomeWords[static_cast<int>(Outcome::Won)], "Won");
    EXPECT_STREQ(kOutcomeWords[static_cast<int>(Outcome::Lost)], "Lost");
    EXPECT_STREQ(kOutcomeWords[static_cast<int>(Outcome::TableLimit)], "Table Limit");
    EXPECT_STREQ(kOutcomeWords[static_cast<int>(Outcome::Tied)], "Tied");
}

// Sessions in cents against the generic rule on doubles, with a corner limit
// that a few climbs reach: at every round the first test that fails is the
// same, and a session that stopped gets the same outcome word.
void expect_tests_in_cents_follow_the_rule(const Variant& variant, double base_unit, double initial,
                                           double goal, double max_loss, double max_corner,
                                           std::mt19937_64& random) {
    using D = DoubleArith;
    const auto settings = native_settings(float_number(base_unit), float_number(initial),
                                          float_number(goal), float_number(max_loss));
    ASSERT_TRUE(settings);
    StakeChain chain(native_rule(variant), *settings, max_corner);
    const Rule<D> rule = double_rule(variant);
    const Limits<D> limits{D::round2(initial), D::round2(goal), D::round2(max_loss), max_corner};
    for (int session = 0; session < 40; ++session) {
        Progression<D> s{limits.initial_balance, limits.initial_balance, D::round2(2 * base_unit),
                         1};
        long long balance = chain.start_balance, last_balance = balance;
        int at = 0;
        for (int round = 0; round < 2000; ++round) {
            const Stop stop = first_failing(rule, limits, s);
            ASSERT_EQ(chain.first_failing(balance, at), stop) << "round " << round;
            if (stop != Stop::None) {
                EXPECT_EQ(chain.outcome_of(balance, at), outcome_of(rule, limits, s));
                break;
            }
            const bool won = static_cast<int>(random() % 37) < winning_numbers(variant, s.level);
            s.balance = D::round2(D::isub(s.balance, D::round2(s.bet_amount)));
            settle_spin(rule, s, base_unit, won);
            chain.play_round(balance, last_balance, at, won);
        }
    }
}

TEST(SessionInCents, LoopTestsAndOutcomeFollowTheGenericRule) {
    std::mt19937_64 random(20270103);
    for (const Variant* variant : tessaro::kVariants)  // every variant
        for (double base_unit : {0.01, 0.1, 0.3, 1.0, 2.5, 1.005}) {
            SCOPED_TRACE(testing::Message() << variant->name << ", base unit " << base_unit);
            expect_tests_in_cents_follow_the_rule(*variant, base_unit, 100 * base_unit + 0.37,
                                                  40 * base_unit, 60 * base_unit + 0.013,
                                                  5 * base_unit, random);
            expect_tests_in_cents_follow_the_rule(*variant, base_unit, 1000, 500 * base_unit, 900,
                                                  12 * base_unit, random);
        }
}

TEST(SessionInCents, AFirstStakeOfNoCentsNeverEnds) {
    const auto tiny =
        native_settings(float_number(0.001), whole_number(100), whole_number(50), whole_number(50));
    const auto cent =
        native_settings(float_number(0.005), whole_number(100), whole_number(50), whole_number(50));
    const auto no_room =
        native_settings(float_number(0.001), whole_number(100), whole_number(50), whole_number(-1));
    ASSERT_TRUE(tiny && cent && no_room);
    EXPECT_EQ(StakeChain(native_simulator_rule, *tiny, INFINITY).loop_start(), Start::NeverEnds);
    EXPECT_EQ(StakeChain(native_simulator_rule, *cent, INFINITY).loop_start(), Start::Plays);
    // The loop stops before the guard is asked: no stake fits.
    EXPECT_EQ(StakeChain(native_live_rule, *no_room, INFINITY).loop_start(), Start::Stops);
}

}  // namespace
