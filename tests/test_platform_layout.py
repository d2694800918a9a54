"""The build's view of the interpreter against the interpreter itself: the C
type sizes and object layouts that the modules compile in (from the
interpreter's headers and the configuration header of the build, our own on
Windows) are those of the interpreter that runs them."""

import ctypes
import importlib.util
import sys
import types

import pytest
from support import build_module


@pytest.fixture(scope="module")
def layout():
    probe = build_module("TESSARO_LAYOUT_PROBE", "tessaro_layout_probe", "the layout probe module")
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
}


def test_the_probe_covers_every_entry(layout):
    assert sorted(layout) == sorted(INTERPRETER)


@pytest.mark.parametrize("entry", sorted(INTERPRETER))
def test_the_build_sees_the_interpreters_layout(layout, entry):
    assert layout[entry] == INTERPRETER[entry]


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
