"""The planner core's answers and refusals as Python reads them: each answer
of the type, and with the fields, that the stub _core.pyi gives, and each
refusal a Refusal naming its setting, which the planner turns into its own
refusal in the same words."""

import ast
import math
import os
import typing

import pytest

import tessaro_planner
from tessaro_planner import PlanError, Settings, _core
from tessaro_planner.figures.plan import check_limits
from tessaro_planner.figures.systems import check_system
from tessaro_planner.settings.rules import check_settings
from tessaro_planner.spins.replay import replay_arrays

LIMITS = ("sessions", "threads", "max_states", "max_work", "max_seconds", "max_spins", "seed")
GOOD_LIMITS = (100, 1, 10**6, 1e9, 10.0, 1e9, 1)


def limits(**changed):
    given = dict(zip(LIMITS, GOOD_LIMITS))
    given.update(changed)
    return tuple(given.values())


# (core function, its arguments, the setting at fault, the whole message)
REFUSALS = [
    pytest.param(
        "check_settings",
        ("house", [1], 100, 50, 50, None),
        "rule",
        "rule must be one of live, simulator, not 'house'",
        id="rule",
    ),
    pytest.param(
        "check_settings",
        ("live", [1], 100, 50, 50, "25"),
        "max_corner",
        "the table limit must be a number, not '25'",
        id="table-limit-type",
    ),
    pytest.param(
        "check_settings",
        ("live", ["1"], 100, 50, 50, None),
        "base_units",
        "a base unit must be an int or a float, not '1'",
        id="base-unit-type",
    ),
    pytest.param(
        "check_settings",
        ("live", [1], "100", 50, 50, None),
        "initial_balance",
        "the initial balance must be an int or a float, not '100'",
        id="initial-balance-type",
    ),
    pytest.param(
        "check_settings",
        ("live", [1], 100, math.inf, 50, None),
        "goal",
        "the goal must be a finite number, not inf",
        id="goal-not-finite",
    ),
    pytest.param(
        "check_settings",
        ("live", [1], 100, 50, True, None),
        "max_loss",
        "the loss limit must be an int or a float, not True",
        id="loss-limit-type",
    ),
    pytest.param(
        "check_settings",
        ("live", [-1], 100, 50, 50, None),
        "base_units",
        "a base unit must be positive, not -1",
        id="base-unit-not-positive",
    ),
    pytest.param(
        "check_settings",
        ("simulator", [1], 100, 50, 10**20, None),
        "max_loss",
        "100,000,000,000,000,000,000 is too large: with base unit 1, initial balance 100 and "
        "goal 50, the loss limit must be below 34,359,738,217 (the four amounts together must "
        "stay below 34,359,738,368)",
        id="one-too-large",
    ),
    pytest.param(
        "check_settings",
        ("simulator", [1], 2**35, 2**35, 1, None),
        "initial_balance",
        "34,359,738,368 is too large, and so is the rest: the base unit, initial balance, goal "
        "and loss limit together must stay below 34,359,738,368, not 68,719,476,738",
        id="all-too-large",
    ),
    pytest.param(
        "check_settings",
        ("simulator", [0.001], 100, 50, 50, None),
        "base_units",
        "base unit 0.001: the first stake, two base units to the cent, is 0, so a session never "
        "ends: a base unit must be at least 0.0025",
        id="first-stake-zero",
    ),
    pytest.param(
        "check_settings",
        ("simulator", [], 100, 50, 50, None),
        "base_units",
        "no base unit to plan for",
        id="no-base-unit",
    ),
    pytest.param(
        "check_system_settings",
        ("house", [1], 100, 50, 50, None),
        "system",
        "system must be one of flat, martingale, martingale-dozens, paroli, dalembert, "
        "fibonacci, labouchere, oscar, not 'house'",
        id="system",
    ),
    pytest.param(
        "check_system_settings",
        ("martingale", [1, 0.004], 100, 50, 50, 20),
        "base_units",
        "base unit 0.004: a stake of one base unit to the cent is 0, so a session never ends: "
        "a base unit must be at least 0.005",
        id="system-stake-zero",
    ),
    pytest.param(
        "check_limits",
        limits(sessions=0),
        "sessions",
        "sessions must be a whole number of at least 1, not 0",
        id="count",
    ),
    pytest.param(
        "check_limits",
        limits(max_spins=-1.0),
        "max_spins",
        "max_spins must be a positive number, not -1.0",
        id="limit",
    ),
    pytest.param(
        "check_limits",
        limits(seed=2**64),
        "seed",
        "seed must be a whole number from 0 to 18446744073709551615, not 18446744073709551616",
        id="seed-range",
    ),
    pytest.param(
        "check_limits",
        limits(seed="1"),
        "seed",
        "seed must be an int, not '1'",
        id="seed-type",
    ),
    pytest.param(
        "replay",
        ("simulator", 1, 100, 10, 50, None, bytes([1, 2, 37])),
        None,
        "spin 2 is 37, not a number of the wheel (0 to 36)",
        id="replay-spin",
    ),
    pytest.param(
        "replay",
        ("simulator", 1, 100, 10, 50, None, memoryview(b"\0\0\0\0").cast("i")),
        None,
        "spins must be a buffer of unsigned bytes, not one of format i",
        id="replay-format",
    ),
    pytest.param(
        "replay",
        ("simulator", 1, 100, 50, 1, None, bytes([1, 2])),
        None,
        "a session with these settings stops before its first spin (the goal, the loss limit "
        "or the table limit), so no spin can be replayed",
        id="replay-no-spin",
    ),
]


