// The core's answers as struct sequences, a type per set of figures, and its
// refusals as the exception Refusal (see results.hpp).
#include "results.hpp"

#include "../../capi/process_state.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace planner {

namespace {

using capi::Borrowed;
using capi::Ref;

// These helpers each return an owned reference: `steal` takes over the new one that the Python
// call made, while `borrow` is for the singletons None, True and False, which exist already.
Ref number(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
Ref integer(long long v) { return Ref::steal(PyLong_FromLongLong(v)); }
Ref text(const char* s) { return Ref::steal(PyUnicode_FromString(s)); }
Ref none() { return Ref::borrow(Py_None); }
Ref truth(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

template <class T>
Ref bytes_of(const std::vector<T>& values) {
    // The elements' memory is copied as it stands, in the machine's byte order, and the length is
    // counted in bytes: three 64-bit entries give 24 bytes. An empty vector gives an empty bytes
    // object.
    return Ref::steal(
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(values.data()),
                                  static_cast<Py_ssize_t>(values.size() * sizeof(T))));
}

// One field of an answer: its name, what it holds, and its value, read from
// the native answer `Source`.
template <class Source>
struct Field {
    const char* name;
    const char* doc;
    // A plain function pointer, so a lambda given here must capture nothing: all it needs has to
    // come from the `Source`. The reference it returns is handed on to the sequence by
    // `ResultType::of`.
    Ref (*value)(const Source&);
};

// A struct sequence type of Python name `name` whose fields are `fields`,
// in their order, every one of them in the sequence.
template <class Source>
class ResultType {
public:
    // The name and doc pointers are kept, not copied, so the text must outlive this object; the
    // string literals passed below do. No Python object is made until `type()` is called.
    ResultType(const char* name, const char* doc, std::vector<Field<Source>> fields)
        : name_(name), doc_(doc), fields_(std::move(fields)) {}

    // Makes the type, once.
    PyObject* type() {
        if (type_) return type_.get();
        std::vector<PyStructSequence_Field> named;
        for (const Field<Source>& f : fields_) named.push_back({f.name, f.doc});
        // Python finds the end of the field list by an entry with a null name.
        named.push_back({nullptr, nullptr});
        // The last value is the number of fields visible when the answer is read as a tuple. It
        // leaves out the closing null entry, so every real field can be reached by index as well
        // as by name.
        PyStructSequence_Desc desc{name_, doc_, named.data(), static_cast<int>(fields_.size())};
        type_ = Ref::steal(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&desc)));
        return type_.get();
    }

    // The answer of this type for `source`.
    Ref of(const Source& source) const {
        // Uses `type_` as it is and does not make it, so `type()` must have run before;
        // `add_result_types` sees to that for the types of the module.
        Ref answer = Ref::steal(PyStructSequence_New(reinterpret_cast<PyTypeObject*>(type_.get())));
        // PyStructSequence_SetItem takes over the reference it is given, hence `release()`:
        // without it the value would be given up twice. Slot i gets the value of field i, the same
        // order in which `type()` named them.
        for (std::size_t i = 0; i < fields_.size(); ++i)
            PyStructSequence_SetItem(answer.get(), static_cast<Py_ssize_t>(i),
                                     fields_[i].value(source).release());
        return answer;
    }

private:
    const char* name_;
    const char* doc_;
    std::vector<Field<Source>> fields_;
    Ref type_;
};

// One base unit's figures of a Monte Carlo run: figures[at], and its counts
// against the best base unit when the run paired them.
struct Measured {
    // A reference, so a Measured must not outlive its run. `measured_figures` makes one just for
    // the length of a call.
    const MonteCarloResult& run;
    std::size_t at;
};

// These two overloads let the field list of `figures_fields` serve both sources: its lambdas call
// `figures_of(s)` and need not know whether `s` is the figures themselves or a place in a run.
const Figures& figures_of(const Figures& f) { return f; }
const Figures& figures_of(const Measured& m) { return m.run.figures[m.at]; }

