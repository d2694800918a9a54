"""The argument binding of the entry points, in Python: what a call binds, or
the TypeError it raises.

Every parameter is required and may be given by position or by keyword. The
positional arguments bind the first parameters; each parameter after them is
looked up in the keyword dict by its exact name (a dict lookup, so a key's own
`__hash__` and `__eq__` take part). Only when all are bound are the keywords
left over examined, in the dict's order, for the first that bound nothing.
"""

SIGNATURES = {
    "Tessaro_Strategy": (
        "casino",
        "table",
        "currency",
        "base_unit",
        "initial_balance",
        "goal",
        "max_loss",
        "number",
        "to_addr",
        "version",
        "liveStats",
    ),
    "Tessaro_Simulator": ("base_unit", "initial_balance", "goal", "max_loss"),
    "Tessaro_Percentage": ("base_unit", "initial_balance", "goal", "max_loss", "quiet"),
    "Tessaro_Optimal_Base_Unit": (
        "casino",
        "table",
        "currency",
        "initial_balance",
        "goal",
        "max_loss",
    ),
    "add_code_after_line": ("file_path", "code_to_add", "target_line"),
}

_MISSING = object()


def bind(name, args, kwargs):
    """The values that `name(*args, **kwargs)` binds, in parameter order;
    `kwargs` is None for a call without keywords, else the very dict that the
    function receives. Raises TypeError as the function does (and whatever a
    key's `__eq__` raises during a lookup)."""
    params = SIGNATURES[name]
    n = len(params)

    def count_error(given):
        return TypeError(f"{name}() takes exactly {n} positional arguments ({given} given)")

    if kwargs is None:
        if len(args) != n:
            raise count_error(len(args))
        return list(args)
    if len(args) > n:
        raise count_error(len(args))
    bound = list(args)
    for position in range(len(args), n):
        value = dict.get(kwargs, params[position], _MISSING)
        if value is _MISSING:
            raise count_error(position)
        bound.append(value)
    if len(kwargs) > n - len(args):
        for key in list(kwargs):
            if not issubclass(type(key), str):
                raise TypeError(f"{name}() keywords must be strings")
            # Names are compared by their text: a str subclass's own __eq__
            # takes no part here.
            named = [i for i, param in enumerate(params) if str.__eq__(key, param)]
            if named and named[0] >= len(args):
                continue  # the name of a parameter bound by keyword
            text = str.__str__(key)
            if named:
                raise TypeError(f"{name}() got multiple values for keyword argument '{text}'")
            raise TypeError(f"{name}() got an unexpected keyword argument '{text}'")
    return bound
