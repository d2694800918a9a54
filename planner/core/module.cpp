// The planner's native core, the extension module tessaro_planner._core:
//
//     check_settings(rule, base_units, initial_balance, goal, max_loss,
//                    max_corner) -> None
//     exact(rule, base_unit, initial_balance, goal, max_loss, max_corner,
//           max_states, max_work, max_seconds, progress) -> dict
//     monte_carlo(rule, base_units, initial_balance, goal, max_loss,
//                 max_corner, sessions, seed, threads, max_spins, progress) -> dict
//     final_balances(rule, base_unit, initial_balance, goal, max_loss,
//                    max_corner, sessions, seed, threads, max_spins, progress)
//         -> bytes or None
//     replay(rule, base_unit, initial_balance, goal, max_loss, max_corner,
//            spins) -> (outcomes, spins, final_cents, first_spins)
//
// `rule` is "simulator" or "live"; the money values are ints or floats as
// the strategy takes them; `max_corner` is the table's limit for one corner
// bet, None for no limit; `progress` is None or a callable taking the share
// of the work done. Money in the answers is in the currency (balances as
// floats), probabilities as floats from 0 to 1.
#include "../../capi/entry.hpp"
#include "../../capi/module_frame.hpp"
#include "exact.hpp"
#include "monte_carlo.hpp"
#include "progress_call.hpp"
#include "replay.hpp"
#include "settings_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace planner {