// The fields of both methods' figures: the method first (spelt as the
// planner's option), then the figures both give, then those of the method.
// Money is in the currency, probabilities from 0 to 1.
template <class Source>
std::vector<Field<Source>> figures_fields(const Field<Source>& method,
                                          std::initializer_list<Field<Source>> own) {
    // The order here is the order in the tuple: the method at index 0, the seven shared fields at
    // 1 to 7, and the method's own from 8 on. A field added in the middle moves the index of those
    // after it. Money is held in cents and divided by 100 here, so 12345 becomes 123.45.
    std::vector<Field<Source>> fields{
        method,
        {"p_goal", "the probability of reaching the goal",
         [](const Source& s) { return number(figures_of(s).p_end[0]); }},
        {"p_loss_limit", "the probability of stopping at the loss limit",
         [](const Source& s) { return number(figures_of(s).p_end[1]); }},
        {"p_table_limit", "the probability of stopping at the table limit",
         [](const Source& s) { return number(figures_of(s).p_end[2]); }},
        {"mean_final_balance", "the expected final balance",
         [](const Source& s) { return number(figures_of(s).mean_final_cents / 100.0); }},
        {"mean_loss", "the expected loss, the initial balance minus the final one",
         [](const Source& s) { return number(figures_of(s).mean_loss_cents / 100.0); }},
        {"mean_spins", "the expected number of spins",
         [](const Source& s) { return number(figures_of(s).mean_spins); }},
        {"p95_spins", "the least n with P(spins <= n) >= 0.95",
         [](const Source& s) { return integer(figures_of(s).p95_spins); }},
    };
    fields.insert(fields.end(), own);
    return fields;
}

// A test of the loop by the name the tools know it by; None for none.
Ref stop_name(Stop stop) {
    // Without a default case a compiler can warn when a new Stop is not handled here. Stop::None
    // leaves the switch and ends at None.
    switch (stop) {
        case Stop::LossLimit: return text("loss_limit");
        case Stop::Goal: return text("goal");
        case Stop::TableLimit: return text("table_limit");
        case Stop::None: break;
    }
    return none();
}

