"""The command line's options of the outlook, and its work after the plan."""

from __future__ import annotations

import argparse
import sys
from dataclasses import replace
from typing import Callable, Sequence

from . import chart, outlook_chart
from .outlook import Outlook, outlook
from .plan import Number, Plan, PlanError, plan
from .progress import ProgressBar


def outlook_options(p: argparse.ArgumentParser, money: Callable[[str], Number],
                    count: Callable[[str], int]) -> None:
    """The options, parsed by the command line's own types of a money value
    and a count."""
    g = p.add_argument_group("beside the best strategy, over many sessions")
    g.add_argument("--chip", type=money, metavar="AMOUNT",
                   help="the smallest stake of the best strategy on the standard bets "
                        "(default: each base unit)")
    g.add_argument("--sessions-played", type=count, default=1, metavar="N",
                   help="sessions played back to back, each from the initial balance (default 1)")
    g.add_argument("--bankroll", type=money, metavar="AMOUNT",
                   help="money set aside to refill the balance between sessions: the "
                        "probability of losing it within the sessions played")


def outlook_of(result: Plan, args: argparse.Namespace, units: Sequence[Number]) -> Outlook:
    """The outlook of a plan made from `args`; for the Host application's
    search, the same base units under the simulator's rule, by the same
    method."""
    if args.chip is not None and not args.chip >= 0.01:
        raise PlanError(f"--chip must be at least one cent, not {args.chip!r}")
    if args.bankroll is not None and args.bankroll < 0:
        raise PlanError(f"--bankroll must not be negative, not {args.bankroll!r}")
    judged = None
    if result.settings.rule != "simulator":
        bar = ProgressBar(sys.stderr) if not args.no_progress else None
        try:
            judged = plan(units, replace(result.settings, rule="simulator", max_corner=None),
                          method=args.method, sessions=args.sessions, seed=result.seed,
                          threads=args.threads, max_states=args.max_states,
                          max_work=args.max_work, progress=bar)
        finally:
            if bar is not None:
                bar.close()
    return outlook(result, chip=args.chip, sessions_played=args.sessions_played,
                   bankroll=args.bankroll, judged=judged, threads=args.threads)


def write_chart(result: Plan, extra: Outlook, path: str) -> None:
    """The plan's chart with the outlook's panels below it."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(outlook_chart.svg(chart.svg(result), result, extra))
