// Spins drawn natively, exactly as `random.randint(0, 36)` draws them: while
// the `random` global's `randint` is the interpreter's own, untouched chain
// (randint -> randrange -> _randbelow -> getrandbits), a spin is
// getrandbits(6) repeated while it is 37 or more, called straight on the
// generator. Otherwise the looked-up `randint` is called as Python would.
//
// A source made for many spins (an estimate's) goes further: it takes the
// generator's state once (in place from the C generator's object, or with
// the C type's own getstate), draws from a copy of the same Mersenne Twister,
// many spins at a time on the chosen draw path, and puts the state back (in
// place, or with the C type's setstate) before any Python code can run
// (before each check for signals, before calling Python, at the end and on
// every error). In between no Python code runs, so no one else draws from the
// generator meanwhile.
#pragma once

#include "../capi/interpreter_internals.hpp"
#include "../capi/ref.hpp"
#include "../rule/mt19937_draws.hpp"

namespace tessaro {

// Takes the original functions of the random module, once, at import.
void capture_random_originals(PyObject* random_module);

// Chooses the estimate's draw path, at import: the one that
// os.environ["TESSARO_DRAW_PATH"] names ("scalar", "avx2", "avx512"), if set
// and not empty, else the fastest this CPU runs. ImportError for a name that
// is none of them, or a path this CPU does not run.
void choose_draw_path();

// getrandbits(6) on a generator, again while 37 or more: on the state taken
// from it when `taken` is set, else by the C generator's getrandbits.
struct NativeDraw {
    SpinDraws* taken = nullptr;
    PyCFunction getrandbits = nullptr;  // the C generator's getrandbits
    PyObject* generator = nullptr;
    PyObject* six = nullptr;

    long operator()() const {
        if (taken) return taken->spin();
        for (;;) {
            PyObject* bits = getrandbits(generator, six);
            if (!bits) throw capi::PyErrOccurred{};
            const long value = capi::as_long(bits);
            Py_DECREF(bits);
            if (value < 37) return value;
        }
    }
};

class SpinSource {
public:
    // How many spins the source is for: a few (one session), where each is
    // drawn by the generator's getrandbits, or many (an estimate's thousand
    // sessions), worth taking the generator's state for.
    enum Spins { kFew, kMany };

    explicit SpinSource(PyObject* module, Spins spins = kFew);
    // Puts a taken state back, also when an error is on its way up.
    ~SpinSource();
    SpinSource(const SpinSource&) = delete;
    SpinSource& operator=(const SpinSource&) = delete;

    // The next spin, one at a time: true with `number` set when drawn
    // natively, false with `result` set to what the looked-up randint
    // returned.
    bool next(long& number, capi::Ref& result) {
        NativeDraw draw;
        long budget = 0;
        if (lend(draw, budget, false)) {
            give_back(budget - 1);
            number = draw();
            return true;
        }
        result = call_randint();
        return false;
    }

    // While `random.randint` is the interpreter's own: the native draw, good
    // for `budget` spins (until the next check for signals), during which no
    // Python code may run. The spins not used go back with give_back.
    bool lend(NativeDraw& draw, long& budget) { return lend(draw, budget, take_state_); }
    void give_back(long unused) { until_signal_check_ += unused; }
    // The spin from the looked-up randint, after lend said no.
    capi::Ref call_randint();

    // Python code is about to run, or may have run: a taken state goes back
    // to the generator, and the chain is looked up again at the next spin.
    void invalidate() {
        put_state_back();
        checked_ = false;
    }

private:
    bool lend(NativeDraw& draw, long& budget, bool many);
    void find_generator();
    void take_state();
    void put_state_back();

    PyObject* module_;
    const bool take_state_;
    capi::Ref generator_;   // the Random instance drawn from natively, if any
    bool checked_ = false;  // generator_ holds for the spins until a check
    long until_signal_check_ = 0;
    bool taken_ = false;     // the generator's state is in mt_, not in the generator
    bool in_place_ = false;  // while taken: it goes back in place
    capi::Ref state_tuple_;  // while taken: getstate's tuple, for the state to go back in
    Mt19937 mt_;
    SpinDraws draws_;
};

}  // namespace tessaro
