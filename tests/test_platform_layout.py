"""The build's view of the interpreter against the interpreter itself: the C
type sizes and object layouts that the modules compile in (from the
interpreter's headers and the configuration header of the build, our own on
Windows) are those of the interpreter that runs them, and the reads of its
internals in capi/interpreter_internals.hpp, made by the probe beside it, give
what Python says of the same objects. No other source reads them."""

import _random
import ctypes
import importlib.util
import os
import random
import re
import sys
import threading
import types

import pytest
from support import build_module


@pytest.fixture(scope="module")
def probe():
    return build_module("TESSARO_LAYOUT_PROBE", "tessaro_layout_probe", "the layout probe module")


@pytest.fixture(scope="module")
def layout(probe):
    return probe.layout()


# What the running interpreter says of each entry of the probe.
INTERPRETER = {
    "sizeof(int)": ctypes.sizeof(ctypes.c_int),
    "sizeof(long)": ctypes.sizeof(ctypes.c_long),
    "sizeof(long long)": ctypes.sizeof(ctypes.c_longlong),
    "sizeof(double)": ctypes.sizeof(ctypes.c_double),
    "sizeof(void *)": ctypes.sizeof(ctypes.c_void_p),
    "sizeof(size_t)": ctypes.sizeof(ctypes.c_size_t),
    "sizeof(Py_ssize_t)": ctypes.sizeof(ctypes.c_ssize_t),
    "sizeof(Py_hash_t)": sys.hash_info.width // 8,
    "sizeof(wchar_t)": ctypes.sizeof(ctypes.c_wchar),
    "sizeof(time_t)": ctypes.sizeof(ctypes.c_time_t),
    "SIZEOF_INT": ctypes.sizeof(ctypes.c_int),
    "SIZEOF_LONG": ctypes.sizeof(ctypes.c_long),
    "SIZEOF_LONG_LONG": ctypes.sizeof(ctypes.c_longlong),
    "SIZEOF_VOID_P": ctypes.sizeof(ctypes.c_void_p),
    "SIZEOF_SIZE_T": ctypes.sizeof(ctypes.c_size_t),
    "SIZEOF_WCHAR_T": ctypes.sizeof(ctypes.c_wchar),
    "SIZEOF_TIME_T": ctypes.sizeof(ctypes.c_time_t),
    "PY_SSIZE_T_MAX": sys.maxsize,
    "PyLong_SHIFT": sys.int_info.bits_per_digit,
    "sizeof(digit)": sys.int_info.sizeof_digit,
    "sizeof(PyObject)": object.__basicsize__,
    "offsetof(PyLongObject, ob_digit)": int.__basicsize__,
    "sizeof(PyFloatObject)": float.__basicsize__,
    "offsetof(PyTupleObject, ob_item)": tuple.__basicsize__,
    "sizeof(PyListObject)": list.__basicsize__,
    "sizeof(PyDictObject)": dict.__basicsize__,
    "sizeof(PyHeapTypeObject)": type.__basicsize__,
    "sizeof(PyMethodDescrObject)": type(str.join).__basicsize__,
    "sizeof(PyMethodObject)": types.MethodType.__basicsize__,
    "sizeof(PyCFunctionObject)": type(len).__basicsize__,
    "sizeof(PyBaseExceptionObject)": BaseException.__basicsize__,
    "sizeof(PyUnicodeObject)": str.__basicsize__,
    "offsetof(PyBytesObject, ob_sval)": bytes.__basicsize__ - 1,
    "sizeof(RandomObject)": _random.Random.__basicsize__,
}


def test_the_probe_covers_every_entry(layout):
    assert sorted(layout) == sorted(INTERPRETER)


@pytest.mark.parametrize("entry", sorted(INTERPRETER))
def test_the_build_sees_the_interpreters_layout(layout, entry):
    assert layout[entry] == INTERPRETER[entry]


def test_the_thread_state_is_seen_on_every_thread(probe):
    seen = []
    thread = threading.Thread(target=lambda: seen.append(probe.has_thread_state()))
    thread.start()
    thread.join()
    assert (probe.has_thread_state(), seen) == (True, [True])


DIGIT = 2**sys.int_info.bits_per_digit
LONG_BITS = 8 * ctypes.sizeof(ctypes.c_long)


