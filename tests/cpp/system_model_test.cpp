// The classic systems' progressions (rule/systems.hpp) against the stakes
// their rules write out, and the planner's SystemModel that keeps a bounded
// number of the systems' states (Monte Carlo's) against the one that keeps
// every state (the exact method's): the same balance, stake and end at
// every round of long random sessions, however often it forgot.
#include "../../planner/core/system_model.hpp"
#include "../../rule/native_session.hpp"
#include "../../rule/systems.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using planner::End;
using planner::State;
using planner::SystemModel;
using tessaro::System;
using tessaro::Units;

const System& system_named(const char* key) {
    for (const System& s : tessaro::kSystems)
        if (std::strcmp(s.key, key) == 0) return s;
    throw std::invalid_argument(key);
}

// The stakes of a system's rounds, in base units, along `outcomes`
// ('w' won, 'l' lost).
std::vector<std::int64_t> stakes_along(const char* key, const char* outcomes) {
    const System& s = system_named(key);
    Units state = s.progression.start;
    std::vector<std::int64_t> stakes;
    for (const char* c = outcomes; *c; ++c) {
        const std::int64_t stake = s.progression.stake(state, s.bet->payout);
        stakes.push_back(stake);
        s.progression.settle(state, stake, *c == 'w');
    }
    stakes.push_back(s.progression.stake(state, s.bet->payout));
    return stakes;
}

struct Written {
    const char* key;
    const char* outcomes;
    std::vector<std::int64_t> stakes;  // one more than the outcomes: the next stake
};

class WrittenStakes : public ::testing::TestWithParam<Written> {};

TEST_P(WrittenStakes, AreTheRulesOwn) {
    EXPECT_EQ(stakes_along(GetParam().key, GetParam().outcomes), GetParam().stakes);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, WrittenStakes,
    ::testing::Values(Written{"flat", "lwl", {1, 1, 1, 1}},
                      Written{"martingale", "lllwl", {1, 2, 4, 8, 1, 2}},
                      // Each stake's win pays twice it: at least the run's losses and one.
                      Written{"martingale-dozens", "lllllw", {1, 1, 2, 3, 4, 6, 1}},
                      Written{"paroli", "wwwwlw", {1, 2, 4, 1, 2, 1, 2}},
                      Written{"dalembert", "lllwwww", {1, 2, 3, 4, 3, 2, 1, 1}},
                      Written{"fibonacci", "llllwwl", {1, 1, 2, 3, 5, 2, 1, 1}},
                      // 1-2-3-4: 5, lost (1-2-3-4-5): 6, won (2-3-4): 6, won (3): 3,
                      // won: a new line, 5.
                      Written{"labouchere", "lwww", {5, 6, 6, 3, 5}},
                      // Three behind, a win (two behind) puts the stake up to 2; a win at
                      // 2 leaves the cycle even, where more than 1 would pass +1; a win
                      // at 1 closes the cycle, and the next starts at 1.
                      Written{"oscar", "lllwwww", {1, 1, 1, 1, 2, 1, 1, 1}}));

// Settings whose sessions meet far more lines of Labouchere than a bounded
// model keeps.
tessaro::NativeSettings settings(double unit) {
    using tessaro::whole_number;
    return *tessaro::native_settings(tessaro::float_number(unit), whole_number(5000),
                                     whole_number(60), whole_number(600));
}

class BoundedMemory : public ::testing::TestWithParam<const char*> {};

TEST_P(BoundedMemory, WalksAsTheModelThatKeepsEveryState) {
    const System& system = system_named(GetParam());
    const double table = 150;
    SystemModel every(system, settings(1), table, SystemModel::Memory::Every);
    SystemModel bounded(system, settings(1), table, SystemModel::Memory::Bounded);
    std::mt19937_64 draws(20270103);
    std::int64_t rounds = 0;
    // Labouchere's sessions go on until they have met three times as many
    // lines as the bounded model keeps.
    const bool lines = std::strcmp(GetParam(), "labouchere") == 0;
    for (int session = 0; lines ? every.positions() < 3 * SystemModel::kMostKept && session < 400000
                                : session < 4000;
         ++session) {
        State a = every.start(), b = bounded.start();
        while (every.goes_on(a)) {
            ASSERT_TRUE(bounded.goes_on(b));
            ASSERT_EQ(every.stake_cents(a), bounded.stake_cents(b));
            const bool won = draws() % 37 < 18;
            a = every.after(a, won);
            b = bounded.after(b, won);
            ASSERT_EQ(a.balance, b.balance);
            ++rounds;
        }
        ASSERT_FALSE(bounded.goes_on(b));
        ASSERT_EQ(every.end_of(a), bounded.end_of(b));
        ASSERT_LE(bounded.positions(), SystemModel::kMostKept);
    }
    EXPECT_GT(rounds, 100000);
    if (lines) {
        EXPECT_GE(every.positions(), 3 * SystemModel::kMostKept);
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, BoundedMemory,
                         ::testing::Values("flat", "martingale", "martingale-dozens", "paroli",
                                           "dalembert", "fibonacci", "labouchere", "oscar"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The loop's tests on the money as the session rounds it: a stake that no
// longer fits the loss limit, or is over the table's limit for one bet,
// ends the session; the goal reached ends it first.
TEST(SystemModelEnds, AreTessarosLoopTests) {
    using tessaro::whole_number;
    const auto s = *tessaro::native_settings(whole_number(1), whole_number(100), whole_number(1),
                                             whole_number(7));
    SystemModel martingale(system_named("martingale"), s, std::numeric_limits<double>::infinity());
    State st = martingale.start();
    for (int i = 0; i < 3; ++i) st = martingale.after(st, false);  // 1 + 2 + 4 lost
    EXPECT_EQ(st.balance, 9300);
    EXPECT_FALSE(martingale.goes_on(st));  // 8 does not fit within the 7 left
    EXPECT_EQ(martingale.end_of(st), End::LossLimit);
    SystemModel limited(system_named("martingale"), s, 3.99);
    State at = limited.after(limited.after(limited.start(), false), false);  // next: 4
    EXPECT_EQ(limited.end_of(at), End::TableLimit);
    EXPECT_EQ(limited.end_of(limited.after(limited.start(), true)), End::Goal);
}

}  // namespace
