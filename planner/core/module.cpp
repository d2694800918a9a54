// The planner's native core, the extension module tessaro_planner._core:
//
//     check_settings(rule, base_units, initial_balance, goal, max_loss,
//                    max_corner) -> None
//     exact(rule, base_unit, initial_balance, goal, max_loss, max_corner,
//           max_states, max_work, max_seconds, progress, *, threads=None)
//         -> ExactFigures or NoExact
//     monte_carlo(rule, base_units, initial_balance, goal, max_loss,
//                 max_corner, sessions, seed, threads, max_spins, progress)
//         -> MonteCarloRun
//     final_balances(rule, base_unit, initial_balance, goal, max_loss,
//                    max_corner, sessions, seed, threads, max_spins, progress)
//         -> bytes or None
//     replay(rule, base_unit, initial_balance, goal, max_loss, max_corner,
//            spins) -> ReplayedSessions
//     first_stake(rule, base_unit, initial_balance, goal, max_loss,
//                 max_corner) -> FirstStake
//     improve_policy(values, bet, stake, bets, gain) -> int
//     system_exact(system, base_unit, initial_balance, goal, max_loss,
//                  max_table, max_states, max_work, max_seconds, progress,
//                  *, threads=None) -> ExactFigures or NoExact
//     system_monte_carlo(system, base_units, initial_balance, goal, max_loss,
//                        max_table, sessions, seed, threads, max_spins,
//                        progress) -> MonteCarloRun
//     check_system_settings(system, base_units, initial_balance, goal,
//                           max_loss, max_table) -> None
//     RULES: the names of the rule's variants, as `rule` takes them
//     TABLE_LIMIT_RULES: those whose sessions the table's corner limit stops
//     OUTCOME_WORDS: the words that name how a session ended, by code
//     SYSTEMS: the classic systems (rule/systems.hpp), each as (key, name,
//         bet), `system` taking the key
//
// The answers' types and the refusal, Refusal, are the module's own (see
// results.hpp).
// `rule` names a variant of the rule ("live", "simulator"); the money values are ints or floats as
// the strategy takes them; `max_corner` is the table's limit for one corner
// bet, None for no limit, and a system's `max_table` the table's limit for
// its one bet; `progress` is None or a callable taking the share
// of the work done. Money in the answers is in the currency (balances as
// floats), probabilities as floats from 0 to 1. `threads` is the number of
// threads a computation runs on, 0 (or None, left out) one per processor;
// the answers are the same on any number.
#include "../../capi/entry.hpp"
#include "../../capi/gil_release.hpp"
#include "../../capi/module_frame.hpp"
#include "exact.hpp"
#include "monte_carlo.hpp"
#include "policy_step.hpp"
#include "progress_call.hpp"
#include "replay.hpp"
#include "results.hpp"
#include "settings_check.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace planner {