def the_planners_call(function, args):
    """The planner's own way to the same function of the core."""
    if function == "check_settings":
        rule, units, initial_balance, goal, max_loss, max_corner = args
        return lambda: check_settings(
            Settings(initial_balance, goal, max_loss, rule, max_corner), units
        )
    if function == "check_limits":
        return lambda: check_limits(**dict(zip(LIMITS, args)))
    if function == "check_system_settings":
        system, units, initial_balance, goal, max_loss, max_table = args
        return lambda: check_system(
            system, Settings(initial_balance, goal, max_loss, max_corner=max_table), units
        )
    rule, unit, initial_balance, goal, max_loss, max_corner, spins = args
    settings = Settings(initial_balance, goal, max_loss, rule, max_corner)
    return lambda: replay_arrays(spins, rule=rule, base_unit=unit, settings=settings)


@pytest.mark.parametrize("function, args, setting, message", REFUSALS)
def test_each_refusal_is_a_refusal_naming_its_setting(function, args, setting, message):
    with pytest.raises(ValueError) as raised:
        getattr(_core, function)(*args)
    assert (type(raised.value), raised.value.setting, str(raised.value)) == (
        _core.Refusal,
        setting,
        message,
    )
    with pytest.raises(PlanError) as refused:
        the_planners_call(function, args)()
    assert (refused.value.setting, str(refused.value)) == (setting, message)


# One answer of each type and of each shape: a stopped run has no figures,
# and the exact method gives way on its states or on its index.
ANSWERS = [
    pytest.param(
        lambda: _core.exact("live", 1, 100, 50, 50, 25, 10**5, 1e9, 10.0, None), id="exact"
    ),
    pytest.param(
        lambda: _core.exact("simulator", 0.5, 100, 50, 50, None, 100, 1e9, 10.0, None),
        id="no-exact-states",
    ),
    pytest.param(
        lambda: _core.exact("simulator", 0.5, 100, 50, 50, None, 10**5, 1000.0, 10.0, None),
        id="no-exact-work",
    ),
    pytest.param(
        lambda: _core.exact("simulator", 1, 100, 50, 3e6, None, 10**5, 1e9, 10.0, None),
        id="no-exact-index",
    ),
    pytest.param(
        lambda: _core.monte_carlo("live", [1, 2], 100, 50, 50, 25, 500, 1, 2, 1e9, None),
        id="monte-carlo-paired",
    ),
    pytest.param(
        lambda: _core.monte_carlo("simulator", [1], 100, 50, 50, None, 500, 1, 2, 1e9, None),
        id="monte-carlo-single",
    ),
    pytest.param(
        lambda: _core.monte_carlo("simulator", [0.01], 1e6, 1e5, 5e5, None, 50, 1, 2, 1e5, None),
        id="monte-carlo-stopped",
    ),
    pytest.param(
        lambda: _core.replay("simulator", 1, 100, 10, 50, None, bytes(range(37)) * 3),
        id="replay",
    ),
    pytest.param(
        lambda: _core.system_exact("oscar", 1, 100, 10, 30, 5, 10**5, 1e9, 10.0, None),
        id="system-exact",
    ),
    pytest.param(
        lambda: _core.system_exact("labouchere", 1, 100, 10, 30, None, 10, 1e9, 10.0, None),
        id="system-no-exact-states",
    ),
    pytest.param(
        lambda: _core.system_monte_carlo(
            "martingale-dozens", [1, 2], 100, 10, 30, 20, 500, 1, 2, 1e9, None
        ),
        id="system-monte-carlo-paired",
    ),
]


