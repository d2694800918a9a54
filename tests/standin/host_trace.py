"""The shared record of the recording stand-in for the Host application.

Every operation of `Spinmate` and of a `Live_Graph.LiveGraph` window appends one
readable line to `trace` and answers from `script`: for an operation name, a
list of answers used one per call (the last one repeats), or a callable that
gets the call's arguments, or a single value.
"""

trace = []
script = {}


def reset():
    trace.clear()
    script.clear()


def _show(args, kwargs):
    parts = [repr(a) for a in args] + [f"{k}={v!r}" for k, v in kwargs.items()]
    return ", ".join(parts)


def record(name, args, kwargs=None):
    kwargs = kwargs or {}
    trace.append(f"{name}({_show(args, kwargs)})")
    answer = script.get(name)
    if callable(answer):
        return answer(*args, **kwargs)
    if isinstance(answer, list):
        return answer.pop(0) if len(answer) > 1 else answer[0]
    if isinstance(answer, BaseException):
        raise answer
    return answer