@pytest.mark.parametrize(
    "number",
    # Around the compact ints' bound of one digit, made by arithmetic (not the
    # interpreter's cached small ints) as well, and the ends of a C long.
    [0, 1, 6, 36, 37, 63, 256, 257, -1, -5, -6, int("1000"), -int("1000")]
    + [DIGIT - 1, DIGIT, DIGIT + 1, 1 - DIGIT, -DIGIT, -DIGIT - 1, 3 * DIGIT // 2]
    + [2 ** (LONG_BITS - 1) - 1, -(2 ** (LONG_BITS - 1))],
)
def test_an_ints_value_is_read_as_python_has_it(probe, number):
    assert probe.as_long(number) == number


@pytest.mark.parametrize("number", [2 ** (LONG_BITS - 1), -(2 ** (LONG_BITS - 1)) - 1, 2**100])
def test_an_int_beyond_a_long_is_refused(probe, number):
    with pytest.raises(OverflowError):
        probe.as_long(number)


GENERATOR = _random.Random
# A method that the type defines in C, the flags it has, and its argument: the
# C function found behind it answers as the method does, on a twin.
C_METHODS = [
    (GENERATOR, "getrandbits", "O", (6,)),
    (GENERATOR, "getrandbits", "O", (32,)),
    (GENERATOR, "getstate", "NOARGS", ()),
    (GENERATOR, "random", "NOARGS", ()),
]


@pytest.mark.parametrize(("owner", "name", "flags", "arg"), C_METHODS)
def test_a_c_method_is_called_as_its_descriptor_calls_it(probe, owner, name, flags, arg):
    found, twin = random.Random(7), random.Random(7)
    found.getrandbits(64 * 624)  # mid-way through the words: their index is not 624
    twin.getrandbits(64 * 624)
    answer = probe.c_function(vars(owner)[name], owner, flags, found, *arg)
    assert answer == getattr(owner, name)(twin, *arg)
    assert found.getstate() == twin.getstate()


def test_the_c_method_found_on_str_joins(probe):
    assert probe.c_function(vars(str)["join"], str, "O", "-", ["a", "b"]) == "a-b"


# What has no C function of the type with those flags behind it.
NOT_C_METHODS = {
    "another type's method": (vars(GENERATOR)["getrandbits"], random.Random, "O"),
    "a method of another type": (vars(str)["join"], GENERATOR, "O"),
    "other flags": (vars(GENERATOR)["getstate"], GENERATOR, "O"),
    "other flags, no argument": (vars(GENERATOR)["getrandbits"], GENERATOR, "NOARGS"),
    "a Python function": (vars(random.Random)["randint"], random.Random, "O"),
    "a built-in function": (len, GENERATOR, "O"),
    "a class method": (vars(dict)["fromkeys"], dict, "O"),
    "not a descriptor": (None, GENERATOR, "O"),
}


@pytest.mark.parametrize("case", sorted(NOT_C_METHODS))
def test_nothing_is_found_behind_what_is_not_the_types_c_method(probe, case):
    descriptor, owner, flags = NOT_C_METHODS[case]
    arg = (6,) if flags == "O" else ()
    assert probe.c_function(descriptor, owner, flags, random.Random(1), *arg) is None


class Slotted(random.Random):
    __slots__ = ("extra",)


def generators():
    """C generators of every kind the estimate draws from, at indices across
    their block (a fresh seed's 624, the first word, mid-way, the last)."""
    found = []
    for kind in (GENERATOR, random.Random, Slotted):
        for seed, drawn in ((3, 0), (4, 1), (5, 300), (6, 623), (7, 624)):
            generator = kind(seed)
            if drawn:
                generator.getrandbits(32)  # the words regenerated, index 1
                version_words = GENERATOR.getstate(generator)
                GENERATOR.setstate(generator, version_words[:624] + (drawn,))
            found.append(generator)
    return found


def test_the_c_generators_layout_holds(probe):
    assert probe.random_layout_holds()


@pytest.mark.parametrize("generator", generators(), ids=lambda g: type(g).__name__)
def test_a_c_generators_state_is_read_in_place_as_getstate_gives_it(probe, generator):
    state = GENERATOR.getstate(generator)
    assert probe.read_random_state(generator) == (state[:624], state[624])


@pytest.mark.parametrize("generator", generators(), ids=lambda g: type(g).__name__)
def test_a_state_written_in_place_is_the_generators(probe, generator):
    """Written in place, a state is what getstate gives and what the
    generator draws from, as the same state put by setstate is."""
    twin = random.Random()
    source = random.Random(generator.getrandbits(64))
    source.getrandbits(32 * 100)
    words, index = GENERATOR.getstate(source)[:624], 100
    probe.write_random_state(generator, words, index)
    GENERATOR.setstate(twin, words + (index,))
    assert GENERATOR.getstate(generator) == words + (index,)
    assert [generator.getrandbits(32) for _ in range(700)] == [
        twin.getrandbits(32) for _ in range(700)
    ]


def test_an_index_out_of_its_range_is_not_read(probe):
    generator = random.Random(1)
    state = GENERATOR.getstate(generator)
    probe.write_random_state(generator, state[:624], 625)
    assert probe.read_random_state(generator) is None


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The one header that reads the interpreter's internals, and its probe.
INTERNALS = {"capi/interpreter_internals.hpp", "capi/interpreter_internals_probe.cpp"}
# A private header, a private name of the interpreter (its underscored
# functions, its unstable API, its build-core switch) or a field of its
# objects that no documented call gives.
PRIVATE = re.compile(
    r"#\s*include\s*[<\"](cpython|internal)/|Py_BUILD_CORE|\b_Py[A-Za-z]|PyUnstable_"
    r"|\bob_digit\b|\blv_tag\b|\blong_value\.|\bd_method\b|\bd_common\b|PyDescr_TYPE"
    r"|PyMethodDescrObject|RandomObject"
)


def sources():
    for folder in ("capi", "rule", "strategy", "installer", "planner", "bench", "tests"):
        for parent, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in names:
                if name.endswith((".cpp", ".hpp", ".h")):
                    path = os.path.join(parent, name)
                    yield os.path.relpath(path, ROOT).replace(os.sep, "/"), path


def test_only_the_internals_header_reads_the_interpreters_internals():
    found = sorted(
        f"{relative}:{number}: {line.strip()}"
        for relative, path in sources()
        if relative not in INTERNALS
        for number, line in enumerate(open(path, encoding="utf-8"), 1)
        if PRIVATE.search(line)
    )
    assert found == []
    assert all(os.path.exists(os.path.join(ROOT, relative)) for relative in INTERNALS)


@pytest.mark.skipif(sys.platform != "win32", reason="the sizes of 64-bit Windows")
def test_windows_is_llp64():
    assert (ctypes.sizeof(ctypes.c_long), ctypes.sizeof(ctypes.c_void_p)) == (4, 8)
    assert ctypes.sizeof(ctypes.c_wchar) == 2


def pe_imports(path):
    """The names of the DLLs that the PE file `path` imports, from its import
    directory."""
    import struct

    data = open(path, "rb").read()
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    assert data[pe : pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B  # PE32+
    (import_rva,) = struct.unpack_from("<I", data, optional + 112 + 8)  # data directory 1
    table = [
        struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * index)
        for index in range(sections)
    ]

    def offset(rva):
        for size, address, _raw_size, raw in table:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} outside every section")

    names, entry = [], offset(import_rva)
    while any(struct.unpack_from("<5I", data, entry)):
        name = offset(struct.unpack_from("<I", data, entry + 12)[0])
        names.append(data[name : data.index(b"\0", name)].decode())
        entry += 20
    return names


@pytest.mark.skipif(sys.platform != "win32", reason="reads the import tables of Windows modules")
def test_the_windows_modules_need_no_runtime_dll_of_their_own():
    """Windows' own DLLs, the C runtime and the interpreter's: the C++
    runtime, GCC's and the thread library are inside each module."""
    allowed = {"kernel32.dll", "msvcrt.dll", "python312.dll", "vcruntime140.dll", "ucrtbase.dll"}
    for module in ("Tessaro", "Add_strategy_Tessaro", "tessaro_planner._core"):
        origin = importlib.util.find_spec(module).origin  # found, not imported
        names = {name.lower() for name in pe_imports(origin)}
        assert "python312.dll" in names
        assert {name for name in names if not name.startswith("api-ms-win-crt-")} <= allowed, (
            origin,
            names,
        )
