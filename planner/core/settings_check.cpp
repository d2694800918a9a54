// The planner's settings checked, each refusal in the words the user reads
// (see settings_check.hpp for what is checked here and what is not).
#include "settings_check.hpp"

#include "../../strategy/native_path_settings.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace planner {

using capi::Borrowed;
using capi::Ref;

namespace {

// The native money takes amounts whose sizes, the base unit's included, add
// up to less than this (2**35).
constexpr double kMoneyLimit = 34359738368.0;
// The least base unit whose first stake, round(2 * base_unit, 2), is not 0.
constexpr const char* kSmallestBaseUnit = "0.0025";
// The least base unit of a classic system whose stake, round(base_unit, 2),
// is not 0.
constexpr const char* kSmallestSystemUnit = "0.005";

std::string utf8_of(const Ref& text) {
    const char* utf8 = PyUnicode_AsUTF8(text.get());
    if (!utf8) throw capi::PyErrOccurred{};
    return utf8;
}

// The digits of a float's repr spelt out in full, without exponent and
// without trailing zeros: "1e-05" is 0.00001, "100.0" is 100.
std::string spelt_out(const std::string& shortest) {
    std::size_t at = 0;
    std::string sign;
    if (shortest[at] == '-') sign = shortest.substr(at++, 1);
    const std::size_t e = shortest.find_first_of("eE", at);
    const std::string mantissa = shortest.substr(at, e == std::string::npos ? e : e - at);
    long exponent = e == std::string::npos ? 0 : std::stol(shortest.substr(e + 1));
    const std::size_t point = mantissa.find('.');
    std::string digits = mantissa;
    long whole = static_cast<long>(mantissa.size());
    if (point != std::string::npos) {
        digits.erase(point, 1);
        whole = static_cast<long>(point);
    }
    whole += exponent;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return sign + "0";
    digits.erase(0, first);
    whole -= static_cast<long>(first);
    digits.erase(digits.find_last_not_of('0') + 1);
    const long n = static_cast<long>(digits.size());
    if (whole <= 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
    if (whole >= n) return sign + digits + std::string(static_cast<std::size_t>(whole - n), '0');
    return sign + digits.substr(0, static_cast<std::size_t>(whole)) + "." +
           digits.substr(static_cast<std::size_t>(whole));
}

// Spelt out, an amount longer than this reads worse than its exponent form.
constexpr std::size_t kLongestSpeltOut = 20;

// An amount as the user wrote it, not in exponent form while its digits are
// few (3000000, not 3e+06; 0.00001), else as its repr (1e-300, not 0.000...
// and 300 digits); anything but a finite float as its repr.
std::string plain(Borrowed value) {
    if (PyFloat_Check(value.get()) && std::isfinite(PyFloat_AS_DOUBLE(value.get()))) {
        const std::string shortest = repr(value);
        const std::string spelt = spelt_out(shortest);
        return spelt.size() <= kLongestSpeltOut ? spelt : shortest;
    }
    return repr(value);
}

// A money value with thousands separators, as Python's format(value, ",")
// gives it, without a trailing ".0".
std::string amount(Borrowed value) {
    Ref spec = Ref::steal(PyUnicode_FromString(","));
    std::string text = utf8_of(Ref::steal(PyObject_Format(value.get(), spec.get())));
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

std::string amount(double value) { return amount(Ref::steal(PyFloat_FromDouble(value))); }

bool exact_type(Borrowed value) {
    return PyFloat_CheckExact(value.get()) || PyLong_CheckExact(value.get());
}

// The size of an exact int or float as a float, as abs(float(value)); an int
// beyond every float is infinitely large.
double size_of(Borrowed value) {
    if (PyFloat_CheckExact(value.get())) return std::fabs(PyFloat_AS_DOUBLE(value.get()));
    const double v = PyLong_AsDouble(value.get());
    if (v == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw capi::PyErrOccurred{};
        PyErr_Clear();
        return std::numeric_limits<double>::infinity();
    }
    return std::fabs(v);
}

bool positive(Borrowed value) {
    if (PyFloat_CheckExact(value.get())) return PyFloat_AS_DOUBLE(value.get()) > 0;
    Ref zero = Ref::steal(PyLong_FromLong(0));
    return capi::Require(PyObject_RichCompareBool(value.get(), zero.get(), Py_GT)) == 1;
}

// One of the four money values: its words in a message, its setting.
struct Amount {
    const char* words;
    const char* setting;
    Borrowed value;
};

// An exact int or float, finite: the test every money value passes first.
void check_number(const Amount& a, const char* article) {
    const std::string name = std::string(article) + a.words;
    if (!exact_type(a.value))
        refuse(name + " must be an int or a float, not " + repr(a.value), a.setting);
    if (PyFloat_CheckExact(a.value.get()) && !std::isfinite(PyFloat_AS_DOUBLE(a.value.get())))
        refuse(name + " must be a finite number, not " + repr(a.value), a.setting);
}

// The native money's bound on the four amounts together: the largest one is
// at fault, and the others say how large it may be.
void check_sizes(const Amount (&amounts)[4]) {
    double total = 0;
    for (const Amount& a : amounts) total += size_of(a.value);
    if (total < kMoneyLimit) return;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (size_of(amounts[i].value) > size_of(amounts[largest].value)) largest = i;
    const Amount& fault = amounts[largest];
    double others = 0;
    std::string given;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == largest) continue;
        others += size_of(amounts[i].value);
        // "a, b and c", as the three others are listed.
        given += listed == 0 ? "" : listed == 1 ? ", " : " and ";
        given += std::string(amounts[i].words) + " " + amount(amounts[i].value);
        ++listed;
    }
    const double most = kMoneyLimit - others;
    if (most > 0)
        refuse(amount(fault.value) + " is too large: with " + given + ", the " + fault.words +
                   " must be below " + amount(most) +
                   " (the four amounts together must stay below " + amount(kMoneyLimit) + ")",
               fault.setting);
    refuse(amount(fault.value) +
               " is too large, and so is the rest: the base unit, initial balance, goal and loss "
               "limit together must stay below " +
               amount(kMoneyLimit) + ", not " + amount(total),
           fault.setting);
}

}  // namespace

