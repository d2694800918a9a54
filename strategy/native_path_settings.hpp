// The money settings of a session on the native path, from the Python
// objects the caller passed: exact ints and floats (see
// rule/native_session.hpp for when it plays). The native path is the
// simulator's; the planner's core, which models that simulator, takes its
// settings from the same numbers here (this header alone of strategy/: it
// needs nothing of the module but the rule and the C-API layer's references).
#pragma once

#include "../capi/ref.hpp"
#include "../rule/native_session.hpp"

#include <optional>

namespace tessaro {

// An exact int or float, as a rule `Number`; nothing for any other object or
// an int beyond the range of a long long.
inline std::optional<Number> exact_number(PyObject* value) {
    if (PyFloat_CheckExact(value)) return float_number(PyFloat_AS_DOUBLE(value));
    if (!PyLong_CheckExact(value)) return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return Number{static_cast<double>(v), true};
}

// The settings on the native path, when it can play them.
inline std::optional<NativeSettings> native_settings(capi::Borrowed base_unit,
                                                     capi::Borrowed initial_balance,
                                                     capi::Borrowed goal, capi::Borrowed max_loss) {
    const auto b = exact_number(base_unit.get()), i = exact_number(initial_balance.get()),
               g = exact_number(goal.get()), m = exact_number(max_loss.get());
    if (!b || !i || !g || !m) return std::nullopt;
    return native_settings(*b, *i, *g, *m);
}

}  // namespace tessaro