// The cents of each final balance, lowest first, and their probabilities.
Ref final_cents(const Figures& f) {
    // Walks the same container in the same order as `final_probability`, so entry i of one list
    // belongs to entry i of the other; a change of order in one must be made in both.
    // PyList_Append takes a reference of its own, so the temporary number keeps and drops its own,
    // with no `release()` as in `ResultType::of`.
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

// A count against the best base unit; None when the run measured one only.
Ref paired(const Measured& m, const std::vector<std::int64_t>& counts) {
    return counts.empty() ? none() : integer(counts[m.at]);
}

// The exact method's reasons for giving way: the limit it met, named as its
// parameter, or balances too far apart for its index.
const char* reason_code(NoExact reason) {
    // The strings are part of what Python code sees: they are repeated in the doc of the `reason`
    // field below, and the two have to change together.
    switch (reason) {
        case NoExact::TooManyStates: return "max_states";
        case NoExact::TooMuchWork: return "max_work";
        case NoExact::TooLong: return "max_seconds";
        case NoExact::TooWide: return "too_wide";
    }
    return "";
}

// Declared ahead because the field list of `run` names it, while its body needs `types()` and so
// the complete ResultTypes.
Ref measured_figures(const MonteCarloResult& run);

// Every type of the module, with the state of the module's body.
struct ResultTypes {
    // The lambdas read the Figures directly, and `final_cents` and `final_probability` are passed
    // by name, as they have the signature a Field wants.
    ResultType<Figures> exact{
        "tessaro_planner._core.ExactFigures", "The figures of one base unit, computed exactly.",
        figures_fields<Figures>(
            {"method", "\"exact\"", [](const Figures&) { return text("exact"); }},
            {
                {"unresolved",
                 "the weight of the sessions still running when the computation stopped, a bound "
                 "on the error of every probability",
                 [](const Figures& f) { return number(f.unresolved); }},
                {"states", "the states of the chain",
                 [](const Figures& f) { return integer(f.states); }},
                {"work", "the work it took, in state updates",
                 [](const Figures& f) { return number(f.work); }},
                {"final_cents", "each final balance in cents, lowest first", final_cents},
                {"final_probability", "the probability of each of final_cents", final_probability},
            })};
    // The source is the enum value itself, turned into a word by `reason_code`, so the answer is a
    // sequence of one field.
    ResultType<NoExact> no_exact{
        "tessaro_planner._core.NoExact",
        "Why the exact method gave no figures.",
        {{"reason",
          "the limit it met (\"max_states\", \"max_work\", \"max_seconds\"), or \"too_wide\": "
          "balances too far apart for its index",
          [](const NoExact& r) { return text(reason_code(r)); }}}};
    // Made for one base unit at a time by `measured_figures`; the counts come from that unit's
    // Figures, but the two paired ones from the run's own arrays, at the same index.
    ResultType<Measured> measured{
        "tessaro_planner._core.MonteCarloFigures",
        "The figures of one base unit, measured on a run's sessions.",
        figures_fields<Measured>(
            {"method", "\"monte-carlo\"", [](const Measured&) { return text("monte-carlo"); }},
            {
                {"sessions", "the sessions played",
                 [](const Measured& m) { return integer(figures_of(m).sessions); }},
                {"goal_count", "the sessions that reached the goal",
                 [](const Measured& m) { return integer(figures_of(m).count_end[0]); }},
                {"loss_limit_count", "the sessions that stopped at the loss limit",
                 [](const Measured& m) { return integer(figures_of(m).count_end[1]); }},
                {"table_limit_count", "the sessions that stopped at the table limit",
                 [](const Measured& m) { return integer(figures_of(m).count_end[2]); }},
                {"sd_final_balance", "the standard deviation of the final balance",
                 [](const Measured& m) { return number(figures_of(m).sd_final_cents / 100.0); }},
                {"sd_spins", "the standard deviation of the number of spins",
                 [](const Measured& m) { return number(figures_of(m).sd_spins); }},
                {"won_not_best",
                 "the sessions it won and the best base unit did not, on the same spins; None "
                 "for a single base unit",
                 [](const Measured& m) { return paired(m, m.run.won_not_best); }},
                {"best_not_won", "the sessions the best base unit won and it did not",
                 [](const Measured& m) { return paired(m, m.run.best_not_won); }},
            })};
    // `complete` decides how much can be read. A run stopped at its limit has no figures, so
    // `best` and `figures` are None, while `spins`, `sessions_done` and `threads` still hold.
    // `best` is an index into `figures`, counted from 0.
    ResultType<MonteCarloResult> run{
        "tessaro_planner._core.MonteCarloRun",
        "A Monte Carlo run: complete, or stopped at its limit of spins.",
        {
            {"complete", "False when it stopped at its limit of spins",
             [](const MonteCarloResult& r) { return truth(r.complete); }},
            {"spins", "the spins played, of all base units together",
             [](const MonteCarloResult& r) { return integer(r.spins); }},
            {"sessions_done", "the sessions played to their end",
             [](const MonteCarloResult& r) { return integer(r.sessions_done); }},
            {"threads", "the threads that played them",
             [](const MonteCarloResult& r) { return integer(r.threads); }},
            {"best", "the base unit with the most sessions that reached the goal; None if stopped",
             [](const MonteCarloResult& r) { return r.complete ? integer(r.best) : none(); }},
            {"figures", "the MonteCarloFigures of each base unit, in order; None if stopped",
             measured_figures},
        }};
    // Each field is one packed array rather than a list of Python numbers. Session i is at byte i
    // of `outcome` and at byte 8 * i of the other three, whose entries are 64-bit.
    ResultType<Replay> replay{
        "tessaro_planner._core.ReplayedSessions",
        "The sessions of a replay, one entry per session in each field, in the order played.",
        {
            {"outcome",
             "bytes: its outcome word's index in OUTCOME_WORDS, or the count of the words for "
             "the last session, unfinished when the spins ran out",
             [](const Replay& r) { return bytes_of(r.outcome); }},
            {"spins", "native 64-bit ints: the spins it played",
             [](const Replay& r) { return bytes_of(r.spins); }},
            {"final_cents", "native 64-bit ints: its final balance in cents",
             [](const Replay& r) { return bytes_of(r.final_cents); }},
            {"first_spin", "native 64-bit ints: the index of its first spin",
             [](const Replay& r) { return bytes_of(r.first_spin); }},
        }};
    // The two shares are optional values, read through the pointer form only once they are known
    // to be set; an unset one becomes None.
    ResultType<FirstStake> first_stake{
        "tessaro_planner._core.FirstStake",
        "The first stake of a session and what the loop's tests make of it.",
        {
            {"stake", "round(2 * base_unit, 2): an int for an int base unit, as the session has it",
             [](const FirstStake& f) {
                 // `whole` picks the Python type, not the amount: a stake of 20.0 is given as the
                 // int 20 when it is set and as the float 20.0 when not.
                 return f.whole ? Ref::steal(PyLong_FromDouble(f.stake.v)) : number(f.stake.v);
             }},
            {"loop_share",
             "round(stake / 6, 2), the share of the stake that the loop holds to the table's "
             "corner limit; None under a rule without a table limit",
             [](const FirstStake& f) { return f.loop_share ? number(*f.loop_share) : none(); }},
            {"word_share",
             "round(stake / 2, 2), the share that the outcome word holds to it (\"Table Limit\" "
             "when over); None under a rule without a table limit",
             [](const FirstStake& f) { return f.word_share ? number(*f.word_share) : none(); }},
            {"stop",
             "the first of the loop's tests that fails before the first round: \"loss_limit\", "
             "\"goal\" or \"table_limit\"; None when the first round is played",
             [](const FirstStake& f) { return stop_name(f.stop); }},
        }};
    // The exception class, null until `add_result_types` makes it; `set_refusal` calls it and so
    // has to come after.
    Ref refusal;
};

// The functions below count on getting the same instance at each call: the types that
// `add_result_types` makes in it are the ones that later answers are built from.
ResultTypes& types() { return capi::kept<ResultTypes>(); }

Ref measured_figures(const MonteCarloResult& run) {
    // A stopped run leaves `figures` empty, and None tells that apart from a complete run of no
    // base units.
    if (!run.complete) return none();
    Ref figures = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(run.figures.size())));
    for (std::size_t m = 0; m < run.figures.size(); ++m)
        PyTuple_SET_ITEM(figures.get(), static_cast<Py_ssize_t>(m),
                         types().measured.of({run, m}).release());
    // PyTuple_SET_ITEM took over each reference and checked nothing, which suits a new tuple that
    // no other code has seen yet. By now all its slots are filled.
    return figures;
}

