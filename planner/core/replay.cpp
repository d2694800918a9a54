// The replay of recorded spins: one pass over them, a session at a time.
#include "replay.hpp"

#include "../../rule/variants.hpp"

#include <stdexcept>

namespace planner {

namespace {

// The replay looks up from its work this often (spins).
constexpr std::size_t kCheckEvery = std::size_t{1} << 22;

constexpr unsigned kHighestNumber = 36;

}  // namespace

Replay replay(SessionModel& model, const unsigned char* spins, std::size_t count,
              const std::function<void()>& now_and_then) {
    if (!model.goes_on(model.start()))
        throw std::invalid_argument("a session of these settings stops before its first spin");
    const tessaro::Variant& v = model.variant();
    // Bit n of wins[level] is set when the number n wins at that level.
    const std::uint64_t wins[4] = {tessaro::winning_mask(v, 0), tessaro::winning_mask(v, 1),
                                   tessaro::winning_mask(v, 2), tessaro::winning_mask(v, 3)};
    Replay r;
    std::size_t at = 0, next_check = kCheckEvery;
    while (at < count) {
        const std::size_t first = at;
        State s = model.start();
        // Invariant: the session has played spins [first, at) and goes on.
        bool stopped = false;
        while (at < count) {
            const unsigned spin = spins[at];
            if (spin > kHighestNumber) throw BadSpin{at, spin};
            s = model.after(s, (wins[model.level(s.stake)] >> spin) & 1u);
            ++at;
            if (at == next_check) {
                now_and_then();
                next_check += kCheckEvery;
            }
            if (!model.goes_on(s)) {
                stopped = true;
                break;
            }
        }
        r.outcome.push_back(stopped ? static_cast<unsigned char>(model.outcome_of(s))
                                    : kUnfinished);
        r.spins.push_back(static_cast<std::int64_t>(at - first));
        r.final_cents.push_back(s.balance);
        r.first_spin.push_back(static_cast<std::int64_t>(first));
    }
    return r;
}

}  // namespace planner
