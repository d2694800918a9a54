"""The command line's options of the outlook, its work after the plan, and
a plan run from the options."""

from __future__ import annotations

import argparse
import sys
from dataclasses import replace
from typing import Callable, Mapping, Optional, Sequence

from ..figures.outlook import ONE_CENT, Outlook, outlook
from ..figures.plan import plan
from ..figures.rows import AUTO, EXACT, Plan
from ..figures.sessions import MOST_SESSIONS_PLAYED
from ..settings.amounts import Number
from ..settings.rules import MONEY_LIMIT, PlanError, Settings, shown
from ..views.progress import ProgressBar


def outlook_options(
    p: argparse.ArgumentParser, money: Callable[[str], Number], count: Callable[[str], int]
) -> None:
    """The options, parsed by the command line's own types of a money value
    and a count."""
    g = p.add_argument_group("beside the best strategy, over many sessions")
    g.add_argument(
        "--chip",
        type=money,
        metavar="AMOUNT",
        help="the smallest stake of the best strategy on the standard bets "
        "(default: each base unit)",
    )
    g.add_argument(
        "--sessions-played",
        type=count,
        default=1,
        metavar="N",
        help="sessions played back to back, each from the initial balance (default 1)",
    )
    g.add_argument(
        "--bankroll",
        type=money,
        metavar="AMOUNT",
        help="money set aside to refill the balance between sessions: the "
        "probability of losing it within the sessions played",
    )


# The largest bankroll taken: more than the most sessions played could lose
# together (each loses less than MONEY_LIMIT), so never lost, and in cents
# within the 64-bit sums of the measured sessions.
MOST_BANKROLL = MONEY_LIMIT * MOST_SESSIONS_PLAYED


def check_outlook_options(args: argparse.Namespace) -> None:
    """Refuses a chip below one cent or too large to stake, a negative
    bankroll or one too large to lose, naming the setting, before any work
    is done."""
    if args.chip is not None and not args.chip >= ONE_CENT:
        raise PlanError(f"the chip must be at least one cent, not {shown(args.chip)}", "chip")
    if args.chip is not None and args.chip >= MONEY_LIMIT:
        raise PlanError(
            f"the chip must be below {MONEY_LIMIT:,}, above every stake, not {shown(args.chip)}",
            "chip",
        )
    if args.sessions_played > MOST_SESSIONS_PLAYED:
        raise PlanError(
            f"at most {MOST_SESSIONS_PLAYED:,} sessions played are measured, "
            f"not {args.sessions_played}",
            "sessions_played",
        )
    if args.bankroll is not None and not args.bankroll >= 0:
        raise PlanError(
            f"the bankroll must not be negative, not {shown(args.bankroll)}", "bankroll"
        )
    if args.bankroll is not None and args.bankroll >= MOST_BANKROLL:
        raise PlanError(
            f"the bankroll must be below {MOST_BANKROLL:,}, more than "
            f"{MOST_SESSIONS_PLAYED:,} sessions can lose, not {shown(args.bankroll)}",
            "bankroll",
        )


def plan_of_args(
    units: Sequence[Number],
    settings: Settings,
    args: argparse.Namespace,
    *,
    seed: Optional[int],
    threads: int,
    method: Optional[str] = None,
    options: Optional[Mapping[str, str]] = None,
) -> Plan:
    """The plan of `units` under `settings` by the method (unless `method`
    names another), sessions and limits of the options, with its progress bar
    on standard error unless they turn it off; its notes and refusals name
    each setting by its option in `options`."""
    bar = ProgressBar(sys.stderr) if not args.no_progress else None
    try:
        return plan(
            units,
            settings,
            method=method or args.method,
            sessions=args.sessions,
            seed=seed,
            threads=threads,
            max_states=args.max_states,
            max_work=args.max_work,
            max_seconds=args.max_seconds,
            max_spins=args.max_spins,
            progress=bar,
            setting_names=options,
        )
    finally:
        if bar is not None:
            bar.close()


def outlook_of(
    result: Plan,
    args: argparse.Namespace,
    units: Sequence[Number],
    threads: int,
    options: Optional[Mapping[str, str]] = None,
) -> Outlook:
    """The outlook of a plan made from `args` (on `threads` threads); for the
    Host application's search, the same base units under the simulator's
    rule, by the same method and within the same limits, except that the
    exact method asked for the user's plan gives way to Monte Carlo there:
    a base unit that the search's rule cannot do exactly is measured (and
    said to be) rather than refused as if the user's plan had failed."""
    judged = None
    if result.settings.rule != "simulator":
        judged = plan_of_args(
            units,
            replace(result.settings, rule="simulator", max_corner=None),
            args,
            seed=result.seed,
            threads=threads,
            method=AUTO if args.method == EXACT else None,
            options=options,
        )
    return outlook(
        result,
        chip=args.chip,
        sessions_played=args.sessions_played,
        bankroll=args.bankroll,
        judged=judged,
        threads=threads,
        max_spins=args.max_spins,
    )
