"""The session rule's figures as the demo works them out to tell why a
session stopped: the first stake, a sixth and a half of a stake, the loop's
tests before any round, the loop test each outcome word tells, and the base
units the search passes over. Each is one small function, worked out as the
strategy does it."""


def first_stake(base_unit):
    """A cycle's first stake: two base units, to the cent."""
    return round(2 * base_unit, 2)


def sixth(stake):
    """A sixth of a stake, to the cent: what the loop's table test holds
    against the corner limit."""
    return round(stake / 6, 2)


def half(stake):
    """Half a stake, to the cent: what the report holds against the corner
    limit when it calls a session "Table Limit"."""
    return round(stake / 2, 2)


def first_loop_test(args, base_unit):
    """The first of the loop's tests that fails before any round, worked out
    as the strategy does it (the money values rounded to cents, the first
    stake two base units to the cent): "loss" when the stake would take the
    balance below the lowest balance the loss limit allows, "goal" when the
    goal is reached, "table" when a sixth of the stake is over the corner
    limit; None when all three pass."""
    balance = round(args.initial_balance, 2)
    stake = first_stake(base_unit)
    if not balance >= balance - round(args.max_loss, 2) + stake:
        return "loss"
    if not balance < balance + round(args.goal, 2):
        return "goal"
    if sixth(stake) > args.corner_limit:
        return "table"
    return None


def loop_test_of(outcome):
    """The loop test that an outcome word tells, once rounds were played:
    "goal" for "Won", "loss" for "Lost" and "Tied", "table" for "Table
    Limit"."""
    return {"Won": "goal", "Lost": "loss", "Tied": "loss"}.get(outcome, "table")


def estimated_by_search(args, unit):
    """Whether the search estimates the base unit `unit`: it passes over
    any larger than the goal, the initial balance or the loss limit."""
    return unit <= args.goal and unit <= args.initial_balance and unit <= args.max_loss
