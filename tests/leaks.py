"""Reference leak hunting in a release build, the way the interpreter's own
test suite does it without a debug build: repeat a call until the caches it
fills are warm, then count the interpreter's allocated memory blocks over
several further rounds. A leak shows as a positive difference in every round;
noise goes up and down. Before each count the collector runs and the
type attribute cache is emptied, as the interpreter's own hunt does: that
cache keeps a reference to each name it was last asked for (up to 4096 of
them), which looks like a slow leak when the names are made afresh.

sys.getallocatedblocks() counts the blocks of the interpreter's own
allocator, so it sees nothing under PYTHONMALLOC=malloc (as in the sanitizer
run, where the address sanitizer watches the memory instead)."""

import gc
import sys

WARM_UP = 20
ROUNDS = 6
CALLS_PER_ROUND = 4


def _quietly(call):
    try:
        call()
    except Exception:  # the error paths are measured too; the error is dropped here
        pass


def _settled_blocks():
    sys._clear_type_cache()
    gc.collect()
    return sys.getallocatedblocks()


def block_deltas(call, *, warm_up=WARM_UP, rounds=ROUNDS, calls_per_round=CALLS_PER_ROUND):
    """The change of sys.getallocatedblocks() over each round of calls."""
    for _ in range(warm_up):
        _quietly(call)
    deltas = []
    before = _settled_blocks()
    for _ in range(rounds):
        for _ in range(calls_per_round):
            _quietly(call)
        after = _settled_blocks()
        deltas.append(after - before)
        before = after
    return deltas


def assert_no_leak(call, **options):
    deltas = block_deltas(call, **options)
    assert not all(delta > 0 for delta in deltas), f"memory blocks grow every round: {deltas}"
