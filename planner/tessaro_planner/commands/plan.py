"""The planner's command line: python -m tessaro_planner --help."""

from __future__ import annotations

import argparse
import json
import os
from decimal import Decimal, DecimalException
from typing import Any, Optional, Sequence

from ..figures.outlook import Outlook, outlook_json
from ..figures.plan import (
    DEFAULT_MAX_SECONDS,
    DEFAULT_MAX_SPINS,
    DEFAULT_MAX_STATES,
    DEFAULT_MAX_WORK,
    DEFAULT_SESSIONS,
    NotExact,
)
from ..figures.rows import AUTO, EXACT, METHODS, Plan, plan_json
from ..settings.amounts import Number
from ..settings.money_options import money, setting_value
from ..settings.notes import notes_on
from ..settings.rules import RULES, PlanError, Settings, check_settings
from ..views import chart, outlook_report, plan_report
from ..views.output import PathError, check_path, emit, reason
from .arguments import Parser, count, decimal, limit
from .compare import compare_of_args, compare_options, written

# The command's name, by which run_command tells an interrupt.
from .messages import PROG as PROG
from .messages import say, terminal_width
from .outlook import check_outlook_options, outlook_of, outlook_options, plan_of_args

DESCRIPTION = """\
Figures for choosing Tessaro's money settings. For each candidate base unit:
the probability of reaching the goal, the expected final balance and loss per
session, the probability that the loss limit (and, for the live rule, the
table limit) ends the session, and the mean and 95th percentile of the number
of spins. Exact where the session's states fit in memory, else Monte Carlo
with 95% intervals, every base unit on the same spins."""

EPILOG = """\
examples:
  python -m tessaro_planner --initial-balance 100 --goal 50 --max-loss 50 --base-units 0.1 0.5 1 2
  python -m tessaro_planner --initial-balance 100 --goal 50 --max-loss 50 --range 0.1 1 0.1 --max-corner 25
  python -m tessaro_planner --initial-balance 100 --goal 50 --max-loss 50 --base-units 1 --rule simulator"""  # noqa: E501


# The options that hold each setting, for the messages.
OPTIONS = {
    "initial_balance": "--initial-balance",
    "goal": "--goal",
    "max_loss": "--max-loss",
    "max_corner": "--max-corner",
    "base_units": "--base-units",
    "range": "--range",
    "money": "--initial-balance/--goal/--max-loss/--base-units",
    "sessions": "--sessions",
    "seed": "--seed",
    "threads": "--threads",
    "max_states": "--max-states",
    "max_work": "--max-work",
    "max_seconds": "--max-seconds",
    "max_spins": "--max-spins",
    "method": "--method",
    "chip": "--chip",
    "sessions_played": "--sessions-played",
    "bankroll": "--bankroll",
    "svg": "--svg",
    "compare": "--compare",
}
# The most threads the core starts.
MOST_THREADS = 256
PROCESSORS = os.cpu_count() or 1


def base_unit_range(start: Decimal, stop: Decimal, step: Decimal) -> list[Number]:
    """start, start + step, ... up to stop included, counted in decimals (0.1
    steps give 0.3, not 0.30000000000000004); ints when all three are."""
    if step <= 0:
        raise PlanError(f"the step must be positive, not {step}", "range")
    if stop < start:
        raise PlanError(f"the range must not end below its start: {stop} is below {start}", "range")
    try:
        steps = (stop - start) / step
    except DecimalException:  # beyond the decimals' exponents: 1e999999 steps or more
        steps = Decimal("Infinity")
    if steps > 10_000:
        raise PlanError(
            f"{start} to {stop} in steps of {step} gives more than 10,000 base units", "range"
        )
    integral = all(v == v.to_integral_value() for v in (start, stop, step))
    units: list[Number] = []
    value = start
    while value <= stop:
        units.append(int(value) if integral else float(value))
        value += step
    return units


def as_json(result: Plan, extra: Optional[Outlook] = None) -> dict[str, object]:
    """Every figure of the plan, the best row named by its index and its base
    unit, and the outlook's figures when there is one. The distributions of
    the final balance are left out: the outlook's figures say what they give."""
    data = plan_json(result)
    data["best_base_unit"] = result.rows[result.best].base_unit
    if extra is not None:
        data["outlook"] = outlook_json(extra)
    return data


