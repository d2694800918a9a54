// Sessions of the rule played back to back on a recorded sequence of spins:
// each session starts from the initial balance and takes the next spins
// until it stops; the last one is left unfinished when the spins run out.
#pragma once

#include "session_model.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace planner {

// What a replayed session came to: the outcome word of a session that
// stopped (an Outcome), or unfinished, the code after theirs.
constexpr unsigned char kUnfinished = tessaro::kOutcomes;

// The sessions of a replay, one entry per session in every array, in the
// order they were played.
struct Replay {
    std::vector<unsigned char> outcome;     // an Outcome, or kUnfinished
    std::vector<std::int64_t> spins;        // spins it played
    std::vector<std::int64_t> final_cents;  // its balance when it stopped (or the spins ran out)
    std::vector<std::int64_t> first_spin;   // the index of its first spin
};

// A spin that is not a number of the wheel (0 to 36).
struct BadSpin {
    std::size_t index;
    unsigned value;
};

// Plays the sessions of `model` on `spins[0 .. count)`. `now_and_then` is
// called every few million spins and may throw to stop the replay. Throws
// BadSpin at the first spin above 36. A model whose session stops before its
// first spin would play no spin at all: the caller refuses it beforehand.
Replay replay(SessionModel& model, const unsigned char* spins, std::size_t count,
              const std::function<void()>& now_and_then);

}  // namespace planner