def stub_classes():
    """The answer types of the stub: per class, its tuple's items and its
    fields with their annotations, in their order."""
    path = os.path.join(os.path.dirname(tessaro_planner.__file__), "_core.pyi")
    with open(path, encoding="utf-8") as stub:
        tree = ast.parse(stub.read())
    classes = {}
    for node in tree.body:
        if not isinstance(node, ast.ClassDef) or not any(
            ast.unparse(base).startswith("structseq") for base in node.bases
        ):
            continue
        (items,) = [b.slice for b in node.bases if ast.unparse(b).startswith("tuple")]
        fields = [
            (f.name, ast.unparse(f.returns))
            for f in node.body
            if isinstance(f, ast.FunctionDef)
            and any(ast.unparse(d) == "property" for d in f.decorator_list)
        ]
        items = items.elts if isinstance(items, ast.Tuple) else [items]
        classes[node.name] = ([ast.unparse(i) for i in items], fields)
    return classes


STUB = stub_classes()


def conforms(value, annotation):
    """Whether `value` is of the stub's `annotation`; a number or a bool of
    its own type exactly (an int is no float, a bool no int)."""
    origin, args = typing.get_origin(annotation), typing.get_args(annotation)
    if origin is typing.Literal:
        return value in args
    if origin is typing.Union:
        return any(conforms(value, a) for a in args)
    if origin is list:
        return type(value) is list and all(conforms(v, args[0]) for v in value)
    if origin is tuple:
        return type(value) is tuple and all(conforms(v, args[0]) for v in value)
    if annotation is type(None):
        return value is None
    return type(value) is annotation


def annotation_of(text):
    return eval(text, {**vars(typing), **vars(_core)})  # the stub's own names


@pytest.mark.parametrize("name", sorted(STUB))
def test_each_answer_type_has_the_stubs_fields_in_its_order(name):
    items, fields = STUB[name]
    names = tuple(field for field, _ in fields)
    runtime = getattr(_core, name)
    assert (runtime.__match_args__, runtime.n_fields, runtime.n_sequence_fields) == (
        names,
        len(names),
        len(names),
    )
    # The tuple that a type checker indexes and unpacks is the fields' types.
    assert items == [
        "str" if annotation.startswith("Literal[") else annotation for _, annotation in fields
    ]


def check_answer(got):
    """`got` is of its stub class, each field of the stub's type."""
    _, fields = STUB[type(got).__name__]
    assert type(got) is getattr(_core, type(got).__name__)
    wrong = [
        (name, got[i])
        for i, (name, annotation) in enumerate(fields)
        if getattr(got, name) is not got[i] or not conforms(got[i], annotation_of(annotation))
    ]
    assert wrong == []


@pytest.mark.parametrize("answer", ANSWERS)
def test_each_answer_has_the_type_and_the_values_the_stub_says(answer):
    got = answer()
    check_answer(got)
    for figures in getattr(got, "figures", None) or ():
        check_answer(figures)
