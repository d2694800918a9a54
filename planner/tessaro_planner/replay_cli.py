"""The replay's command line: python -m tessaro_planner.replay --help."""

from __future__ import annotations

import argparse
import sys
import time
from typing import Optional, Sequence

import numpy as np

from .cli import Parser, money
from .fairness import fairness_lines
from .plan import RULES, PlanError, Settings, check_settings, notes_on
from .replay import (
    OUTCOMES,
    UNFINISHED,
    replay_arrays,
    start_cents,
    summarize_arrays,
    summary_lines,
)
from .spin_file import SpinFileError, read_spins

DESCRIPTION = """\
Tessaro on a table's recorded spins: the sessions of the rule played back to
back on the spins of FILE, each from the initial balance and each taking the
next spins until it ends (the last one unfinished when the spins run out).
Prints the sessions, what they came to beside what the planner's exact
figures expect of as many sessions, and whether the spins look fair."""

EPILOG = """\
example:
  python -m tessaro_planner.replay spins.csv --initial-balance 100 --goal 50 --max-loss 50 --base-unit 1"""  # noqa: E501

# Sessions shown at each end of the list unless --all.
SHOWN = 5
PROG = "tessaro_planner.replay"
# The options that hold each setting, for the messages.
OPTIONS = {
    "initial_balance": "--initial-balance",
    "goal": "--goal",
    "max_loss": "--max-loss",
    "max_corner": "--max-corner",
    "base_units": "--base-unit",
    "rule": "--rule",
}


def parser() -> argparse.ArgumentParser:
    p = Parser(
        prog="python -m tessaro_planner.replay",
        description=DESCRIPTION,
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument("file", metavar="FILE", help="the recorded spins, numbers 0 to 36")
    p.add_argument(
        "--column",
        metavar="NAME",
        help="the column of FILE that holds the spins (default: the file's only one)",
    )
    m = p.add_argument_group("money settings")
    for option, text in (
        ("--initial-balance", "the balance at the start of each session"),
        ("--goal", "the profit that ends a session, above the initial balance"),
        (
            "--max-loss",
            "the loss limit: no stake is placed that would take the balance "
            "below the initial balance minus this",
        ),
        ("--base-unit", "the base unit: a cycle starts with two of them"),
    ):
        m.add_argument(option, type=money, required=True, metavar="AMOUNT", help=text)
    m.add_argument(
        "--max-corner",
        type=money,
        metavar="AMOUNT",
        help="the table's limit for one corner bet (live rule; default: no limit)",
    )
    p.add_argument(
        "--rule",
        choices=RULES,
        default="live",
        help="live: the live session's rule, on the squares 1, 7, 13, 19 and 25 "
        "(default); simulator: the variant the Host application's estimate plays",
    )
    p.add_argument(
        "--all",
        action="store_true",
        help=f"list every session (default: the first and last {SHOWN})",
    )
    return p


def session_lines(
    outcome: np.ndarray, spins: np.ndarray, net_cents: np.ndarray, first: np.ndarray, all_: bool
) -> list[str]:
    """The table of sessions: all of them, or the first and last few."""
    words = (*OUTCOMES, UNFINISHED)
    n = int(outcome.size)
    shown = list(range(n)) if all_ or n <= 2 * SHOWN else [*range(SHOWN), *range(n - SHOWN, n)]
    lines = [f"{'session':>9} {'first spin':>11} {'spins':>7}  {'outcome':<12} {'net':>12}"]
    for k, i in enumerate(shown):
        if k and i != shown[k - 1] + 1:
            lines.append(
                f"{'...':>9}   ({i - shown[k - 1] - 1:,} sessions not shown; --all lists them)"
            )
        lines.append(
            f"{i + 1:>9,} {int(first[i]):>11,} {int(spins[i]):>7,}  {words[outcome[i]]:<12} "
            f"{int(net_cents[i]) / 100:>12,.2f}"
        )
    return lines


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parser().parse_args(argv)
    if args.rule == "simulator" and args.max_corner is not None:
        print(
            f"{PROG}: note: --max-corner is left out: the simulator's rule has no table limit",
            file=sys.stderr,
        )
        args.max_corner = None
    settings = Settings(args.initial_balance, args.goal, args.max_loss, args.rule, args.max_corner)
    try:
        # The settings are checked before the file is read.
        check_settings(settings, [args.base_unit])
        spins = read_spins(args.file, column=args.column)
        started = time.perf_counter()
        outcome, played, finals, first = replay_arrays(
            spins, rule=args.rule, base_unit=args.base_unit, settings=settings
        )
        seconds = time.perf_counter() - started
        for text in notes_on([args.base_unit], settings):
            print(f"{PROG}: note: {text}", file=sys.stderr)
        nets = finals - start_cents(settings)
        summary = summarize_arrays(
            outcome,
            played,
            nets,
            first,
            rule=args.rule,
            base_unit=args.base_unit,
            settings=settings,
        )
    except SpinFileError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 2
    except PlanError as error:
        option = OPTIONS.get(error.setting or "")
        print(f"{PROG}: {option + ': ' if option else ''}{error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return 130
    rate = ""
    if seconds > 0 and len(spins) >= 1_000_000:
        rate = f", {len(spins) / seconds / 1e6:,.0f} million spins a second"
    elif seconds > 0:
        rate = f", {len(spins) / seconds:,.0f} spins a second"
    print(
        f"{len(spins):,} spins of {args.file} replayed in {seconds:.3f} s{rate}: "
        f"rule {args.rule}, base unit {args.base_unit}, initial balance "
        f"{args.initial_balance}, goal {args.goal}, loss limit {args.max_loss}"
        + (f", table limit {args.max_corner}" if args.max_corner is not None else "")
    )
    print()
    print("\n".join(session_lines(outcome, played, nets, first, args.all)))
    print()
    print("\n".join(summary_lines(summary)))
    print()
    print("\n".join(fairness_lines(spins)))
    return 0
