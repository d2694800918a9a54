/*
 * Matches a call's positional tuple and keyword dict to a fixed parameter list, filling one slot
 * per parameter. Positional values go in first, then each remaining slot is looked up by name, and
 * a count of the keywords used shows whether any are left to report. Failures set a Python
 * TypeError, or keep the one a lookup raised, before throwing `PyErrOccurred`.
 */
#include "binding.hpp"

namespace capi {

// `keyword_only` must not exceed `count`, or the unsigned subtraction wraps; 6 parameters with 2
// keyword-only leave 4 positional.
Signature::Signature(const char* name, const char* const* params, std::size_t count,
                     std::size_t keyword_only)
    : name_(name), positional_(count - keyword_only) {
    for (std::size_t i = 0; i < count; ++i) params_.push_back(interned(params[i]));
}

void Signature::count_error(Py_ssize_t given) const {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 name_, "exactly", static_cast<Py_ssize_t>(positional_), "s", given);
    throw PyErrOccurred{};
}

void Signature::bind(PyObject* args, PyObject* kwargs, Ref* out) const {
    const Py_ssize_t n = static_cast<Py_ssize_t>(size());
    const Py_ssize_t np = static_cast<Py_ssize_t>(positional_);
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    if (!kwargs) {
        if (positional != np) count_error(positional);
        for (Py_ssize_t i = 0; i < np; ++i) out[i] = Ref::borrow(PyTuple_GET_ITEM(args, i));
        for (Py_ssize_t i = np; i < n; ++i) out[i] = Ref::borrow(Py_None);
        return;
    }
    if (positional > np) count_error(positional);
    for (Py_ssize_t i = 0; i < positional; ++i) out[i] = Ref::borrow(PyTuple_GET_ITEM(args, i));
    Py_ssize_t bound = 0;  // by keyword
    for (Py_ssize_t i = positional; i < n; ++i) {
        PyObject* value = PyDict_GetItemWithError(kwargs, params_[i].get());
        if (!value) {
            if (PyErr_Occurred()) throw PyErrOccurred{};
            // Slots fill in order, so `i` values are bound before the first gap: with three
            // required, `f(1, c=3)` reports 1 given.
            if (i < np) count_error(i);
            out[i] = Ref::borrow(Py_None);
            continue;
        }
        out[i] = Ref::borrow(value);
        ++bound;
    }
    // Each bound keyword accounts for one dict entry, so a larger dict holds an unknown name or
    // one already given by position.
    if (PyDict_GET_SIZE(kwargs) > bound) check_leftover_keywords(kwargs, positional);
}

// Reports the first keyword, in the dict's order, that bound no parameter.
void Signature::check_leftover_keywords(PyObject* kwargs, Py_ssize_t positional) const {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", name_);
            throw PyErrOccurred{};
        }
        Py_ssize_t match = -1;
        for (std::size_t i = 0; i < size() && match < 0; ++i)
            if (PyUnicode_Compare(key, params_[i].get()) == 0) match = static_cast<Py_ssize_t>(i);
        // With one positional value, keyword `a` for parameter 0 gives match 0 < 1, a duplicate;
        // an unknown name stays -1.
        if (match >= positional) continue;  // bound by this keyword
        if (match >= 0)
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         name_, key);
        else
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", name_,
                         key);
        throw PyErrOccurred{};
    }
}

}  // namespace capi