namespace {

using capi::Borrowed;
using capi::Ref;

// A replay's refusal of its spins, which concerns no one setting.
[[noreturn]] void refuse_replay(const std::string& text) {
    set_refusal(text, nullptr);
    throw capi::PyErrOccurred{};
}

// The threads of an exact computation: None (left out) is 0, one per
// processor; more than it starts at most are as good as that many.
unsigned threads_of(Borrowed threads) {
    if (threads.get() == Py_None) return 0;
    return static_cast<unsigned>(
        std::min<long long>(count_of(threads, "threads", 0), kMostThreads));
}

// The exact figures of `model`, within the limits given, on `threads`
// sweeping threads: the answer, or why there is none.
template <typename Model>
Ref exact_of(Model& model, Borrowed max_states, Borrowed max_work, Borrowed max_seconds,
             Borrowed progress, Borrowed threads) {
    // The states are indexed by 32-bit numbers.
    const long long states = std::min<long long>(count_of(max_states, "max_states", 1),
                                                 std::numeric_limits<std::int32_t>::max() - 1);
    const double work = limit_of(max_work, "max_work");
    const double seconds = limit_of(max_seconds, "max_seconds");
    const unsigned workers = threads_of(threads);
    ProgressCall call(progress);
    const ExactOutcome outcome = call.unlocked([&](const Progress& report) {
        return exact_figures(model, {states, work, seconds, 1e-13}, workers, report);
    });
    if (!outcome.figures) return no_exact_answer(outcome.reason);
    call(1.0);
    return exact_answer(*outcome.figures);
}

Ref exact(Borrowed rule, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
          Borrowed max_loss, Borrowed max_corner, Borrowed max_states, Borrowed max_work,
          Borrowed max_seconds, Borrowed progress, Borrowed threads) {
    const Variant& kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    SessionModel model = model_of(kind, base_unit, initial_balance, goal, max_loss, corner);
    return exact_of(model, max_states, max_work, max_seconds, progress, threads);
}

// The settings of a Monte Carlo run besides its models, checked.
struct RunSettings {
    long long sessions;
    long long threads;
    double max_spins;
    unsigned long long seed;
};

RunSettings run_settings(Borrowed sessions, Borrowed seed, Borrowed threads, Borrowed max_spins) {
    RunSettings r{};
    r.sessions = count_of(sessions, "sessions", 1);
    // More threads than the run starts at most are as good as that many.
    r.threads = std::min<long long>(count_of(threads, "threads", 0), kMostThreads);
    r.max_spins = limit_of(max_spins, "max_spins");
    r.seed = seed_of(seed);
    return r;
}

Ref monte_carlo_run(Borrowed rule, Borrowed base_units, Borrowed initial_balance, Borrowed goal,
                    Borrowed max_loss, Borrowed max_corner, Borrowed sessions, Borrowed seed,
                    Borrowed threads, Borrowed max_spins, Borrowed progress) {
    const Variant& kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    std::vector<SessionModel> models =
        models_of(kind, base_units, initial_balance, goal, max_loss, corner);
    const RunSettings run = run_settings(sessions, seed, threads, max_spins);
    ProgressCall call(progress);
    const MonteCarloResult r = call.unlocked([&](const Progress& report) {
        return monte_carlo(models, run.seed, run.sessions, static_cast<unsigned>(run.threads),
                           run.max_spins, report);
    });
    return monte_carlo_answer(r);
}

// Each session's final balance of one base unit, in cents, as the bytes of
// native 64-bit ints in session order: the sessions of monte_carlo with the
// same seed, so that N consecutive ones are N sessions played back to back.
// None when the run stopped at max_spins before all were played.
Ref final_balances_run(Borrowed rule, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
                       Borrowed max_loss, Borrowed max_corner, Borrowed sessions, Borrowed seed,
                       Borrowed threads, Borrowed max_spins, Borrowed progress) {
    const Variant& kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    std::vector<SessionModel> models;
    models.push_back(model_of(kind, base_unit, initial_balance, goal, max_loss, corner));
    const RunSettings run = run_settings(sessions, seed, threads, max_spins);
    ProgressCall call(progress);
    std::vector<std::int64_t> finals;
    const MonteCarloResult r = call.unlocked([&](const Progress& report) {
        return monte_carlo(models, run.seed, run.sessions, static_cast<unsigned>(run.threads),
                           run.max_spins, report, &finals);
    });
    if (!r.complete) return Ref::borrow(Py_None);
    return Ref::steal(
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(finals.data()),
                                  static_cast<Py_ssize_t>(finals.size() * sizeof(std::int64_t))));
}

// A classic system's figures at one base unit, exactly, as `exact` gives the
// rule's.
Ref system_exact(Borrowed system, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
                 Borrowed max_loss, Borrowed max_table, Borrowed max_states, Borrowed max_work,
                 Borrowed max_seconds, Borrowed progress, Borrowed threads) {
    const System& kind = system_of(system);
    const double table = corner_limit(max_table);
    SystemModel model = system_model_of(kind, base_unit, initial_balance, goal, max_loss, table);
    return exact_of(model, max_states, max_work, max_seconds, progress, threads);
}

// A classic system's figures at each base unit measured by Monte Carlo, as
// `monte_carlo` measures the rule's: the same sessions on the same spins.
Ref system_monte_carlo_run(Borrowed system, Borrowed base_units, Borrowed initial_balance,
                           Borrowed goal, Borrowed max_loss, Borrowed max_table, Borrowed sessions,
                           Borrowed seed, Borrowed threads, Borrowed max_spins, Borrowed progress) {
    const System& kind = system_of(system);
    const double table = corner_limit(max_table);
    const std::vector<SystemModel> models = system_models_of(
        kind, base_units, initial_balance, goal, max_loss, table, SystemModel::Memory::Bounded);
    const RunSettings run = run_settings(sessions, seed, threads, max_spins);
    ProgressCall call(progress);
    const MonteCarloResult r = call.unlocked([&](const Progress& report) {
        return monte_carlo(models, run.seed, run.sessions, static_cast<unsigned>(run.threads),
                           run.max_spins, report);
    });
    return monte_carlo_answer(r);
}