def parser() -> argparse.ArgumentParser:
    p = Parser(
        prog="python -m tessaro_planner",
        description=DESCRIPTION,
        epilog=EPILOG,
    )
    _money_options(p)
    _base_unit_options(p)
    r = p.add_argument_group("rule and method")
    _method_options(r)
    _limit_options(r)
    outlook_options(p, money, count)
    compare_options(p)
    _output_options(p)
    return p


def _money_options(p: argparse.ArgumentParser) -> None:
    m = p.add_argument_group("money settings")
    m.add_argument(
        "--initial-balance",
        type=setting_value,
        required=True,
        metavar="AMOUNT",
        help="the balance at the start of a session",
    )
    m.add_argument(
        "--goal",
        type=setting_value,
        required=True,
        metavar="AMOUNT",
        help="the profit that ends a session, above the initial balance",
    )
    m.add_argument(
        "--max-loss",
        type=setting_value,
        required=True,
        metavar="AMOUNT",
        help="the loss limit: no stake is placed that would take the balance below "
        "the initial balance minus this",
    )
    m.add_argument(
        "--max-corner",
        type=setting_value,
        metavar="AMOUNT",
        help="the table's limit for one corner bet (live rule; default: no limit)",
    )


def _base_unit_options(p: argparse.ArgumentParser) -> None:
    c = p.add_argument_group("candidate base units (one of)")
    units = c.add_mutually_exclusive_group(required=True)
    units.add_argument(
        "--base-units",
        type=setting_value,
        nargs="+",
        metavar="UNIT",
        help="the base units to compare, in this order",
    )
    units.add_argument(
        "--range",
        type=decimal,
        nargs=3,
        metavar=("START", "STOP", "STEP"),
        help="the base units START, START + STEP, ... up to STOP",
    )


def _method_options(r: Any) -> None:
    """The rule, the method, Monte Carlo's sessions and seed, and the threads."""
    r.add_argument(
        "--rule",
        choices=RULES,
        default="live",
        help="live: the rule the live session plays, table limit included (default); "
        "simulator: the variant the Host application's estimate plays",
    )
    r.add_argument(
        "--method",
        choices=METHODS,
        default=AUTO,
        help=f"{AUTO}: {EXACT} where the states fit, else Monte Carlo (default)",
    )
    r.add_argument(
        "--sessions",
        type=count,
        default=DEFAULT_SESSIONS,
        metavar="N",
        help=f"Monte Carlo sessions per base unit (default {DEFAULT_SESSIONS:,}: "
        "about 0.1 points on a probability)",
    )
    r.add_argument(
        "--seed",
        type=int,
        metavar="N",
        help="the seed of the Monte Carlo spins (default: a fresh one, printed)",
    )
    r.add_argument(
        "--threads",
        type=count,
        default=PROCESSORS,
        metavar="N",
        help="threads for the exact method and Monte Carlo (default: one per processor, "
        f"{PROCESSORS} here; at most {MOST_THREADS})",
    )


def _limit_options(r: Any) -> None:
    """The limits of the exact method's work and of Monte Carlo's spins."""
    r.add_argument(
        "--max-states",
        type=count,
        default=DEFAULT_MAX_STATES,
        metavar="N",
        help=f"most states of an exact computation (default {DEFAULT_MAX_STATES:,}, "
        "some 540 MB at most)",
    )
    r.add_argument(
        "--max-work",
        type=limit,
        default=DEFAULT_MAX_WORK,
        metavar="N",
        help="most work of an exact computation, in state updates, a listed state "
        f"counting as 70 (default {DEFAULT_MAX_WORK:,.0f}, about 4 to 8 s)",
    )
    r.add_argument(
        "--max-seconds",
        type=limit,
        default=DEFAULT_MAX_SECONDS,
        metavar="S",
        help="most seconds of an exact computation, whatever its work (default "
        f"{DEFAULT_MAX_SECONDS:g})",
    )
    r.add_argument(
        "--max-spins",
        type=limit,
        default=DEFAULT_MAX_SPINS,
        metavar="N",
        help="most spins of a Monte Carlo run, of all its base units together; a run "
        f"judged to need more is refused (default {DEFAULT_MAX_SPINS:,.0f}, about "
        "60 s on one thread)",
    )


