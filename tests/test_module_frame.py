"""Import-time behaviour: the module object, its namespace and its failures."""

import types

import pytest
from conftest import STANDIN, run_python

LISTED = [
    "__builtins__",
    "Spinmate",
    "time",
    "random",
    "Live_Graph",
    "datetime",
    "Tessaro_Strategy",
    "Tessaro_Simulator",
    "Tessaro_Percentage",
    "Tessaro_Optimal_Base_Unit",
    "__test__",
]
# What every module object has from its creation and the import machinery.
STANDARD = ["__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"]


def test_namespace_holds_exactly_the_listed_names_in_order():
    import datetime as dt_module
    import random
    import time

    import Live_Graph
    import Spinmate

    import Tessaro

    names = list(Tessaro.__dict__)
    assert names == STANDARD + LISTED
    assert Tessaro.__doc__ is None
    assert Tessaro.__test__ == {}
    assert Tessaro.Spinmate is Spinmate and Tessaro.Live_Graph is Live_Graph
    assert Tessaro.time is time and Tessaro.random is random
    assert Tessaro.datetime is dt_module.datetime
    assert Tessaro.__builtins__ is __import__("builtins")
    assert Tessaro.__file__ == Tessaro.__spec__.origin


@pytest.mark.parametrize("name", LISTED[6:10])
def test_entry_points_are_builtin_functions_of_the_module(name):
    import Tessaro

    function = getattr(Tessaro, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert function.__module__ == "Tessaro"
    assert function.__doc__ is None
    assert function.__name__ == name


def test_one_module_object_per_process():
    result = run_python("""
        import importlib, sys
        import Tessaro as first
        del sys.modules["Tessaro"]
        import Tessaro as second
        assert first is second
        assert importlib.reload(first) is first
        print("ok")
    """)
    assert result.stdout == "ok\n", result.stderr


def test_second_interpreter_is_refused():
    result = run_python("""
        import _xxsubinterpreters as interpreters
        import Tessaro
        interp = interpreters.create(isolated=False)
        try:
            interpreters.run_string(interp, "import Tessaro")
        except interpreters.RunFailedError as error:
            print(error)
    """)
    assert "ImportError" in result.stdout, result.stderr
    assert result.stdout.endswith(
        ": Interpreter change detected - this module can only be loaded "
        "into one interpreter per process.\n"
    )


@pytest.mark.parametrize("missing", ["Spinmate", "Live_Graph"])
def test_missing_host_module_fails_the_import_until_it_appears(missing):
    result = run_python(f"""
        import sys, traceback
        sys.modules["{missing}"] = None  # the module cannot be found
        try:
            import Tessaro
        except ModuleNotFoundError as error:
            print(error.name, "Tessaro" in sys.modules)
            print("init Tessaro" in "".join(traceback.format_tb(error.__traceback__)))
        del sys.modules["{missing}"]
        import Tessaro
        print(Tessaro.{missing}.__name__, Tessaro.Tessaro_Simulator.__name__)
    """)
    assert result.stdout == f"{missing} False\nTrue\n{missing} Tessaro_Simulator\n", result.stderr


def test_missing_datetime_class_names_it(tmp_path):
    (tmp_path / "datetime.py").write_text("")
    result = run_python(
        """
        try:
            import Tessaro
        except ImportError as error:
            print(type(error).__name__, error)
    """,
        path=(str(tmp_path), STANDIN),
    )
    assert result.stdout == "ImportError cannot import name datetime\n", result.stderr


def test_import_failure_inside_a_host_module_propagates_as_is(tmp_path):
    (tmp_path / "Spinmate.py").write_text("raise KeyError('host broken')\n")
    result = run_python(
        """
        try:
            import Tessaro
        except KeyError as error:
            print(repr(error))
    """,
        path=(str(tmp_path), STANDIN),
    )
    assert result.stdout == "KeyError('host broken')\n", result.stderr