// A classic system's settings checked as its functions check them: None, or
// the refusal of the first fault.
void check_system_settings(Borrowed system, Borrowed base_units, Borrowed initial_balance,
                           Borrowed goal, Borrowed max_loss, Borrowed max_table) {
    const System& kind = system_of(system);
    const double table = corner_limit(max_table);
    system_models_of(kind, base_units, initial_balance, goal, max_loss, table,
                     SystemModel::Memory::Bounded);
}

constexpr const char* kSystemExactParams[] = {
    "system",     "base_unit", "initial_balance", "goal",     "max_loss", "max_table",
    "max_states", "max_work",  "max_seconds",     "progress", "threads"};
constexpr const char* kSystemMonteCarloParams[] = {
    "system",   "base_units", "initial_balance", "goal",      "max_loss", "max_table",
    "sessions", "seed",       "threads",         "max_spins", "progress"};
constexpr const char* kCheckSystemSettingsParams[] = {"system", "base_units", "initial_balance",
                                                      "goal",   "max_loss",   "max_table"};

// The settings checked as every function of the core checks them: None, or
// the refusal of the first fault (see settings_check.hpp).
void check_settings(Borrowed rule, Borrowed base_units, Borrowed initial_balance, Borrowed goal,
                    Borrowed max_loss, Borrowed max_corner) {
    const Variant& kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    models_of(kind, base_units, initial_balance, goal, max_loss, corner);
}

constexpr const char* kCheckSettingsParams[] = {"rule", "base_units", "initial_balance",
                                                "goal", "max_loss",   "max_corner"};

// The limits of a run checked as `exact` and `monte_carlo` check them, and
// its seed unless it is None (a fresh one): None, or the refusal of the
// first fault.
void check_limits(Borrowed sessions, Borrowed threads, Borrowed max_states, Borrowed max_work,
                  Borrowed max_seconds, Borrowed max_spins, Borrowed seed) {
    count_of(sessions, "sessions", 1);
    count_of(threads, "threads", 0);
    count_of(max_states, "max_states", 1);
    limit_of(max_work, "max_work");
    limit_of(max_seconds, "max_seconds");
    limit_of(max_spins, "max_spins");
    if (seed.get() != Py_None) seed_of(seed);
}

constexpr const char* kCheckLimitsParams[] = {"sessions",    "threads",   "max_states", "max_work",
                                              "max_seconds", "max_spins", "seed"};

