// The replay of recorded spins: one pass over them, a session at a time.
#include "replay.hpp"

#include <algorithm>
#include <stdexcept>

namespace planner {

namespace {

// The replay looks up from its work this often (spins).
constexpr std::size_t kCheckEvery = std::size_t{1} << 22;

constexpr unsigned kHighestNumber = 36;

void add(Replay& r, unsigned char outcome, std::size_t first, std::size_t end, long long balance) {
    r.outcome.push_back(outcome);
    r.spins.push_back(static_cast<std::int64_t>(end - first));
    r.final_cents.push_back(balance);
    r.first_spin.push_back(static_cast<std::int64_t>(first));
}

}  // namespace

Replay replay(SessionModel& model, const unsigned char* spins, std::size_t count,
              const std::function<void()>& now_and_then) {
    const State start = model.start();
    if (!model.goes_on(start))
        throw std::invalid_argument("a session of these settings stops before its first spin");
    const StakeWalk walk = model.walk();
    Replay r;
    // The session being played, from spin `first`: it goes on. In locals,
    // which the compiler keeps in registers.
    long long balance = start.balance, last_balance = start.last_balance;
    StakeWalk::Place at = StakeWalk::place(start.stake);
    std::size_t first = 0;
    // The spins between two looks up from the work, a stretch at a time:
    // checked first, then played up to the first off the wheel, if any.
    for (std::size_t from = 0; from < count;) {
        const std::size_t to = std::min(count, from + kCheckEvery);
        const std::size_t end = static_cast<std::size_t>(
            std::find_if(spins + from, spins + to,
                         [](unsigned char n) { return n > kHighestNumber; }) -
            spins);
        for (std::size_t i = from; i < end; ++i) {
            walk.play(balance, last_balance, at, spins[i]);
            if (!walk.goes_on(balance, at)) {
                const State stopped{balance, last_balance, StakeWalk::stake_of(at)};
                add(r, static_cast<unsigned char>(model.outcome_of(stopped)), first, i + 1,
                    balance);
                balance = start.balance;
                last_balance = start.last_balance;
                at = StakeWalk::place(start.stake);
                first = i + 1;
            }
        }
        if (end < to) throw BadSpin{end, spins[end]};
        from = to;
        if (to % kCheckEvery == 0) now_and_then();
    }
    // The spins ran out before the last session stopped.
    if (first < count) add(r, kUnfinished, first, count, balance);
    return r;
}

}  // namespace planner