def _output_options(p: argparse.ArgumentParser) -> None:
    o = p.add_argument_group("output")
    o.add_argument(
        "--svg",
        default="tessaro_plan.svg",
        metavar="FILE",
        help="where the chart goes (default tessaro_plan.svg)",
    )
    o.add_argument("--no-svg", action="store_true", help="write no chart")
    o.add_argument(
        "--json", action="store_true", help="print the figures as JSON instead of the table"
    )
    o.add_argument("--no-progress", action="store_true", help="draw no progress bar")


def refusal(error: PlanError, options: dict[str, str] = OPTIONS) -> str:
    """A refusal, naming the option at fault."""
    option = options.get(error.setting or "")
    return f"{option}: {error}" if option else str(error)


def note(text: str) -> None:
    say(f"note: {text}", fit=True)


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parser().parse_args(argv)
    # The base units' option is the one the user gave.
    options = dict(OPTIONS, base_units="--range") if args.range else OPTIONS
    try:
        if args.compare is not None:
            return _compared(args, options)
        result, extra = _planned(args, options)
    except NotExact as error:
        # The base units done exactly before it are kept.
        if error.plan.rows:
            emit(
                json.dumps(as_json(error.plan), indent=2) + "\n"
                if args.json
                else plan_report.render(error.plan, terminal_width())
            )
        say(f"--method {EXACT}: {error}")
        return 2
    except PlanError as error:
        say(refusal(error, options))
        return 2
    except PathError as error:
        say(f"--svg: {error}")
        return 2
    return _written(result, extra, args)


def _planned(args: argparse.Namespace, options: dict[str, str]) -> tuple[Plan, Outlook]:
    """The plan and its outlook that the options ask for, its notes said;
    raises PlanError (NotExact) and PathError for the options refused."""
    units, settings, threads = _checked(args)
    result = plan_of_args(units, settings, args, seed=args.seed, threads=threads, options=options)
    return result, outlook_of(result, args, units, threads, options)


def _compared(args: argparse.Namespace, options: dict[str, str]) -> int:
    """The comparison that --compare asks for, written; the status. Raises
    PlanError and PathError for the options refused."""
    units, settings, threads = _checked(args)
    if args.sessions_played != 1 or args.bankroll is not None:
        note("--sessions-played and --bankroll are left out: --compare ranks one session")
    c = compare_of_args(units, settings, args, threads=threads, options=options)
    tessaro = c.contenders[0].plan
    return written(c, args, as_json(tessaro))


def _checked(args: argparse.Namespace) -> tuple[list[Number], Settings, int]:
    """The base units, the settings and the threads that the options ask
    for, their notes said; raises PlanError and PathError for the options
    refused."""
    if not args.no_svg:
        check_path(args.svg, "the chart")
    units = args.base_units if args.base_units else base_unit_range(*args.range)
    if args.rule == "simulator" and args.max_corner is not None:
        note("--max-corner is left out: the simulator's rule has no table limit")
        args.max_corner = None
    settings = Settings(args.initial_balance, args.goal, args.max_loss, args.rule, args.max_corner)
    check_settings(settings, units)
    check_outlook_options(args)
    if args.threads > MOST_THREADS:
        note(f"--threads {args.threads}: at most {MOST_THREADS} threads are started")
    for text in notes_on(units, settings):
        note(text)
    return list(units), settings, min(args.threads, MOST_THREADS)


def _written(result: Plan, extra: Outlook, args: argparse.Namespace) -> int:
    """The plan's output written, its chart too unless --no-svg; the status."""
    # The whole output is made before any of it is written, and the chart
    # before the table: the table is printed whether or not the chart could
    # be written, and what stopped it said after.
    if args.json:
        text = json.dumps(as_json(result, extra), indent=2) + "\n"
    else:
        width = terminal_width()
        text = (
            plan_report.render(result, width) + "\n" + outlook_report.render(result, extra, width)
        )
    failed = None
    if not args.no_svg:
        try:
            chart.write(result, args.svg, extra)
            if not args.json:
                text += f"\nchart: {args.svg}\n"
        except OSError as error:
            failed = error
    emit(text)
    if failed is not None:
        say(f"--svg: cannot write the chart to {args.svg!r}: {reason(failed)}")
        return 1
    return 0