// A buffer of unsigned bytes, held for as long as it is read.
class ByteBuffer {
public:
    explicit ByteBuffer(Borrowed source) {
        capi::Require(PyObject_GetBuffer(source.get(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT));
        if (view_.itemsize != 1 || (view_.format && std::string(view_.format) != "B")) {
            // The format is the exporter's: read before the buffer is let go.
            const std::string message =
                "spins must be a buffer of unsigned bytes, not one of format " +
                std::string(view_.format ? view_.format : "?");
            PyBuffer_Release(&view_);
            refuse_replay(message);
        }
    }
    ~ByteBuffer() { PyBuffer_Release(&view_); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    const unsigned char* data() const { return static_cast<const unsigned char*>(view_.buf); }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_;
};

// The sessions played back to back on the recorded spins: per session its
// outcome (a byte: its word's index in OUTCOME_WORDS, or the count of the
// words for the last session, unfinished when the spins ran out), and
// as native 64-bit ints the spins it played, its final balance in cents and
// the index of its first spin.
Ref replay_run(Borrowed rule, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
               Borrowed max_loss, Borrowed max_corner, Borrowed spins) {
    const Variant& kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    SessionModel model = model_of(kind, base_unit, initial_balance, goal, max_loss, corner);
    if (!model.goes_on(model.start()))
        refuse_replay(
            "a session with these settings stops before its first spin (the goal, the "
            "loss limit or the table limit), so no spin can be replayed");
    const ByteBuffer buffer(spins);
    Replay r;
    try {
        r = replay(model, buffer.data(), buffer.size(),
                   [] { capi::Require(PyErr_CheckSignals()); });
    } catch (const BadSpin& bad) {
        refuse_replay("spin " + std::to_string(bad.index) + " is " + std::to_string(bad.value) +
                      ", not a number of the wheel (0 to 36)");
    }
    return replay_answer(r);
}

// A C-contiguous buffer of 8-byte floats ("d") or ints ("q", or "l" where a
// long is 8 bytes), held for as long as it is used; a TypeError names the
// argument of any other.
class WordBuffer {
public:
    WordBuffer(Borrowed source, const char* name, bool floats, bool writable) {
        const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
        capi::Require(PyObject_GetBuffer(source.get(), &view_, flags));
        std::string format = view_.format ? view_.format : "B";
        if (!format.empty() && (format[0] == '@' || format[0] == '=' || format[0] == '<'))
            format.erase(0, 1);
        const bool fits =
            view_.itemsize == 8 && (floats ? format == "d" : format == "q" || format == "l");
        if (!fits) {
            PyBuffer_Release(&view_);
            PyErr_Format(PyExc_TypeError, "%s must be a buffer of 64-bit %s", name,
                         floats ? "floats" : "ints");
            throw capi::PyErrOccurred{};
        }
    }
    ~WordBuffer() { PyBuffer_Release(&view_); }
    WordBuffer(const WordBuffer&) = delete;
    WordBuffer& operator=(const WordBuffer&) = delete;

    template <class T>
    T* data() const {
        return static_cast<T*>(view_.buf);
    }
    std::int64_t size() const { return static_cast<std::int64_t>(view_.len / 8); }

private:
    Py_buffer view_;
};

// The best strategy's improve step (policy_step.hpp) on the values of
// states 0 .. n and the policy's bet and stake of each, changed in place;
// `bets` holds one (pays, p, top) a bet.
Ref improve_policy_step(Borrowed values, Borrowed bet, Borrowed stake, Borrowed bets,
                        Borrowed gain) {
    const WordBuffer v(values, "values", true, false);
    const WordBuffer b(bet, "bet", false, true);
    const WordBuffer s(stake, "stake", false, true);
    if (b.size() != v.size() || s.size() != v.size() || v.size() < 2) {
        PyErr_SetString(PyExc_ValueError,
                        "values, bet and stake must be of one length, 2 at least");
        throw capi::PyErrOccurred{};
    }
    const Ref items = Ref::steal(PySequence_Fast(bets.get(), "bets must be a sequence"));
    std::vector<StepBet> table;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.get(), i);
        long long pays = 0, top = 0;
        double p = 0.0;
        if (!PyArg_ParseTuple(item, "LdL;a bet is (pays, p, top)", &pays, &p, &top))
            throw capi::PyErrOccurred{};
        if (pays < 1) {
            PyErr_SetString(PyExc_ValueError, "a bet pays 1 to 1 at least");
            throw capi::PyErrOccurred{};
        }
        table.push_back({static_cast<std::int64_t>(pays), p, static_cast<std::int64_t>(top)});
    }
    const double g = PyFloat_AsDouble(gain.get());
    if (g == -1.0 && PyErr_Occurred()) throw capi::PyErrOccurred{};
    std::int64_t changed = 0;
    {
        const capi::GilRelease unlocked;
        changed = improve_policy(v.data<const double>(), v.size() - 1, table.data(), table.size(),
                                 g, b.data<std::int64_t>(), s.data<std::int64_t>());
    }
    return Ref::steal(PyLong_FromLongLong(changed));
}

constexpr const char* kExactParams[] = {"rule",        "base_unit",  "initial_balance", "goal",
                                        "max_loss",    "max_corner", "max_states",      "max_work",
                                        "max_seconds", "progress",   "threads"};
constexpr const char* kMonteCarloParams[] = {"rule",     "base_units", "initial_balance", "goal",
                                             "max_loss", "max_corner", "sessions",        "seed",
                                             "threads",  "max_spins",  "progress"};
constexpr const char* kFinalBalancesParams[] = {"rule",     "base_unit",  "initial_balance", "goal",
                                                "max_loss", "max_corner", "sessions",        "seed",
                                                "threads",  "max_spins",  "progress"};
constexpr const char* kImprovePolicyParams[] = {"values", "bet", "stake", "bets", "gain"};
constexpr const char* kReplayParams[] = {
    "rule", "base_unit", "initial_balance", "goal", "max_loss", "max_corner", "spins"};

