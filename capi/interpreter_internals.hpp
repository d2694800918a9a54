// What the modules read of the interpreter beyond its documented C API, all of
// it here: each read is of CPython 3.12, the one interpreter the modules are
// built for, as the headers they are compiled against lay it out.
//
//  - has_thread_state: whether the calling thread has a thread state, by the
//    interpreter's unchecked getter (PyThreadState_Get aborts without one);
//    the references and the lock guard of this layer ask it.
//  - as_long: a compact int's value, read from the object's own tag and
//    digit (cpython/longintrepr.h) rather than through PyLong_AsLong.
//  - c_function: the C function behind a method descriptor (PyMethodDescrObject,
//    its PyMethodDef and owning type), to call it without the descriptor.
//  - RandomObject: the C generator's object (_random.Random, as
//    Modules/_randommodule.c lays it out): the index of its next word and its
//    624 words, read and written in place rather than through getstate and
//    setstate's tuple of 625 ints. random_layout_holds proves the layout on
//    the running interpreter before any of it is used.
//  The last three are the estimate's speed (strategy/native_draw): a spin
//  drawn by the generator's C getrandbits, called straight, its small result
//  read in place, and the state of an estimate's generator taken and put back
//  in place; the benchmark's baseline (bench/draws.cpp) does the same.
//
// Proved on Linux and on Windows by the tests' layout probe beside this file
// (interpreter_internals_probe.cpp, the test module tessaro_layout_probe): it
// compiles these reads and the layouts they rely on, and
// tests/test_platform_layout.py holds both against the running interpreter
// (sizes and offsets against its own type sizes, each read against what
// Python says of the same object, the C generator's state read and written
// in place against its getstate and setstate) and checks that no other source
// reads the interpreter's internals. The estimate's native draws, built on the
// last three reads, are held to the interpreter's own draws by
// tests/test_native_generator.py, tests/test_native_path.py and, on every
// draw path, tests/test_draw_paths.py; a thread ended while the interpreter
// finalizes, which unwinds with no thread state, by tests/test_threads.py.
#pragma once

#include <Python.h>
#include <cpython/longintrepr.h>
#include <descrobject.h>

#include <cstdint>

namespace capi {

// False in a thread that the interpreter ends while it finalizes: it unwinds
// its stack without a thread state (and without the GIL).
inline bool has_thread_state() { return _PyThreadState_UncheckedGet() != nullptr; }

// The value of an int object: a compact one (a single digit, as every small
// number is) read straight from it, any other by PyLong_AsLong (-1 with an
// error set when it does not fit a long).
inline long as_long(PyObject* number) {
    const PyLongObject* n = reinterpret_cast<const PyLongObject*>(number);
    return PyUnstable_Long_IsCompact(n) ? static_cast<long>(PyUnstable_Long_CompactValue(n))
                                        : PyLong_AsLong(number);
}

// The C function of a method that `type` itself defines in C with exactly
// these calling flags (METH_O, METH_NOARGS...), to be called as that
// signature says; NULL for anything else (a Python function, another type's
// method, other flags).
inline PyCFunction c_function(PyObject* descriptor, PyObject* type, int flags) {
    if (!descriptor || !Py_IS_TYPE(descriptor, &PyMethodDescr_Type)) return nullptr;
    const PyMethodDescrObject* method = reinterpret_cast<const PyMethodDescrObject*>(descriptor);
    if (reinterpret_cast<PyObject*>(PyDescr_TYPE(method)) != type) return nullptr;
    return method->d_method->ml_flags == flags ? method->d_method->ml_meth : nullptr;
}

// The C generator's object: after the object's head, the index of the next
// word to temper (0 to 624) and the 624 words.
struct RandomObject {
    PyObject_HEAD int index;
    std::uint32_t state[624];
};

inline RandomObject* random_object(PyObject* generator) {
    return reinterpret_cast<RandomObject*>(generator);
}

// The 624 words and the index of a C generator, in place (only where
// random_layout_holds): false, nothing read, for an index out of its range.
inline bool read_random_state(PyObject* generator, std::uint32_t* words, int& index) {
    const RandomObject* object = random_object(generator);
    if (object->index < 0 || object->index > 624) return false;
    for (int i = 0; i < 624; ++i) words[i] = object->state[i];
    index = object->index;
    return true;
}

inline void write_random_state(PyObject* generator, const std::uint32_t* words, int index) {
    RandomObject* object = random_object(generator);
    for (int i = 0; i < 624; ++i) object->state[i] = words[i];
    object->index = index;
}

// Whether `type`, the C generator's type with its own C getstate and
// setstate, lays its objects out as RandomObject: its objects are that size,
// and on a generator it makes, a state put by setstate reads back in place,
// and a state written in place is what getstate gives. False (with no error
// set) otherwise, or when any call fails.
inline bool random_layout_holds(PyTypeObject* type, PyCFunction getstate, PyCFunction setstate) {
    constexpr int kWords = 624;
    if (!getstate || !setstate || type->tp_basicsize != sizeof(RandomObject) ||
        type->tp_itemsize != 0)
        return false;
    PyObject* generator = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type));
    PyObject* put = PyTuple_New(kWords + 1);
    PyObject* got = nullptr;
    bool holds = generator && put && PyObject_TypeCheck(generator, type);
    // Words with every bit somewhere, and an index inside the block.
    for (int i = 0; holds && i <= kWords; ++i) {
        const unsigned long word = i == kWords ? 17ul : 0x9e3779b9ul * (i + 1ul) & 0xfffffffful;
        PyObject* number = PyLong_FromUnsignedLong(word);
        holds = number && PyTuple_SetItem(put, i, number) == 0;
    }
    PyObject* done = holds ? setstate(generator, put) : nullptr;
    holds = done != nullptr;
    Py_XDECREF(done);
    RandomObject* object = holds ? random_object(generator) : nullptr;
    for (int i = 0; holds && i < kWords; ++i) holds = object->state[i] == (0x9e3779b9u * (i + 1u));
    if (holds && object->index == 17) {
        for (int i = 0; i < kWords; ++i) object->state[i] ^= 0xa5a5a5a5u + i;
        object->index = 300;
        got = getstate(generator, nullptr);
        holds = got && PyTuple_CheckExact(got) && PyTuple_GET_SIZE(got) == kWords + 1;
        for (int i = 0; holds && i <= kWords; ++i) {
            const unsigned long want =
                i == kWords ? 300ul : (0x9e3779b9u * (i + 1u)) ^ (0xa5a5a5a5u + i);
            holds = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(got, i)) == want;
        }
    } else {
        holds = false;
    }
    Py_XDECREF(got);
    Py_XDECREF(put);
    Py_XDECREF(generator);
    PyErr_Clear();
    return holds;
}

}  // namespace capi
