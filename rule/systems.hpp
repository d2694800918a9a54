// The classic betting systems that the planner sets beside the rule's
// variants (variants.hpp), each described once: the word a user types, the
// words shown, the bet it plays and its progression. A progression keeps a
// few whole numbers of base units (its own state) and says from them what
// the next round stakes and how a round's outcome moves them; the session
// around it (its balance, its loop's tests, its ends) is the planner's, the
// same for every system. A new system is one entry of kSystems and its
// progression's two functions.
//
// Every stake is a whole number of base units, so a progression never sees
// the balance: what the loss limit and the table's limit do to a stake that
// no longer fits is the session's to decide (it ends), not the system's.
//
// Plain C++17: no Python header, so that the planner and the C++ unit tests
// use the systems without the interpreter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessaro {

// A bet of the single-zero table that a system plays: the numbers that win
// it (bit n for the number n) and what a win pays to one.
struct Bet {
    const char* words;
    std::uint64_t numbers;
    int payout;
};

constexpr std::uint64_t numbers_mask(std::initializer_list<int> numbers) {
    std::uint64_t mask = 0;
    for (int n : numbers) mask |= std::uint64_t{1} << n;
    return mask;
}

// Red, an even-money bet: 18 numbers, paying 1 to 1.
constexpr Bet kEvenMoney{
    "even money", numbers_mask({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}),
    1};
// The first dozen, 1 to 12, paying 2 to 1.
constexpr Bet kDozen{"dozen", numbers_mask({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 2};

constexpr int number_count(std::uint64_t mask) {
    int count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}
static_assert(number_count(kEvenMoney.numbers) == 18 && (kEvenMoney.numbers & 1) == 0);
static_assert(number_count(kDozen.numbers) == 12);

// A progression's own state, in base units; what each number means is the
// system's (a stake, the losses of a run, a line...).
using Units = std::vector<std::int64_t>;

struct SystemProgression {
    Units start;  // at the start of a session
    // The stake of the next round, in base units (at least 1), on a bet that
    // pays `payout` to 1.
    std::int64_t (*stake)(const Units& state, int payout);
    // The state after a round at `stake` that was won or lost.
    void (*settle)(Units& state, std::int64_t stake, bool won);
};

struct System {
    const char* key;   // the word a user types, as the planner's `system` takes it
    const char* name;  // the words shown
    const Bet* bet;
    SystemProgression progression;
};

namespace progressions {

// Flat betting: one base unit every round.
inline std::int64_t flat_stake(const Units&, int) { return 1; }
inline void flat_settle(Units&, std::int64_t, bool) {}

// Martingale: state {losses of the run}. The stake is the least whose win
// recovers the run's losses and one base unit more; a win ends the run.
inline std::int64_t martingale_stake(const Units& s, int payout) {
    return (s[0] + 1 + payout - 1) / payout;
}
inline void martingale_settle(Units& s, std::int64_t stake, bool won) {
    s[0] = won ? 0 : s[0] + stake;
}

// Paroli (reverse Martingale): state {wins in a row}. The stake doubles
// after a win, back to one base unit after a loss or a third win in a row.
constexpr std::int64_t kParoliWins = 3;
inline std::int64_t paroli_stake(const Units& s, int) { return std::int64_t{1} << s[0]; }
inline void paroli_settle(Units& s, std::int64_t, bool won) {
    s[0] = won ? (s[0] + 1) % kParoliWins : 0;
}

// d'Alembert: state {stake}. One base unit more after a loss, one less after
// a win, never below one.
inline std::int64_t dalembert_stake(const Units& s, int) { return s[0]; }
inline void dalembert_settle(Units& s, std::int64_t, bool won) {
    s[0] = won ? std::max<std::int64_t>(1, s[0] - 1) : s[0] + 1;
}

// Fibonacci: state {step}: the stake is the step-th of 1, 1, 2, 3, 5...
// (from 0). One step on after a loss, two back after a win, never before
// the first.
inline std::int64_t fibonacci_stake(const Units& s, int) {
    std::int64_t a = 1, b = 1;
    for (std::int64_t i = 0; i < s[0]; ++i) {
        const std::int64_t next = a + b;
        a = b;
        b = next;
    }
    return a;
}
inline void fibonacci_settle(Units& s, std::int64_t, bool won) {
    s[0] = won ? std::max<std::int64_t>(0, s[0] - 2) : s[0] + 1;
}

// Labouchere: state {the line}. The stake is the first number and the last
// added (the one number, when one is left); a win crosses both off, a loss
// writes the stake at the end, and a line crossed off entirely starts again.
inline Units labouchere_line() { return {1, 2, 3, 4}; }
inline std::int64_t labouchere_stake(const Units& line, int) {
    return line.size() == 1 ? line.front() : line.front() + line.back();
}
inline void labouchere_settle(Units& line, std::int64_t stake, bool won) {
    if (!won) {
        line.push_back(stake);
        return;
    }
    line.erase(line.begin());
    if (!line.empty()) line.pop_back();
    if (line.empty()) line = labouchere_line();
}

// Oscar's grind: state {the cycle's profit, stake}. A cycle aims at one base
// unit of profit: a win while the cycle is behind puts the stake one base
// unit up, a loss leaves it as it is, and no stake is more than brings the
// cycle to one unit. A cycle that reaches it starts again at one unit.
inline std::int64_t oscar_stake(const Units& s, int) { return s[1]; }
inline void oscar_settle(Units& s, std::int64_t stake, bool won) {
    s[0] += won ? stake : -stake;
    if (s[0] >= 1) {
        s[0] = 0;
        s[1] = 1;
        return;
    }
    if (won) s[1] = std::min<std::int64_t>(s[1] + 1, 1 - s[0]);
}

}  // namespace progressions

// Every system, in the order in which the planner lists them. The names are
// UTF-8, a letter beyond ASCII spelt out in bytes, so that every compiler
// reads the source alike.
inline const System kSystems[] = {
    {"flat",
     "Flat betting",
     &kEvenMoney,
     {{}, progressions::flat_stake, progressions::flat_settle}},
    {"martingale",
     "Martingale",
     &kEvenMoney,
     {{0}, progressions::martingale_stake, progressions::martingale_settle}},
    {"martingale-dozens",
     "Martingale (dozens)",
     &kDozen,
     {{0}, progressions::martingale_stake, progressions::martingale_settle}},
    {"paroli",
     "Paroli (3 wins)",
     &kEvenMoney,
     {{0}, progressions::paroli_stake, progressions::paroli_settle}},
    {"dalembert",
     "d'Alembert",
     &kEvenMoney,
     {{1}, progressions::dalembert_stake, progressions::dalembert_settle}},
    {"fibonacci",
     "Fibonacci",
     &kEvenMoney,
     {{0}, progressions::fibonacci_stake, progressions::fibonacci_settle}},
    {"labouchere",
     "Labouch\xc3\xa8re (1-2-3-4)",
     &kEvenMoney,
     {progressions::labouchere_line(), progressions::labouchere_stake,
      progressions::labouchere_settle}},
    {"oscar",
     "Oscar's grind",
     &kEvenMoney,
     {{0, 1}, progressions::oscar_stake, progressions::oscar_settle}},
};

}  // namespace tessaro