// The first stake of a session with these settings and what the loop's
// tests make of it, as the rule computes them: the tools' notes on the
// settings ask here rather than work them out again.
Ref first_stake(Borrowed rule, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
                Borrowed max_loss, Borrowed max_corner) {
    using N = tessaro::NativeArith;
    const Variant& kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    const SessionModel model = model_of(kind, base_unit, initial_balance, goal, max_loss, corner);
    const tessaro::Rule<N> numbers = tessaro::native_rule(kind);
    FirstStake first{model.first_bet(),
                     // An int base unit times an int number of base units is
                     // an int, and round(x, 2) of an int is that int.
                     PyLong_CheckExact(base_unit.get()) && kind.numbers.first_stake_units.integer,
                     std::nullopt, std::nullopt, model.first_failing(model.start())};
    if (numbers.table_limit) {
        first.loop_share = tessaro::corner_share<N>(first.stake, numbers.table_loop_divisor).v;
        first.word_share = tessaro::corner_share<N>(first.stake, numbers.table_word_divisor).v;
    }
    return first_stake_answer(first);
}

constexpr const char* kFirstStakeParams[] = {"rule", "base_unit", "initial_balance",
                                             "goal", "max_loss",  "max_corner"};

// A tuple of the first `n` texts of `items`.
Ref texts(const char* const* items, std::size_t n) {
    Ref tuple = Ref::steal(capi::Require(PyTuple_New(static_cast<Py_ssize_t>(n))));
    for (std::size_t i = 0; i < n; ++i)
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i),
                         capi::Require(PyUnicode_FromString(items[i])));
    return tuple;
}

const capi::EntryPoint functions[] = {
    capi::entry_point<check_settings, kCheckSettingsParams>("check_settings"),
    capi::entry_point<check_limits, kCheckLimitsParams>("check_limits"),
    capi::entry_point<exact, kExactParams, 1>("exact"),
    capi::entry_point<monte_carlo_run, kMonteCarloParams>("monte_carlo"),
    capi::entry_point<final_balances_run, kFinalBalancesParams>("final_balances"),
    capi::entry_point<replay_run, kReplayParams>("replay"),
    capi::entry_point<first_stake, kFirstStakeParams>("first_stake"),
    capi::entry_point<improve_policy_step, kImprovePolicyParams>("improve_policy"),
    capi::entry_point<system_exact, kSystemExactParams, 1>("system_exact"),
    capi::entry_point<system_monte_carlo_run, kSystemMonteCarloParams>("system_monte_carlo"),
    capi::entry_point<check_system_settings, kCheckSystemSettingsParams>("check_system_settings"),
};

void exec_body(PyObject* module) {
    add_result_types(module);
    capi::ModuleFrame::add_entry_points(module);
    // The names of the rule's variants, as `rule` takes them, in their order,
    // and those of them whose sessions the table's corner limit can stop.
    const char* rules[std::size(tessaro::kVariants)];
    const char* limited[std::size(tessaro::kVariants)];
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(tessaro::kVariants); ++i) {
        rules[i] = tessaro::kVariants[i]->name;
        if (tessaro::kVariants[i]->numbers.table_limit) limited[count++] = rules[i];
    }
    capi::Require(PyModule_AddObjectRef(module, "RULES", texts(rules, std::size(rules)).get()));
    capi::Require(PyModule_AddObjectRef(module, "TABLE_LIMIT_RULES", texts(limited, count).get()));
    // The classic systems, each as (key, name, bet) in their order.
    const Ref systems = Ref::steal(
        capi::Require(PyTuple_New(static_cast<Py_ssize_t>(std::size(tessaro::kSystems)))));
    for (std::size_t i = 0; i < std::size(tessaro::kSystems); ++i) {
        const tessaro::System& s = tessaro::kSystems[i];
        PyTuple_SET_ITEM(systems.get(), static_cast<Py_ssize_t>(i),
                         capi::Require(Py_BuildValue("(sss)", s.key, s.name, s.bet->words)));
    }
    capi::Require(PyModule_AddObjectRef(module, "SYSTEMS", systems.get()));
    // The words that name how a session ended, each at its code in a replay's
    // outcomes.
    capi::Require(PyModule_AddObjectRef(module, "OUTCOME_WORDS",
                                        texts(tessaro::kOutcomeWords, tessaro::kOutcomes).get()));
}

capi::ModuleFrame frame{"tessaro_planner._core", functions, exec_body};

}  // namespace

}  // namespace planner

// The import system looks for PyInit_ followed by the last part of the module's name, so this name
// has to change along with `_core` in the frame.
PyMODINIT_FUNC PyInit__core(void) { return planner::frame.init(); }
