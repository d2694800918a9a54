// Putting a round's stake on the table, level by level, and settling it.
#include "live_session.hpp"

namespace tessaro {

namespace {

using A = PyArith;
using capi::Borrowed;

[[noreturn]] void unpack_error(Py_ssize_t found) {
    if (found > 2)
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", Py_ssize_t{2});
    else
        PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", found,
                     found == 1 ? "" : "s");
    throw capi::PyErrOccurred{};
}

// `chip, count = pair`: exactly two values.
void unpack_pair(Borrowed pair, Ref& chip, Ref& count) {
    PyObject* p = pair.get();
    if (PyTuple_CheckExact(p) || PyList_CheckExact(p)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(p);
        if (size != 2) unpack_error(size);
        chip = Ref::borrow(PySequence_Fast_GET_ITEM(p, 0));
        count = Ref::borrow(PySequence_Fast_GET_ITEM(p, 1));
        return;
    }
    PyObject* iterator = PyObject_GetIter(p);
    if (!iterator) {
        // Unpacking words the error of an object that cannot be iterated at all.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !Py_TYPE(p)->tp_iter && !PySequence_Check(p))
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(p)->tp_name);
        throw capi::PyErrOccurred{};
    }
    Ref values = Ref::steal(iterator);
    Ref got[2];
    for (Py_ssize_t i = 0; i < 2; ++i) {
        PyObject* next = PyIter_Next(values.get());
        if (!next) {
            if (PyErr_Occurred()) throw capi::PyErrOccurred{};
            unpack_error(i);
        }
        got[i] = Ref::steal(next);
    }
    if (PyObject* extra = PyIter_Next(values.get())) {
        Py_DECREF(extra);
        unpack_error(3);
    }
    if (PyErr_Occurred()) throw capi::PyErrOccurred{};
    chip = std::move(got[0]);
    count = std::move(got[1]);
}

// The chips of the current breakdown on one square: for every (chip, count)
// pair, the chip selected once and the square clicked `count` times, with a
// short wait after every click.
void put_chips(Session& s, Borrowed square) {
    const Constants& k = constants();
    Ref items = Ref::steal(PyObject_GetAttr(s.unit_counts_dict.get(), k.items.get()));
    Ref pairs = Ref::steal(PyObject_GetIter(capi::call(items).get()));
    while (PyObject* next = PyIter_Next(pairs.get())) {
        Ref pair = Ref::steal(next);
        Ref base_unit_1, count;
        unpack_pair(pair, base_unit_1, count);
        s.host.click_at_base_unit(s.casino, s.table, s.currency, base_unit_1, s.money.balance,
                                  s.initial_balance, s.version);
        Ref clicks = Ref::steal(PyObject_GetIter(capi::call(k.range, count).get()));
        while (PyObject* click = PyIter_Next(clicks.get())) {
            Py_DECREF(click);
            s.host.click_on_square(s.casino, s.table, square);
            sleep(s.module, k.click_wait);
        }
        if (PyErr_Occurred()) throw capi::PyErrOccurred{};
    }
    if (PyErr_Occurred()) throw capi::PyErrOccurred{};
}

// unit_counts_dict = find_best_combination(..., round(bet_amount / parts, 2), ...)
void break_into_chips(Session& s, Borrowed parts) {
    s.unit_counts_dict = s.host.find_best_combination(
        s.casino, s.table, s.currency, [&] { return A::round2(A::div(s.money.bet_amount, parts)); },
        s.version);
}

void press(Session& s, Borrowed button) {
    s.host.click_button(button, s.casino, s.table, s.initial_balance, s.version);
    sleep(s.module, constants().button_wait);
}

Ref square(const Ref& pair, const char* name, Borrowed position) {
    return Ref::steal(PyObject_GetItem(bound(pair, name).get(), position.get()));
}

Ref dozen_1(const Session& s, Borrowed i) {
    return square(s.squares_for_dozen_1, "squares_for_dozen_1", i);
}
Ref dozen_2(const Session& s, Borrowed i) {
    return square(s.squares_for_dozen_2, "squares_for_dozen_2", i);
}
Ref dozen_3(const Session& s, Borrowed i) {
    return square(s.squares_for_dozen_3, "squares_for_dozen_3", i);
}

// Level 1: half the stake on each of the two level 1 squares, the square at
// `index` first.
void place_level_1(Session& s) {
    const Constants& k = constants();
    break_into_chips(s, k.level_1_parts);
    const Ref& index = bound(s.index, "index");
    put_chips(s, dozen_1(s, index));
    Ref other = Ref::steal(PyNumber_Remainder(A::add(index, k.one).get(), k.level_1_parts.get()));
    put_chips(s, dozen_1(s, other));
}

// Level 2: the level 1 bets repeated, an eighth of the stake on each level 2
// square, then everything doubled: a quarter of the stake on four squares.
void place_level_2(Session& s) {
    const Constants& k = constants();
    break_into_chips(s, k.level_2_parts);
    press(s, k.click_at_repeat);
    put_chips(s, dozen_2(s, k.zero));
    put_chips(s, dozen_2(s, k.one));
    press(s, k.click_at_double);
}

// Level 3: the level 2 bets repeated, a fifteenth of the stake added on each
// of those four squares and a fifth on the level 3 square: a fifth on five.
void place_level_3(Session& s) {
    const Constants& k = constants();
    break_into_chips(s, k.level_3_parts);
    press(s, k.click_at_repeat);
    put_chips(s, dozen_1(s, k.zero));
    put_chips(s, dozen_1(s, k.one));
    put_chips(s, dozen_2(s, k.zero));
    put_chips(s, dozen_2(s, k.one));
    break_into_chips(s, k.level_3_square_parts);
    put_chips(s, dozen_3(s, bound(s.index, "index")));
}

}  // namespace

void place_bets(Session& s) {
    switch (s.money.level) {
        case 1: place_level_1(s); break;
        case 2: place_level_2(s); break;
        case 3:
            if (!s.should_I_repeat) {
                place_level_3(s);
            } else {
                // The same level 3 round again: the table's repeat button only.
                press(s, constants().click_at_repeat);
                s.should_I_repeat = false;
            }
            break;
        default: break;
    }
}

bool settlement(Session& s) {
    const Constants& k = constants();
    s.money.balance = A::isub(s.money.balance, A::round2(s.money.bet_amount));
    s.money.balance = A::round2(s.money.balance);
    sleep(s.module, k.settle_wait);
    s.just_start = false;
    return capi::truth(s.host.bet_time_closed(s.casino, s.table));
}

}  // namespace tessaro