namespace {

using capi::Borrowed;
using capi::Ref;

[[noreturn]] void value_error(const std::string& text) {
    PyErr_SetString(PyExc_ValueError, text.c_str());
    throw capi::PyErrOccurred{};
}

// The methods as the answers name them, spelt as the planner's option.
constexpr const char* kExact = "exact";
constexpr const char* kMonteCarlo = "monte-carlo";

void set(PyObject* dict, const char* key, Ref value) {
    capi::Require(PyDict_SetItemString(dict, key, value.get()));
}
Ref number(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
Ref integer(long long v) { return Ref::steal(PyLong_FromLongLong(v)); }

// The figures both methods give.
Ref figures_dict(const Figures& f, const char* method) {
    Ref d = Ref::steal(PyDict_New());
    set(d.get(), "method", Ref::steal(PyUnicode_FromString(method)));
    set(d.get(), "p_goal", number(f.p_end[0]));
    set(d.get(), "p_loss_limit", number(f.p_end[1]));
    set(d.get(), "p_table_limit", number(f.p_end[2]));
    set(d.get(), "mean_final_balance", number(f.mean_final_cents / 100.0));
    set(d.get(), "mean_loss", number(f.mean_loss_cents / 100.0));
    set(d.get(), "mean_spins", number(f.mean_spins));
    set(d.get(), "p95_spins", integer(f.p95_spins));
    return d;
}

// The distribution of the final balance: the balances in cents, lowest
// first, and their probabilities, as two lists of the same length.
Ref final_cents(const Figures& f) {
    Ref list = Ref::steal(PyList_New(0));
    for (const auto& [cents, p] : f.final_balances)
        capi::Require(PyList_Append(list.get(), integer(cents).get()));
    return list;
}

Ref final_probability(const Figures& f) {
    Ref list = Ref::steal(PyList_New(0));
    for (const auto& [cents, p] : f.final_balances)
        capi::Require(PyList_Append(list.get(), number(p).get()));
    return list;
}

const char* reason_text(NoExact reason) {
    switch (reason) {
        case NoExact::TooManyStates: return "more states than max_states";
        case NoExact::TooMuchWork: return "more work than max_work";
        case NoExact::TooLong: return "longer than max_seconds";
        case NoExact::TooWide: return "balances too far apart to index";
    }
    return "";
}

Ref exact(Borrowed rule, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
          Borrowed max_loss, Borrowed max_corner, Borrowed max_states, Borrowed max_work,
          Borrowed max_seconds, Borrowed progress) {
    const RuleKind kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    SessionModel model = model_of(kind, base_unit, initial_balance, goal, max_loss, corner);
    // The states are indexed by 32-bit numbers.
    const long long states = std::min<long long>(count_of(max_states, "max_states", 1),
                                                 std::numeric_limits<std::int32_t>::max() - 1);
    const double work = limit_of(max_work, "max_work");
    const double seconds = limit_of(max_seconds, "max_seconds");
    ProgressCall call(progress);
    const ExactOutcome outcome = call.unlocked([&](const Progress& report) {
        return exact_figures(model, {states, work, seconds, 1e-13}, report);
    });
    if (!outcome.figures) {
        Ref d = Ref::steal(PyDict_New());
        set(d.get(), "method", Ref::borrow(Py_None));
        set(d.get(), "reason", Ref::steal(PyUnicode_FromString(reason_text(outcome.reason))));
        return d;
    }
    call(1.0);
    Ref d = figures_dict(*outcome.figures, kExact);
    set(d.get(), "unresolved", number(outcome.figures->unresolved));
    set(d.get(), "states", integer(outcome.figures->states));
    set(d.get(), "work", number(outcome.figures->work));
    set(d.get(), "final_cents", final_cents(*outcome.figures));
    set(d.get(), "final_probability", final_probability(*outcome.figures));
    return d;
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
    const RuleKind kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    std::vector<SessionModel> models =
        models_of(kind, base_units, initial_balance, goal, max_loss, corner);
    const RunSettings run = run_settings(sessions, seed, threads, max_spins);
    ProgressCall call(progress);
    MonteCarloResult r = call.unlocked([&](const Progress& report) {
        return monte_carlo(models, run.seed, run.sessions, static_cast<unsigned>(run.threads),
                           run.max_spins, report);
    });
    Ref d = Ref::steal(PyDict_New());
    set(d.get(), "complete", Ref::borrow(r.complete ? Py_True : Py_False));
    set(d.get(), "spins", integer(r.spins));
    set(d.get(), "sessions_done", integer(r.sessions_done));
    set(d.get(), "threads", integer(r.threads));
    if (!r.complete) {
        set(d.get(), "best", Ref::borrow(Py_None));
        set(d.get(), "figures", Ref::borrow(Py_None));
        return d;
    }
    Ref list = Ref::steal(PyList_New(0));
    for (std::size_t m = 0; m < r.figures.size(); ++m) {
        const Figures& f = r.figures[m];
        Ref d = figures_dict(f, kMonteCarlo);
        set(d.get(), "sessions", integer(f.sessions));
        set(d.get(), "goal_count", integer(f.count_end[0]));
        set(d.get(), "loss_limit_count", integer(f.count_end[1]));
        set(d.get(), "table_limit_count", integer(f.count_end[2]));
        set(d.get(), "sd_final_balance", number(f.sd_final_cents / 100.0));
        set(d.get(), "sd_spins", number(f.sd_spins));
        const bool paired = !r.won_not_best.empty();
        set(d.get(), "won_not_best", paired ? integer(r.won_not_best[m]) : Ref::borrow(Py_None));
        set(d.get(), "best_not_won", paired ? integer(r.best_not_won[m]) : Ref::borrow(Py_None));
        capi::Require(PyList_Append(list.get(), d.get()));
    }
    set(d.get(), "best", integer(r.best));
    set(d.get(), "figures", std::move(list));
    return d;
}

// Each session's final balance of one base unit, in cents, as the bytes of
// native 64-bit ints in session order: the sessions of monte_carlo with the
// same seed, so that N consecutive ones are N sessions played back to back.
// None when the run stopped at max_spins before all were played.
Ref final_balances_run(Borrowed rule, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
                       Borrowed max_loss, Borrowed max_corner, Borrowed sessions, Borrowed seed,
                       Borrowed threads, Borrowed max_spins, Borrowed progress) {
    const RuleKind kind = rule_of(rule);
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

// The settings checked as every function of the core checks them: None, or
// the refusal of the first fault (see settings_check.hpp).
void check_settings(Borrowed rule, Borrowed base_units, Borrowed initial_balance, Borrowed goal,
                    Borrowed max_loss, Borrowed max_corner) {
    const RuleKind kind = rule_of(rule);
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
            PyBuffer_Release(&view_);
            value_error("spins must be a buffer of unsigned bytes, not one of format " +
                        std::string(view_.format ? view_.format : "?"));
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

template <class T>
Ref bytes_of(const std::vector<T>& values) {
    return Ref::steal(
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(values.data()),
                                  static_cast<Py_ssize_t>(values.size() * sizeof(T))));
}

// The sessions played back to back on the recorded spins: per session its
// outcome (a byte: 0 won, 1 lost, 2 table limit, 3 tied, 4 unfinished), and
// as native 64-bit ints the spins it played, its final balance in cents and
// the index of its first spin.
Ref replay_run(Borrowed rule, Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
               Borrowed max_loss, Borrowed max_corner, Borrowed spins) {
    const RuleKind kind = rule_of(rule);
    const double corner = corner_limit(max_corner);
    SessionModel model = model_of(kind, base_unit, initial_balance, goal, max_loss, corner);
    if (!model.goes_on(model.start()))
        value_error(
            "a session with these settings stops before its first spin (the goal, the "
            "loss limit or the table limit), so no spin can be replayed");
    const ByteBuffer buffer(spins);
    Replay r;
    try {
        r = replay(model, buffer.data(), buffer.size(),
                   [] { capi::Require(PyErr_CheckSignals()); });
    } catch (const BadSpin& bad) {
        value_error("spin " + std::to_string(bad.index) + " is " + std::to_string(bad.value) +
                    ", not a number of the wheel (0 to 36)");
    }
    Ref outcomes = bytes_of(r.outcome), played = bytes_of(r.spins),
        finals = bytes_of(r.final_cents), firsts = bytes_of(r.first_spin);
    return Ref::steal(PyTuple_Pack(4, outcomes.get(), played.get(), finals.get(), firsts.get()));
}

constexpr const char* kExactParams[] = {"rule",        "base_unit",  "initial_balance", "goal",
                                        "max_loss",    "max_corner", "max_states",      "max_work",
                                        "max_seconds", "progress"};
constexpr const char* kMonteCarloParams[] = {"rule",     "base_units", "initial_balance", "goal",
                                             "max_loss", "max_corner", "sessions",        "seed",
                                             "threads",  "max_spins",  "progress"};
constexpr const char* kFinalBalancesParams[] = {"rule",     "base_unit",  "initial_balance", "goal",
                                                "max_loss", "max_corner", "sessions",        "seed",
                                                "threads",  "max_spins",  "progress"};
constexpr const char* kReplayParams[] = {
    "rule", "base_unit", "initial_balance", "goal", "max_loss", "max_corner", "spins"};

const capi::EntryPoint functions[] = {
    capi::entry_point<check_settings, kCheckSettingsParams>("check_settings"),
    capi::entry_point<check_limits, kCheckLimitsParams>("check_limits"),
    capi::entry_point<exact, kExactParams>("exact"),
    capi::entry_point<monte_carlo_run, kMonteCarloParams>("monte_carlo"),
    capi::entry_point<final_balances_run, kFinalBalancesParams>("final_balances"),
    capi::entry_point<replay_run, kReplayParams>("replay"),
};

void exec_body(PyObject* module) { capi::ModuleFrame::add_entry_points(module); }

capi::ModuleFrame frame{"tessaro_planner._core", functions, exec_body};

}  // namespace

}  // namespace planner

PyMODINIT_FUNC PyInit__core(void) { return planner::frame.init(); }