[[noreturn]] void refuse(const std::string& message, const char* setting) {
    set_refusal(message, setting);
    throw capi::PyErrOccurred{};
}

std::string repr(Borrowed value) { return utf8_of(Ref::steal(PyObject_Repr(value.get()))); }

const Variant& rule_of(Borrowed rule) {
    std::string names;
    for (const Variant* v : tessaro::kVariants) {
        if (PyUnicode_Check(rule.get()) &&
            PyUnicode_CompareWithASCIIString(rule.get(), v->name) == 0)
            return *v;
        names += (names.empty() ? "" : ", ") + std::string(v->name);
    }
    refuse("rule must be one of " + names + ", not " + repr(rule), "rule");
}

// An int beyond a long long is beyond every stake too, and its double
// compares with the stakes as the int does.
double corner_limit(Borrowed max_corner) {
    PyObject* v = max_corner.get();
    if (v == Py_None) return std::numeric_limits<double>::infinity();
    if (PyFloat_CheckExact(v) && !std::isnan(PyFloat_AS_DOUBLE(v))) return PyFloat_AS_DOUBLE(v);
    if (PyLong_CheckExact(v)) {
        int overflow = 0;
        const long long whole = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (whole == -1 && PyErr_Occurred()) throw capi::PyErrOccurred{};
        if (overflow) return overflow * std::numeric_limits<double>::infinity();
        return static_cast<double>(whole);
    }
    refuse("the table limit must be a number, not " + repr(max_corner), "max_corner");
}

namespace {

// The money settings checked and made native money, as every model takes them.
NativeSettings native_settings_of(Borrowed base_unit, Borrowed initial_balance, Borrowed goal,
                                  Borrowed max_loss) {
    const Amount amounts[4] = {{"base unit", "base_units", base_unit},
                               {"initial balance", "initial_balance", initial_balance},
                               {"goal", "goal", goal},
                               {"loss limit", "max_loss", max_loss}};
    for (std::size_t i = 1; i < 4; ++i) check_number(amounts[i], "the ");
    check_number(amounts[0], "a ");
    if (!positive(base_unit))
        refuse("a base unit must be positive, not " + plain(base_unit), "base_units");
    check_sizes(amounts);
    const auto settings = tessaro::native_settings(base_unit, initial_balance, goal, max_loss);
    // Every value the native money refuses was refused above.
    if (!settings)
        throw std::logic_error("money settings passed their check but not the native money");
    return *settings;
}

// The base units of a sequence, in its order; at least one.
std::vector<Borrowed> base_units_of(const Ref& units) {
    const Py_ssize_t n = PyList_GET_SIZE(units.get());
    if (n == 0) refuse("no base unit to plan for", "base_units");
    std::vector<Borrowed> items;
    for (Py_ssize_t i = 0; i < n; ++i) items.emplace_back(PyList_GET_ITEM(units.get(), i));
    return items;
}

}  // namespace

