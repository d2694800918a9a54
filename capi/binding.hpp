// Argument binding of the entry points: every parameter is required and may be
// given by position or by keyword, but for the last few of some, which may
// be given by keyword only, or left out (None); a wrong call raises
// TypeError with the messages Python users know from generated extension
// functions.
#pragma once

#include "ref.hpp"

#include <cstddef>
#include <vector>

namespace capi {

// The name and parameter names of one entry point, the names interned once.
class Signature {
public:
    // The last `keyword_only` of the `count` parameters are optional and
    // given by keyword only.
    Signature(const char* name, const char* const* params, std::size_t count,
              std::size_t keyword_only = 0);
    const char* name() const { return name_; }
    std::size_t size() const { return params_.size(); }
    // Binds `args` and `kwargs` (NULL or a dict) to the parameters, in order,
    // into `out` (None for an optional one left out). Raises TypeError on a
    // wrong call. The values are held as
    // references of their own: a keyword dict can be changed by a key's
    // `__eq__` while it is searched.
    void bind(PyObject* args, PyObject* kwargs, Ref* out) const;

private:
    [[noreturn]] void count_error(Py_ssize_t given) const;
    void check_leftover_keywords(PyObject* kwargs, Py_ssize_t positional) const;

    const char* name_;
    std::vector<Ref> params_;
    std::size_t positional_;  // the parameters that may be given by position
};

}  // namespace capi
