// The money settings of a session on the native path, and the two variants
// of the rule on native numbers.
//
// The native path plays a session whose values are exact ints or floats, with
// a positive base unit, and whose magnitudes add up to less than 2**35. Every
// value it then computes stays below 2**40: with stakes positive, a stake that
// is played fits within goal + max_loss (the loop's test), the balance stays
// within the loss limit and the goal by that and nine stakes, and the next
// stake is at most 18 stakes; all within 32 times the sum. Below 2**53 an int
// and the double of its value compute alike, and below 2**40 Money's rounding
// applies.
#pragma once

#include "../capi/ref.hpp"
#include "native_money.hpp"
#include "session_rule.hpp"

#include <cmath>
#include <optional>

namespace tessaro {

// The rule's constants as native numbers, known when compiling, so that the
// divisions by powers of two become exact multiplications.
namespace native_constants {
constexpr Money whole(double v) { return Money::whole(v); }
}  // namespace native_constants

// The simulator: six squares at level 3, stakes 18/8 and 2/9.
constexpr Rule<NativeArith> native_simulator_rule{
    {native_constants::whole(2), native_constants::whole(4), native_constants::whole(6)},
    native_constants::whole(18), native_constants::whole(9), native_constants::whole(2),
    native_constants::whole(4), native_constants::whole(8), native_constants::whole(9)};

// The live session: five squares at level 3, stakes 15/8 and 2/7.5 (a float).
constexpr Rule<NativeArith> native_live_rule{
    {native_constants::whole(2), native_constants::whole(4), native_constants::whole(5)},
    native_constants::whole(15), Money::plain(7.5), native_constants::whole(2),
    native_constants::whole(4), native_constants::whole(8), native_constants::whole(9)};

// An exact int or float, as a finite double.
inline bool exact_number(PyObject* value, double& out, bool& integer) {
    integer = PyLong_CheckExact(value);
    if (PyFloat_CheckExact(value)) {
        out = PyFloat_AS_DOUBLE(value);
    } else if (integer) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow || (v == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return false;
        }
        out = static_cast<double>(v);
    } else {
        return false;
    }
    return std::isfinite(out);
}

// The settings as the session holds them after its set-up: the money values
// rounded to two places, the first stake made.
struct NativeSettings {
    Money base_unit, initial_balance, goal, max_loss;
    Progression<NativeArith> start;
};

// The settings on the native path, when it can play them.
inline std::optional<NativeSettings> native_settings(capi::Borrowed base_unit,
                                                     capi::Borrowed initial_balance,
                                                     capi::Borrowed goal,
                                                     capi::Borrowed max_loss) {
    using N = NativeArith;
    constexpr double magnitude_limit = 34359738368.0;  // 2**35
    double b, i, g, m;
    bool bi, ii, gi, mi;
    if (!exact_number(base_unit.get(), b, bi) || !exact_number(initial_balance.get(), i, ii) ||
        !exact_number(goal.get(), g, gi) || !exact_number(max_loss.get(), m, mi))
        return std::nullopt;
    if (!(b > 0) || !(std::fabs(b) + std::fabs(i) + std::fabs(g) + std::fabs(m) < magnitude_limit))
        return std::nullopt;
    auto money = [](double v, bool integer) { return integer ? Money::whole(v) : Money::plain(v); };
    // A base unit already at two places (0.1, 2.5, ...) is its own rounding,
    // and its cents serve the stakes made from it.
    Money base = money(b, bi);
    if (N::round2(base).v == b) base = N::round2(base);
    const Money initial = N::round2(money(i, ii));
    const Progression<N> start{initial, initial, N::round2(N::mul(Money::whole(2), base)), 1};
    return NativeSettings{base, initial, N::round2(money(g, gi)), N::round2(money(m, mi)), start};
}

}  // namespace tessaro