SessionModel model_of(const Variant& rule, Borrowed base_unit, Borrowed initial_balance,
                      Borrowed goal, Borrowed max_loss, double max_corner) {
    SessionModel model(rule, native_settings_of(base_unit, initial_balance, goal, max_loss),
                       max_corner);
    if (model.never_ends())
        refuse("base unit " + plain(base_unit) +
                   ": the first stake, two base units to the cent, is 0, so a session never "
                   "ends: a base unit must be at least " +
                   kSmallestBaseUnit,
               "base_units");
    return model;
}

std::vector<SessionModel> models_of(const Variant& rule, Borrowed base_units,
                                    Borrowed initial_balance, Borrowed goal, Borrowed max_loss,
                                    double max_corner) {
    const Ref units = Ref::steal(PySequence_List(base_units.get()));
    std::vector<SessionModel> models;
    for (Borrowed unit : base_units_of(units))
        models.push_back(model_of(rule, unit, initial_balance, goal, max_loss, max_corner));
    return models;
}

const System& system_of(Borrowed system) {
    std::string keys;
    for (const System& s : tessaro::kSystems) {
        if (PyUnicode_Check(system.get()) &&
            PyUnicode_CompareWithASCIIString(system.get(), s.key) == 0)
            return s;
        keys += (keys.empty() ? "" : ", ") + std::string(s.key);
    }
    refuse("system must be one of " + keys + ", not " + repr(system), "system");
}

SystemModel system_model_of(const System& system, Borrowed base_unit, Borrowed initial_balance,
                            Borrowed goal, Borrowed max_loss, double max_table,
                            SystemModel::Memory memory) {
    SystemModel model(system, native_settings_of(base_unit, initial_balance, goal, max_loss),
                      max_table, memory);
    if (model.unit_cents() == 0 && model.goes_on(model.start()))
        refuse("base unit " + plain(base_unit) +
                   ": a stake of one base unit to the cent is 0, so a session never ends: a "
                   "base unit must be at least " +
                   kSmallestSystemUnit,
               "base_units");
    return model;
}

std::vector<SystemModel> system_models_of(const System& system, Borrowed base_units,
                                          Borrowed initial_balance, Borrowed goal,
                                          Borrowed max_loss, double max_table,
                                          SystemModel::Memory memory) {
    const Ref units = Ref::steal(PySequence_List(base_units.get()));
    std::vector<SystemModel> models;
    for (Borrowed unit : base_units_of(units))
        models.push_back(
            system_model_of(system, unit, initial_balance, goal, max_loss, max_table, memory));
    return models;
}

long long count_of(Borrowed value, const char* setting, long long least) {
    int overflow = 0;
    long long v = least - 1;
    if (PyLong_CheckExact(value.get())) {
        v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
        if (v == -1 && PyErr_Occurred()) throw capi::PyErrOccurred{};
        // More than a long long holds is as many as any bound allows.
        if (overflow > 0) v = std::numeric_limits<long long>::max();
    }
    if (overflow < 0 || v < least)
        refuse(std::string(setting) + " must be a whole number of at least " +
                   std::to_string(least) + ", not " + repr(value),
               setting);
    return v;
}

double limit_of(Borrowed value, const char* setting) {
    double v = std::numeric_limits<double>::quiet_NaN();
    if (PyFloat_CheckExact(value.get())) {
        v = PyFloat_AS_DOUBLE(value.get());
    } else if (PyLong_CheckExact(value.get()) && positive(value)) {
        v = size_of(value);  // an int beyond every float: no limit
    }
    if (!(v > 0))
        refuse(std::string(setting) + " must be a positive number, not " + repr(value), setting);
    return v;
}

unsigned long long seed_of(Borrowed seed) {
    if (!PyLong_Check(seed.get())) refuse("seed must be an int, not " + repr(seed), "seed");
    const unsigned long long v = PyLong_AsUnsignedLongLong(seed.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw capi::PyErrOccurred{};
        PyErr_Clear();
        refuse("seed must be a whole number from 0 to " +
                   std::to_string(std::numeric_limits<unsigned long long>::max()) + ", not " +
                   repr(seed),
               "seed");
    }
    return v;
}

}  // namespace planner
