// The draw of a cycle's squares: one pair of squares per dozen, which pair
// serves level 1 and which holds the level 3 square (alternating with
// `permute`), and the winning numbers of each level.
#include "live_session.hpp"

namespace tessaro {

namespace {

using A = PyArith;

Ref int_list(std::initializer_list<PyObject*> items) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (PyObject* item : items) PyList_SET_ITEM(list.get(), i++, item);
    return list;
}

// random.choice([a, b]), with a new two-item list at every call.
Ref choose(Session& s, long a, long b) {
    Ref options = int_list({PyLong_FromLong(a), PyLong_FromLong(b)});
    if (!PyList_GET_ITEM(options.get(), 0) || !PyList_GET_ITEM(options.get(), 1))
        throw capi::PyErrOccurred{};
    return choice(s.module, options);
}

// [choice([a, a + 1]), choice([b, b + 1])]
Ref draw_pair(Session& s, long a, long b) {
    Ref first = choose(s, a, a + 1);
    Ref second = choose(s, b, b + 1);
    return int_list({first.release(), second.release()});
}

// The numbers a square n covers: n, n + 1, n + 3, n + 4, appended to `out`.
void append_covered(PyObject* out, capi::Borrowed square) {
    const Constants& k = constants();
    capi::Require(PyList_Append(out, square.get()));
    for (const Ref& offset : k.corner_offsets)
        capi::Require(PyList_Append(out, A::add(square, offset).get()));
}

Ref item(capi::Borrowed list, capi::Borrowed position) {
    return Ref::steal(PyObject_GetItem(list.get(), position.get()));
}

// The 8 numbers of a pair [a, b].
Ref pair_numbers(const Ref& pair) {
    Ref numbers = Ref::steal(PyList_New(0));
    append_covered(numbers.get(), item(pair, constants().zero));
    append_covered(numbers.get(), item(pair, constants().one));
    return numbers;
}

// The 4 numbers of the square at `position` of `pair`.
Ref square_numbers(const Ref& pair, const Ref& position) {
    Ref numbers = Ref::steal(PyList_New(0));
    append_covered(numbers.get(), item(pair, position));
    return numbers;
}

}  // namespace

void draw_squares(Session& s) {
    s.squares_for_dozen_1 = draw_pair(s, 1, 7);
    s.squares_for_dozen_2 = draw_pair(s, 13, 19);
    s.squares_for_dozen_3 = draw_pair(s, 25, 31);
    s.winning_results_on_level_2 = pair_numbers(s.squares_for_dozen_2);
    if (!s.permute) {
        s.winning_results_on_level_1 = pair_numbers(s.squares_for_dozen_1);
        s.index = choose(s, 0, 1);
        s.winning_results_on_level_3 = square_numbers(s.squares_for_dozen_3, s.index);
    } else {
        // The high pair serves level 1 and the low pair holds the level 3 square.
        s.index = choose(s, 0, 1);
        s.winning_results_on_level_3 = square_numbers(s.squares_for_dozen_1, s.index);
        s.winning_results_on_level_1 = pair_numbers(s.squares_for_dozen_3);
        std::swap(s.squares_for_dozen_1, s.squares_for_dozen_3);
    }
    s.session_reset = false;
}

}  // namespace tessaro
