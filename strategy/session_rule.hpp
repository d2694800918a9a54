// The progression rule: how one spin's outcome moves the balance, the level
// and the stake. Written once, over the arithmetic it runs on and over the
// constants in which the live session and the simulator differ.
#pragma once

#include "arith.hpp"

namespace tessaro {

// The constants of one variant of the rule, as operands of its arithmetic.
template <class Arith>
struct Rule {
    using Operand = typename Arith::Operand;
    Operand squares[3];     // squares played at levels 1, 2, 3: the divisor of a win's credit
    Operand climb_factor;   // stake from level 2 to 3 is climb_factor * stake / 8
    Operand drop_divisor;   // stake after a loss at level 3 is 2 * stake / drop_divisor
    Operand two, four, eight, nine;
};

// The live session: five squares at level 3, stakes 15/8 and 2/7.5.
inline Rule<PyArith> live_rule() {
    const Constants& k = K();
    return {{k.int_2, k.int_4, k.int_5}, k.int_15, k.float_7_5, k.int_2, k.int_4, k.int_8, k.int_9};
}

// The simulator: six squares at level 3, stakes 18/8 and 2/9.
inline Rule<PyArith> simulator_rule() {
    const Constants& k = K();
    return {{k.int_2, k.int_4, k.int_6}, k.int_18, k.int_9, k.int_2, k.int_4, k.int_8, k.int_9};
}

// The money state that the rule moves.
template <class Arith>
struct Progression {
    typename Arith::Num balance, last_balance, bet_amount;
    int level = 1;
};

// balance >= initial_balance - max_loss + round(bet_amount, 2): the next
// stake still fits within the loss limit.
template <class Arith>
bool stake_fits(const Progression<Arith>& s, typename Arith::Operand initial_balance,
                typename Arith::Operand max_loss) {
    using A = Arith;
    auto floor = A::sub(initial_balance, max_loss);
    auto stake = A::round2(s.bet_amount);
    return A::ge(s.balance, A::add(floor, stake));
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
        s.balance = A::iadd(s.balance, A::mul(r.nine, A::round2(A::div(s.bet_amount, r.squares[level - 1]))));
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
            s.bet_amount = A::round2(A::mul(r.two, base_unit));
            return Step::Closed;
        }
        if (level == 3) return Step::Repeat;
    }
    switch (level) {
        case 1:
            s.level = 2;
            s.bet_amount = A::round2(A::mul(r.four, s.bet_amount));
            return Step::Climbed;
        case 2:
            s.level = 3;
            s.bet_amount = A::round2(A::div(A::mul(r.climb_factor, s.bet_amount), r.eight));
            return Step::Climbed;
        default:
            s.level = 1;
            s.bet_amount = A::round2(A::div(A::mul(r.two, s.bet_amount), r.drop_divisor));
            return Step::Dropped;
    }
}

}  // namespace tessaro
