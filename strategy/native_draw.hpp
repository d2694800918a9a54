// Spins drawn natively, exactly as `random.randint(0, 36)` draws them: while
// the `random` global's `randint` is the interpreter's own, untouched chain
// (randint -> randrange -> _randbelow -> getrandbits), a spin is
// getrandbits(6) repeated while it is 37 or more, called straight on the
// generator. Otherwise the looked-up `randint` is called as Python would.
#pragma once

#include "../capi/ref.hpp"

#include <cpython/longintrepr.h>

namespace tessaro {

// Takes the original functions of the random module, once, at import.
void capture_random_originals(PyObject* random_module);

// getrandbits(6) on a generator, again while 37 or more.
struct NativeDraw {
    PyCFunction getrandbits;  // the C generator's getrandbits
    PyObject* generator;
    PyObject* six;

    long operator()() const {
        for (;;) {
            PyObject* bits = getrandbits(generator, six);
            if (!bits) throw capi::PyErrOccurred{};
            PyLongObject* number = reinterpret_cast<PyLongObject*>(bits);
            const long value = PyUnstable_Long_IsCompact(number)
                                   ? static_cast<long>(PyUnstable_Long_CompactValue(number))
                                   : PyLong_AsLong(bits);
            Py_DECREF(bits);
            if (value < 37) return value;
        }
    }
};

class SpinSource {
public:
    explicit SpinSource(PyObject* module) : module_(module) {}

    // The next spin: true with `number` set when drawn natively, false with
    // `result` set to what the looked-up randint returned.
    bool next(long& number, capi::Ref& result) {
        NativeDraw draw;
        long budget = 0;
        if (lend(draw, budget)) {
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
    bool lend(NativeDraw& draw, long& budget);
    void give_back(long unused) { until_signal_check_ += unused; }
    // The spin from the looked-up randint, after lend said no.
    capi::Ref call_randint();

    // Python code may have run: the chain is looked up again at the next spin.
    void invalidate() { checked_ = false; }

private:
    void find_generator();

    PyObject* module_;
    capi::Ref generator_;   // the Random instance drawn from natively, if any
    bool checked_ = false;  // generator_ holds for the spins until a check
    long until_signal_check_ = 0;
};

}  // namespace tessaro
