"""The session rule's figures as the demo tells why a session stopped: the
first stake, a sixth and a half of it, the loop's tests before any round,
the loop test each outcome word tells, and the base units the search passes
over. The rule's own figures are asked of the strategy's rule itself,
through the planner's native core, not worked out again here."""

# The loop's tests as the demo names them, by the names the core gives them.
LOOP_TESTS = {"loss_limit": "loss", "goal": "goal", "table_limit": "table"}


def start_of(args, base_unit):
    """The first stake of `base_unit` under the demo's settings (the live
    rule, the corner limit) and what the loop's tests make of it."""
    from tessaro_planner import _core

    return _core.first_stake(
        "live", base_unit, args.initial_balance, args.goal, args.max_loss, args.corner_limit
    )


def first_stake(args, base_unit):
    """A cycle's first stake: two base units, to the cent."""
    return start_of(args, base_unit).stake


def sixth(args, base_unit):
    """A sixth of the first stake, to the cent: what the loop's table test
    holds against the corner limit."""
    return start_of(args, base_unit).loop_share


def half(args, base_unit):
    """Half the first stake, to the cent: what the report holds against the
    corner limit when it calls a session "Table Limit"."""
    return start_of(args, base_unit).word_share


def first_loop_test(args, base_unit):
    """The first of the loop's tests that fails before any round, as the
    strategy works it out (the money values rounded to cents, the first
    stake two base units to the cent): "loss" when the stake would take the
    balance below the lowest balance the loss limit allows, "goal" when the
    goal is reached, "table" when a sixth of the stake is over the corner
    limit; None when all three pass."""
    return LOOP_TESTS.get(start_of(args, base_unit).stop)


def loop_test_of(outcome):
    """The loop test that an outcome word tells, once rounds were played:
    "goal" for "Won", "loss" for "Lost" and "Tied", "table" for "Table
    Limit"."""
    return {"Won": "goal", "Lost": "loss", "Tied": "loss"}.get(outcome, "table")


def estimated_by_search(args, unit):
    """Whether the search estimates the base unit `unit`: it passes over
    any larger than the goal, the initial balance or the loss limit."""
    return unit <= args.goal and unit <= args.initial_balance and unit <= args.max_loss