constexpr const char* kRefusalDoc =
    "A value the core cannot work with, told in the words the planner's user reads. "
    "`setting` names the setting at fault, None where there is none.";

}  // namespace

// Has to run before any answer or refusal is made, since it creates the types they use. A second
// call creates nothing anew: the refusal is guarded by its null test and the others by
// `ResultType::type`, so the module given is bound to the same objects.
void add_result_types(PyObject* module) {
    ResultTypes& t = types();
    if (!t.refusal) {
        // The dictionary becomes the class's attributes, so `setting` reads as None on a Refusal
        // that was never given one. With ValueError as the base, code that catches ValueError
        // catches a Refusal too.
        Ref attributes = Ref::steal(PyDict_New());
        capi::Require(PyDict_SetItemString(attributes.get(), "setting", Py_None));
        t.refusal = Ref::steal(PyErr_NewExceptionWithDoc(
            "tessaro_planner._core.Refusal", kRefusalDoc, PyExc_ValueError, attributes.get()));
    }
    const std::pair<const char*, PyObject*> bound[] = {
        {"Refusal", t.refusal.get()},         {"ExactFigures", t.exact.type()},
        {"NoExact", t.no_exact.type()},       {"MonteCarloFigures", t.measured.type()},
        {"MonteCarloRun", t.run.type()},      {"ReplayedSessions", t.replay.type()},
        {"FirstStake", t.first_stake.type()},
    };
    // PyModule_AddObjectRef takes a reference of its own, so the ones kept in ResultTypes stay
    // valid and the plain pointers in `bound` need no release.
    for (const auto& [name, type] : bound) capi::Require(PyModule_AddObjectRef(module, name, type));
}

// Leaves a Refusal set as the current Python error and returns normally; the caller still has to
// report failure to Python in the usual way. A null `setting` means that no setting is at fault.
void set_refusal(const std::string& message, const char* setting) {
    Borrowed type = types().refusal;
    // Built from the length, not up to a null byte, and decoded as UTF-8, which the message
    // therefore has to be.
    Ref words = Ref::steal(
        PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    Ref error = capi::call(type, words);
    // The temporary made by `text(setting)` lives until the end of the whole statement, so its
    // bare pointer holds through the call, and the attribute then keeps a reference of its own.
    capi::Require(
        PyObject_SetAttrString(error.get(), "setting", setting ? text(setting).get() : Py_None));
    // Passing the finished instance, not the message, is what carries `setting` to the handler.
    // PyErr_SetObject takes its own references, so `error` may go at the end of the function.
    PyErr_SetObject(type.get(), error.get());
}

// This and the answers below create Python objects, so they need the interpreter lock held, unlike
// the computations whose results they take.
Ref exact_answer(const Figures& figures) { return types().exact.of(figures); }

Ref no_exact_answer(NoExact reason) { return types().no_exact.of(reason); }

// Builds the whole tree at once: the `figures` field calls `measured_figures`, which makes a
// MonteCarloFigures for each base unit.
Ref monte_carlo_answer(const MonteCarloResult& run) { return types().run.of(run); }

// The arrays are copied into bytes objects, so the Replay may be dropped once this returns.
Ref replay_answer(const Replay& replay) { return types().replay.of(replay); }

Ref first_stake_answer(const FirstStake& first) { return types().first_stake.of(first); }

}  // namespace planner
