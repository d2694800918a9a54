// The two variants of the progression rule, each described once: the live
// session's and the offline simulator's. Everything that tells them apart is
// here: the squares played at each level, the stakes of a climb to level 3
// and of a drop after a level 3 loss, the numbers that win, and the table
// limit. The rule itself (progression.hpp) and both of its arithmetics read
// their numbers from these descriptions.
//
// Plain C++17: no Python header, so that the planner and the C++ unit tests
// use the rule without the interpreter.
#pragma once

#include <cstdint>

namespace tessaro {

// A number of the rule as its Python code writes it: an int, or a float.
// The kind matters on the generic path (an int times a Decimal is a Decimal,
// a float times a Decimal raises TypeError).
struct Number {
    double value;
    bool integer;
};
constexpr Number whole_number(int v) { return {static_cast<double>(v), true}; }
constexpr Number float_number(double v) { return {v, false}; }

// The numbers of the progression, as operands of some arithmetic: Number in
// a description, Money on the native path, Python objects on the generic one.
template <class T>
struct RuleNumbers {
    T squares[3];         // squares played at levels 1, 2, 3: the divisor of a win's credit
    T climb_factor;       // stake from level 2 to 3: climb_factor * stake / climb_divisor
    T drop_divisor;       // stake after a loss at level 3: drop_factor * stake / drop_divisor
    T first_stake_units;  // a cycle's first stake: first_stake_units * base_unit
    T level_2_factor;     // stake from level 1 to 2: level_2_factor * stake
    T climb_divisor;
    T drop_factor;
    T payout;  // a winning square returns payout times its stake
    // The table's limit for one corner bet (`max_corner`), where the variant
    // has one. The loop plays a round only while
    // round(bet_amount / table_loop_divisor, 2) is within the limit; the
    // outcome word reports "Table Limit" when
    // round(bet_amount / table_word_divisor, 2) is over it. The two divisors
    // differ on purpose: every stake whose sixth is over the limit has its
    // half over it too, so a session that the loop stopped at the table is
    // reported as "Table Limit" (unless it was won or lost first). Without a
    // table limit the two divisors are never read.
    T table_loop_divisor;
    T table_word_divisor;
    bool table_limit;
};

// The same numbers through `f`, field by field.
template <class T, class F>
constexpr auto map_numbers(const RuleNumbers<T>& n, F f) -> RuleNumbers<decltype(f(n.payout))> {
    return {{f(n.squares[0]), f(n.squares[1]), f(n.squares[2])},
            f(n.climb_factor),
            f(n.drop_divisor),
            f(n.first_stake_units),
            f(n.level_2_factor),
            f(n.climb_divisor),
            f(n.drop_factor),
            f(n.payout),
            f(n.table_loop_divisor),
            f(n.table_word_divisor),
            n.table_limit};
}

// The numbers that a level adds to those of the levels below it, in the
// order in which they are tested. A corner square n covers n, n + 1, n + 3
// and n + 4.
struct LevelNumbers {
    int count;
    int numbers[8];
};

// How the live session splits a level's stake over its squares, each share
// a part of the stake (strategy/bet_placement.cpp): at level 1 a half on each
// of the two squares; at level 2 the level 1 bets repeated, an eighth on each
// of the two new squares, then everything doubled; at level 3 the level 2
// bets repeated, a fifteenth added on each of those four squares and a fifth
// on the new one. All zero for a variant that is not played live.
struct Placement {
    int level_1, level_2, level_3_added, level_3_square;
};

struct Variant {
    const char* name;  // as the planner's `rule` names it
    RuleNumbers<Number> numbers;
    LevelNumbers added[3];  // the numbers that win at level L: added[0] to added[L - 1]
    Placement placement;
};

// What both variants share: a cycle starts at 2 base units, a level 1 loss
// quadruples the stake, a win pays 9 times a square's stake.
constexpr int kFirstStakeUnits = 2;
constexpr int kLevel2Factor = 4;
constexpr int kClimbDivisor = 8;
constexpr int kDropFactor = 2;
constexpr int kPayout = 9;

// The live table's limit is tested on a sixth of the stake by the loop and
// on its half by the outcome word.
constexpr int kTableLoopDivisor = 6;
constexpr int kTableWordDivisor = 2;

constexpr RuleNumbers<Number> progression(int level_3_squares, int climb_factor,
                                          Number drop_divisor, bool table_limit) {
    return {{whole_number(2), whole_number(4), whole_number(level_3_squares)},
            whole_number(climb_factor),
            drop_divisor,
            whole_number(kFirstStakeUnits),
            whole_number(kLevel2Factor),
            whole_number(kClimbDivisor),
            whole_number(kDropFactor),
            whole_number(kPayout),
            whole_number(table_limit ? kTableLoopDivisor : 0),
            whole_number(table_limit ? kTableWordDivisor : 0),
            table_limit};
}

// The simulator: six squares at level 3 (1 and 7, then 13 and 19, then 25
// and 31, always the same), stakes 18/8 and 2/9, no table limit. Its level 3
// numbers are tested in the order the simulator has always used (29 before
// 28).
// clang-format off: a variant's table, as it reads best
constexpr Variant kSimulatorVariant{
    "simulator",
    progression(6, 18, whole_number(9), false),
    {{8, {1, 2, 4, 5, 7, 8, 10, 11}},
     {8, {13, 14, 16, 17, 19, 20, 22, 23}},
     {8, {25, 26, 29, 28, 31, 32, 34, 35}}},
    {0, 0, 0, 0}};

// The live session: five squares at level 3, stakes 15/8 and 2/7.5 (a
// float), and the table's corner limit. A cycle draws its squares (one of
// two per dozen, and one of the two level 3 candidates); which ones it draws
// changes which numbers win, not how many, so the numbers here are those of
// one such draw (1 and 7, 13 and 19, 25), for the planner.
constexpr Variant kLiveVariant{
    "live",
    progression(5, 15, float_number(7.5), true),
    {{8, {1, 2, 4, 5, 7, 8, 10, 11}},
     {8, {13, 14, 16, 17, 19, 20, 22, 23}},
     {4, {25, 26, 28, 29}}},
    {2, 8, 15, 5}};
// clang-format on

// Every variant, in the order in which the planner lists its rules.
constexpr const Variant* kVariants[] = {&kLiveVariant, &kSimulatorVariant};

// How many of the 37 numbers win at `level` (1 to 3).
constexpr int winning_numbers(const Variant& v, int level) {
    int count = 0;
    for (int i = 0; i < level && i < 3; ++i) count += v.added[i].count;
    return count;
}

// Bit n is set when the number n wins at `level` (0 to 3; none at 0).
constexpr std::uint64_t winning_mask(const Variant& v, int level) {
    std::uint64_t mask = 0;
    for (int i = 0; i < level && i < 3; ++i)
        for (int j = 0; j < v.added[i].count; ++j)
            mask |= std::uint64_t{1} << v.added[i].numbers[j];
    return mask;
}

// Each square played covers four numbers.
static_assert(winning_numbers(kSimulatorVariant, 3) ==
              4 * kSimulatorVariant.numbers.squares[2].value);
static_assert(winning_numbers(kLiveVariant, 3) == 4 * kLiveVariant.numbers.squares[2].value);
static_assert(winning_mask(kSimulatorVariant, 3) == 0xDB6DB6DB6ull);

// A placement puts equal shares on the squares of each level, the shares
// that a win credits (the stake over squares[L - 1]): a half at level 1, an
// eighth doubled at level 2, and at level 3 a fifth on every square: on the
// four old ones, their level 2 share (two level_2-ths of a stake that is
// climb_divisor / climb_factor of the new one) and a level_3_added-th.
// Worked in whole numbers: 1/squares[2] = 2 d / (f l2) + 1 / l3a.
constexpr bool equal_shares(const Variant& v) {
    const Placement& p = v.placement;
    if (p.level_1 == 0) return true;  // not played live
    const auto whole = [](Number n) { return static_cast<long>(n.value); };
    const long d = whole(v.numbers.climb_divisor), f = whole(v.numbers.climb_factor);
    const long squares[3] = {whole(v.numbers.squares[0]), whole(v.numbers.squares[1]),
                             whole(v.numbers.squares[2])};
    return p.level_1 == squares[0] && p.level_2 == 2 * squares[1] &&
           p.level_3_square == squares[2] &&
           (2 * d * p.level_3_added + f * p.level_2) * squares[2] ==
               f * p.level_2 * p.level_3_added;
}
static_assert(equal_shares(kLiveVariant), "the live placement puts equal shares on every square");

}  // namespace tessaro
