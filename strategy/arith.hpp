// Money arithmetic on Python objects, exactly as Python code would do it: the
// number protocol for operators, the built-in `round` taken at import, rich
// comparisons followed by a truth test.
#pragma once

#include "../capi/ref.hpp"
#include "constants.hpp"

namespace tessaro {

struct PyArith {
    using Num = capi::Ref;           // a value the rule computes
    using Operand = capi::Borrowed;  // a value or a constant it reads

    static Num round2(Operand x) { return capi::call(constants().round, x, constants().ndigits); }
    static Num add(Operand a, Operand b) { return Num::steal(PyNumber_Add(a.get(), b.get())); }
    static Num sub(Operand a, Operand b) { return Num::steal(PyNumber_Subtract(a.get(), b.get())); }
    static Num mul(Operand a, Operand b) { return Num::steal(PyNumber_Multiply(a.get(), b.get())); }
    static Num div(Operand a, Operand b) {
        return Num::steal(PyNumber_TrueDivide(a.get(), b.get()));
    }
    // `a += b` and `a -= b`.
    static Num iadd(Operand a, Operand b) {
        return Num::steal(PyNumber_InPlaceAdd(a.get(), b.get()));
    }
    static Num isub(Operand a, Operand b) {
        return Num::steal(PyNumber_InPlaceSubtract(a.get(), b.get()));
    }
    static bool ge(Operand a, Operand b) { return compare(a, b, Py_GE); }
    static bool lt(Operand a, Operand b) { return compare(a, b, Py_LT); }
    static bool le(Operand a, Operand b) { return compare(a, b, Py_LE); }
    static bool gt(Operand a, Operand b) { return compare(a, b, Py_GT); }
    static bool eq(Operand a, Operand b) { return compare(a, b, Py_EQ); }
    static bool ne(Operand a, Operand b) { return compare(a, b, Py_NE); }
    // The int 0.
    static Operand zero() { return constants().zero; }

private:
    static bool compare(Operand a, Operand b, int op) {
        return capi::truth(Num::steal(PyObject_RichCompare(a.get(), b.get(), op)));
    }
};

}  // namespace tessaro
