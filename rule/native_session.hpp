// A session of the rule on native money: the variants' numbers as Money, and
// the money settings as the session holds them after its set-up.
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

#include "money.hpp"
#include "progression.hpp"
#include "variants.hpp"

#include <cmath>
#include <optional>

namespace tessaro {

// A number of the rule as native money: an int is exact, with its cents; of
// a float nothing is known.
constexpr Money money_of(Number n) {
    return n.integer ? Money::whole(n.value) : Money::plain(n.value);
}

// A variant's numbers as native money, known when compiling, so that the
// divisions by powers of two become exact multiplications.
constexpr Rule<NativeArith> native_rule(const Variant& v) {
    return map_numbers(v.numbers, money_of);
}
constexpr Rule<NativeArith> native_simulator_rule = native_rule(kSimulatorVariant);
constexpr Rule<NativeArith> native_live_rule = native_rule(kLiveVariant);

constexpr bool first_stakes_agree() {
    for (const Variant* v : kVariants)
        if (!(v->numbers.first_stake_units.integer &&
              v->numbers.first_stake_units.value == kFirstStakeUnits))
            return false;
    return true;
}
static_assert(first_stakes_agree(), "the native settings make one first stake for every variant");

// The settings as the session holds them after its set-up: the money values
// rounded to two places, the first stake made (of kFirstStakeUnits base
// units, which every variant's first stake is).
struct NativeSettings {
    Money base_unit, initial_balance, goal, max_loss;
    Progression<NativeArith> start;
};

// The settings on the native path, from the values (ints or floats, as
// `Number`s) that the caller passed, when it can play them: finite, a
// positive base unit, magnitudes adding up to less than 2**35.
inline std::optional<NativeSettings> native_settings(Number base_unit, Number initial_balance,
                                                     Number goal, Number max_loss) {
    using N = NativeArith;
    constexpr double magnitude_limit = 34359738368.0;  // 2**35
    const double b = base_unit.value, i = initial_balance.value, g = goal.value, m = max_loss.value;
    if (!std::isfinite(b) || !std::isfinite(i) || !std::isfinite(g) || !std::isfinite(m))
        return std::nullopt;
    if (!(b > 0) || !(std::fabs(b) + std::fabs(i) + std::fabs(g) + std::fabs(m) < magnitude_limit))
        return std::nullopt;
    // A base unit already at two places (0.1, 2.5, ...) is its own rounding,
    // and its cents serve the stakes made from it.
    Money base = money_of(base_unit);
    if (N::round2(base).v == b) base = N::round2(base);
    const Money initial = N::round2(money_of(initial_balance));
    // Every variant makes the same first stake (first_stakes_agree).
    const Progression<N> start{initial, initial, first_stake<N>(native_live_rule, base), 1};
    return NativeSettings{base, initial, N::round2(money_of(goal)), N::round2(money_of(max_loss)),
                          start};
}

}  // namespace tessaro
