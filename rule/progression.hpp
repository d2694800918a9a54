// The progression rule: how one spin's outcome moves the balance, the level
// and the stake. Written once, over the arithmetic it runs on (an `Arith`
// policy: Python objects in strategy/arith.hpp, whole-cent money in
// money.hpp) and over the numbers of its variant (variants.hpp).
#pragma once

#include "variants.hpp"

namespace tessaro {

// The numbers of one variant of the rule, as operands of its arithmetic.
template <class Arith>
using Rule = RuleNumbers<typename Arith::Operand>;

// The money state that the rule moves.
template <class Arith>
struct Progression {
    typename Arith::Num balance, last_balance, bet_amount;
    int level = 1;
};

// round(first_stake_units * base_unit, 2): the stake that starts a cycle.
template <class Arith>
typename Arith::Num first_stake(const Rule<Arith>& r, typename Arith::Operand base_unit) {
    return Arith::round2(Arith::mul(r.first_stake_units, base_unit));
}

// What a spin did to the cycle.
enum class Step {
    Closed,     // a win brought the balance back: level 1, stake of 2 base units
    Climbed,    // one level up with a larger stake
    Repeat,     // a level 3 win that leaves the cycle open: nothing changes
    Dropped,    // a loss at level 3: back to level 1 with a larger stake
    Unchanged,  // a level outside 1 to 3 (the rule never makes one)
};

// Operands are computed one statement at a time: C++ leaves the order of a
// call's arguments open, and Python's order of operations is observable.
//
// Applies the spin's outcome at the current level. The stake of this round
// has already been taken off the balance.
template <class Arith>
Step settle_spin(const Rule<Arith>& r, Progression<Arith>& s, typename Arith::Operand base_unit,
                 bool won) {
    using A = Arith;
    const int level = s.level;
    if (level < 1 || level > 3) return Step::Unchanged;
    if (won) {
        s.balance = A::iadd(
            s.balance, A::mul(r.payout, A::round2(A::div(s.bet_amount, r.squares[level - 1]))));
        s.balance = A::round2(s.balance);
        bool closes = A::ge(s.balance, A::round2(s.last_balance));
        // One base unit short after a level 3 win also closes the cycle.
        if (!closes && level == 3) {
            auto shortfall = A::round2(A::sub(s.last_balance, s.balance));
            closes = A::eq(shortfall, A::round2(base_unit));
        }
        if (closes) {
            s.last_balance = A::round2(s.balance);
            s.level = 1;
            s.bet_amount = first_stake<A>(r, base_unit);
            return Step::Closed;
        }
        if (level == 3) return Step::Repeat;
    }
    switch (level) {
        case 1:
            s.level = 2;
            s.bet_amount = A::round2(A::mul(r.level_2_factor, s.bet_amount));
            return Step::Climbed;
        case 2:
            s.level = 3;
            s.bet_amount = A::round2(A::div(A::mul(r.climb_factor, s.bet_amount), r.climb_divisor));
            return Step::Climbed;
        default:
            s.level = 1;
            s.bet_amount = A::round2(A::div(A::mul(r.drop_factor, s.bet_amount), r.drop_divisor));
            return Step::Dropped;
    }
}

}  // namespace tessaro
