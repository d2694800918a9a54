"""The demo's report: notes on settings that end a session before its first
round, why a session stopped (the loop test that stopped it, beside the
outcome word where the two differ), the book beside the table, and the
files written."""

import csv
import os

from demo_lines import say
from demo_rule import estimated_by_search, first_loop_test, first_stake, half, loop_test_of, sixth
from files import write_whole


def odd_settings(args):
    """Notes on settings that are valid but end a session before it starts.
    (A goal of 0 to the cent, a negative loss limit and a first stake of 0
    are refused, as the planner refuses them: money_refusal.) The notes on
    the first stake are here for a base unit given; for the search's,
    `stake_notes` once it has picked one."""
    notes = []
    if args.base_unit is not None:
        notes += stake_notes(args, args.base_unit)
    return notes


def stake_notes(args, base_unit, *, searched=False):
    """Notes on the first stake of `base_unit`: one above the loss limit, or
    one whose sixth is over the corner limit, which ends the session on the
    loop's table test before any round."""
    stake = first_stake(args, base_unit)
    of_unit = f" of the search's base unit {base_unit}" if searched else ""
    if stake > args.max_loss:
        return [
            f"the first stake {stake}{of_unit} is more than the loss limit of "
            f"{args.max_loss}: the session plays no round"
        ]
    if first_loop_test(args, base_unit) == "table":
        return [
            f"a corner limit of {args.corner_limit} is below a sixth of the first stake "
            f"{stake}{of_unit}, round({stake} / 6, 2) = {sixth(args, base_unit)}: the session "
            "ends on the table limit at once, with no round played"
        ]
    return []


def stop_reason(outcome, args, base_unit, balance, played):
    """Which of the loop's tests stopped the session, and where the outcome
    word has a reason of its own, that too. The loop tests, in order: the
    next stake must leave the balance at or above the lowest balance the
    loss limit allows, the goal must be ahead, and a sixth of the stake
    within the corner limit. Before any round (not `played`) the stake is
    the first one and every test is worked out; after rounds the word
    tells the test, except for "Table Limit" on a balance back at its
    start, whose stake the session does not show."""
    floor = round(args.initial_balance - args.max_loss, 2)
    lowest = f"the lowest balance the loss limit allows, {floor}"
    at_start = balance == round(args.initial_balance, 2)
    stake = first_stake(args, base_unit)
    if not played:
        # Some test failed: with a first stake of a cent or more (a smaller
        # one is refused) a session whose tests all pass plays a round.
        test = first_loop_test(args, base_unit)
    elif outcome == "Table Limit" and at_start:
        return (
            f"half the next stake is over the corner limit of {args.corner_limit}, so the "
            f"report calls it \"Table Limit\"; with the balance back at its start, "
            f"{args.initial_balance}, the loop stopped either on the loss limit (the stake "
            f"would take the balance below {lowest}) or on its own table test (a sixth of "
            f"the stake over {args.corner_limit}); the session's record does not tell which"
        )
    else:
        test = loop_test_of(outcome)
    if test == "goal":
        return (
            f"the goal was reached (a balance of {round(args.initial_balance + args.goal, 2)} "
            "or more)"
        )
    if test == "table":
        return f"the next stake outgrew the table's limit of {args.corner_limit} for one corner bet"
    if outcome == "Lost":
        return f"the next stake would take the balance below {lowest}"
    if outcome == "Tied":
        return (
            f"the next stake would take the balance below {lowest}, "
            f"and the balance stands at its start, {args.initial_balance}"
        )
    # Before any round, the loss limit's test comes first, but the word is
    # the table limit's. (Never the goal's: a goal of a cent or more is ahead
    # at the start.)
    stopped = (
        f"the loop stopped on the loss limit, as the next stake {stake} would take the "
        f"balance below {lowest}"
    )
    return (
        f"{stopped}; the report calls it \"Table Limit\" because half that stake, "
        f"{half(args, base_unit)}, is over the corner limit of {args.corner_limit} (a sixth "
        f"of it, {sixth(args, base_unit)}, the loop's own table test, is within the limit)"
    )


# What the files hold, as the "Files written" list says it; docs/practice.md
# says it in full. The CSV files are the Host application's storage: no header
# row, and every session adds to them, run after run.
HOLDS = {
    "balances.csv": "two rows a session, its spins and balances; added to",
    "sessions.csv": "a row a session, its summary; added to",
}


def listed(folder, name):
    path = os.path.join(folder, name)
    return f"  {path} ({HOLDS[name]})" if name in HOLDS else f"  {path}"


def report(table, args, base_unit, warnings):
    with open(os.path.join(args.output, "sessions.csv"), newline="", encoding="utf-8") as file:
        row = list(csv.reader(file))[-1]
    outcome, book = row[7], float(row[6])
    # The table keeps every round that had chips on it, or chips refused: a
    # round the strategy played. None, with the balance still at its start,
    # means that no round was played (every pass takes its stake off).
    played = bool(table.rounds) or book != round(args.initial_balance, 2)
    warnings.flush()
    say(f"Outcome: {outcome}: {stop_reason(outcome, args, base_unit, book, played)}")
    difference = table.bankroll / 100 - book
    agreement = "they agree" if abs(difference) < 0.005 else f"table differs by {difference:+.2f}"
    say(f"Book balance {book:.2f}, table bankroll {table.bankroll / 100:.2f} ({agreement})")
    if table.refusals:
        say(
            "Chips refused by the table: "
            + ", ".join(f"{count} {why}" for why, count in table.refusals.items())
        )
    outbox = os.path.join(args.output, "outbox")
    say("Files written:")
    for name in ("balances.csv", "sessions.csv", "live_stats.svg"):
        say(listed(args.output, name))
    spins = write_spins(table, args)
    if spins is not None:
        say(f"  {spins} (to replay with --spins)")
    for name in sorted(name for name in os.listdir(outbox) if not name.startswith("."))[-1:]:
        say(f"  {os.path.join(outbox, name)}")
    if spins is None:
        say("  (no spins.txt: the session spun no number, so there is nothing to replay)")
    return outcome


def write_spins(table, args):
    """The winning numbers the table spun, one a line: a file to replay; None
    (and no file) when it spun none."""
    if not table.numbers:
        return None
    path = os.path.join(args.output, "spins.txt")
    head = f"# the practice table's winning numbers in spin order, seed {args.seed}\n"
    write_whole(path, head + "".join(f"{number}\n" for number in table.numbers))
    return path


def search_notes(args, best, best_percentage):
    """Why the search's figure is 0.0 when it estimated no base unit at all:
    it passes over any base unit larger than the goal, the initial balance
    or the loss limit, and then names the first with 0.0."""
    if best_percentage != 0:
        return []
    if any(estimated_by_search(args, unit) for unit in args.base_units):
        return []
    return [
        "  (the search estimated none of the table's base units: each is more than the goal, "
        "the initial balance or the loss limit, and it then names the first, at 0.0%)"
    ]
