// The replay's core without the interpreter: its sessions cover the spins
// one after another, each as the session model plays it on the same spins;
// a spin off the wheel stops it at its index; it looks up from its work at
// fixed spins.
#include "../../planner/core/replay.hpp"
#include "../../rule/native_session.hpp"
#include "../../rule/variants.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace tessaro;
using planner::Replay;
using planner::SessionModel;

// The goal is reached at 130 and a stake s fits from 60 + s, so sessions stay short and many
// follow one another in one run.
SessionModel model_of(const Variant& kind, double max_corner) {
    const auto settings =
        native_settings(whole_number(1), whole_number(100), whole_number(30), whole_number(40));
    EXPECT_TRUE(settings);
    return SessionModel(kind, *settings, max_corner);
}

// The standard fixes the output of mt19937, so a seed gives the same spins on every platform; a
// library distribution would not promise that.
std::vector<unsigned char> random_spins(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> spins(count);
    for (auto& s : spins) s = static_cast<unsigned char>(random() % 37);
    return spins;
}

TEST(Replay, SessionsFollowOneAnotherAsTheModelPlaysThem) {
    for (const Variant& kind : {std::cref(kSimulatorVariant), std::cref(kLiveVariant)}) {
        // Matters only live, where losses alone climb 2, 8, 15, 4, 16, 30: 30 / 6 = 5 is over this
        // corner limit and stops the session.
        SessionModel model = model_of(kind, 3.0);
        const std::vector<unsigned char> spins = random_spins(200000, 7);
        const Replay r = planner::replay(model, spins.data(), spins.size(), [] {});
        ASSERT_GT(r.outcome.size(), 1000u);
        // Indexed by level, so entry 0 only fills the place before level 1. Bit n stands for
        // number n: at level 1 a spin of 8 wins and a spin of 3 loses.
        const std::uint64_t wins[4] = {
            winning_mask(model.variant(), 0), winning_mask(model.variant(), 1),
            winning_mask(model.variant(), 2), winning_mask(model.variant(), 3)};
        std::int64_t at = 0;
        for (std::size_t k = 0; k < r.outcome.size(); ++k) {
            ASSERT_EQ(r.first_spin[k], at);
            ASSERT_GT(r.spins[k], 0);
            planner::State s = model.start();
            for (std::int64_t i = 0; i < r.spins[k]; ++i) {
                // Together with the check after the last spin this fixes the session's length: it
                // neither runs past its end nor stops early.
                ASSERT_TRUE(model.goes_on(s)) << "session " << k << ", spin " << i;
                const unsigned spin = spins[static_cast<std::size_t>(at + i)];
                s = model.after(s, (wins[model.level(s.stake)] >> spin) & 1u);
            }
            at += r.spins[k];
            ASSERT_EQ(r.final_cents[k], s.balance);
            const bool last = k + 1 == r.outcome.size();
            // The spins may run out only in the last session. If that one ends exactly on the last
            // spin, it has a real outcome too.
            if (last && model.goes_on(s)) {
                EXPECT_EQ(r.outcome[k], planner::kUnfinished);
            } else {
                ASSERT_FALSE(model.goes_on(s)) << "session " << k;
                EXPECT_EQ(r.outcome[k], static_cast<unsigned char>(model.outcome_of(s)));
            }
        }
        EXPECT_EQ(at, static_cast<std::int64_t>(spins.size()));
    }
}

TEST(Replay, ASpinOffTheWheelIsNamedByItsIndex) {
    SessionModel model = model_of(kSimulatorVariant, std::numeric_limits<double>::infinity());
    std::vector<unsigned char> spins = random_spins(1000, 3);
    spins[617] = 37;
    try {
        planner::replay(model, spins.data(), spins.size(), [] {});
        FAIL() << "no BadSpin";
    } catch (const planner::BadSpin& bad) {
        EXPECT_EQ(bad.index, 617u);
        EXPECT_EQ(bad.value, 37u);
    }
}

TEST(Replay, LooksUpFromItsWorkEveryFewMillionSpins) {
    SessionModel model = model_of(kSimulatorVariant, std::numeric_limits<double>::infinity());
    // 18 Mi is no multiple of 4 Mi, so the count also shows that the last 2 Mi bring no call.
    const std::vector<unsigned char> spins = random_spins(std::size_t{9} << 21, 5);
    int calls = 0;
    planner::replay(model, spins.data(), spins.size(), [&] { ++calls; });
    EXPECT_EQ(calls, 4);  // at 4, 8, 12 and 16 Mi spins of 18 Mi
    // Its exception ends the replay.
    struct Stop {};
    EXPECT_THROW(planner::replay(model, spins.data(), spins.size(), [] { throw Stop{}; }), Stop);
}

}  // namespace
