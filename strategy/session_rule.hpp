// The two variants of the progression rule on Python objects: their numbers
// (rule/variants.hpp) made into ints and floats once, at import.
#pragma once

#include "../rule/session_loop.hpp"
#include "arith.hpp"

namespace tessaro {

// The numbers of a variant as Python objects, owned.
using RuleObjects = RuleNumbers<capi::Ref>;

inline capi::Ref number_object(Number n) {
    return capi::Ref::steal(n.integer ? PyLong_FromLong(static_cast<long>(n.value))
                                      : PyFloat_FromDouble(n.value));
}

inline RuleObjects rule_objects(const Variant& v) { return map_numbers(v.numbers, number_object); }

// A variant's objects as the operands of the generic rule.
inline Rule<PyArith> operands(const RuleObjects& objects) {
    return map_numbers(objects, [](const capi::Ref& o) { return capi::Borrowed(o); });
}

// The live session: five squares at level 3, stakes 15/8 and 2/7.5.
inline Rule<PyArith> live_rule() { return operands(constants().live_rule); }

// The simulator: six squares at level 3, stakes 18/8 and 2/9.
inline Rule<PyArith> simulator_rule() { return operands(constants().simulator_rule); }

}  // namespace tessaro
