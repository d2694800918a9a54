// In Python terms:
//
//     def set(first: float, every: float, signum: int) -> None: ...
//
// A timer for the tests on Windows, where the interpreter has no
// signal.setitimer: after `first` seconds, and then every `every` seconds
// (none after the first when 0), a thread of its own calls
// PyErr_SetInterruptEx(signum), as a signal from the system would, without
// the interpreter lock; so it reaches native code that holds the lock, at
// that code's own checks for signals. A `first` of 0 stops it. Each call
// ends the timer before it (joined, so no interrupt of it comes after the
// call returns). The system's timers are not used: Wine's timer queue and
// thread pool fail now and then when timers are made and deleted by the
// thousand.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex guard;
std::condition_variable woken;
bool stopping = false;
std::thread timer;

void run(Clock::duration first, Clock::duration every, int signum) {
    std::unique_lock<std::mutex> lock(guard);
    Clock::time_point due = Clock::now() + first;
    while (!woken.wait_until(lock, due, [] { return stopping; })) {
        PyErr_SetInterruptEx(signum);
        if (every == Clock::duration::zero()) return;
        due += every;
    }
}

void stop() {
    {
        std::lock_guard<std::mutex> lock(guard);
        stopping = true;
    }
    woken.notify_all();
    if (timer.joinable()) timer.join();
    stopping = false;
}

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

PyObject* set(PyObject*, PyObject* args) {
    double first = 0, every = 0;
    int signum = 0;
    if (!PyArg_ParseTuple(args, "ddi", &first, &every, &signum)) return nullptr;
    PyThreadState* state = PyEval_SaveThread();
    bool started = true;
    stop();
    if (first > 0) {
        try {
            timer = std::thread(run, seconds(first), seconds(every > 0 ? every : 0), signum);
        } catch (const std::system_error&) {
            started = false;
        }
    }
    PyEval_RestoreThread(state);
    if (!started) return PyErr_Format(PyExc_OSError, "the timer's thread could not start");
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"set", set, METH_VARARGS, "set(first, every, signum): interrupts after first, then every."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "tessaro_interrupt_timer", nullptr, -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_tessaro_interrupt_timer() { return PyModule_Create(&module); }
