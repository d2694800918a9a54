"""The planner's command line: python -m tessaro_planner --help."""

from __future__ import annotations

import argparse
import errno
import json
import math
import os
import re
import shutil
import sys
from dataclasses import asdict
from decimal import Decimal, InvalidOperation
from typing import Any, Callable, NoReturn, Optional, Sequence

from . import chart, outlook_report, report
from .outlook import Outlook, outlook_json
from .outlook_cli import check_outlook_options, outlook_of, outlook_options, plan_of_args
from .plan import (
    AUTO,
    DEFAULT_MAX_SECONDS,
    DEFAULT_MAX_SPINS,
    DEFAULT_MAX_STATES,
    DEFAULT_MAX_WORK,
    DEFAULT_SESSIONS,
    EXACT,
    METHODS,
    RULES,
    NotExact,
    Number,
    Plan,
    PlanError,
    Settings,
    check_settings,
    notes_on,
)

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


def money(text: str) -> Number:
    """An int when written as one, else a float, as the Host application
    passes money values; finite."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def setting_value(text: str) -> Number:
    """A money setting or base unit as written: an int when written as one,
    else a float, infinite or NaN too. Whether the planner can work with it
    is for the settings' one check to say, in the words plan() and the core
    use (check_settings)."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def count(text: str) -> int:
    try:
        value = int(text.replace("_", ""))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {text!r}")
    return value


def limit(text: str) -> float:
    """A positive, finite number."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"must be a positive finite number: {text!r}")
    return value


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
}
# The most threads the core starts.
MOST_THREADS = 256
PROCESSORS = os.cpu_count() or 1


class Parser(argparse.ArgumentParser):
    """Tells a bad option in one line, naming it, with exit status 2. A
    negative number in any notation ("-1e9", "-inf") is an option's value,
    so that its option refuses it by name rather than as a missing value."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = re.compile(r"^-(\d|\.\d|inf|nan)", re.IGNORECASE)

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog.removeprefix('python -m ')}: {message}\n")


def run_command(main: Callable[[], int]) -> NoReturn:
    """Exits with the status of `main`; a reader that stops early (`| head`)
    ends the output quietly, with status 1, rather than with a traceback."""
    try:
        status = main()
        sys.stdout.flush()
    except OSError as error:
        # Windows' C runtime tells a write to a closed pipe as EINVAL, not
        # EPIPE (CPython issue 79935).
        closed = isinstance(error, BrokenPipeError) or (
            os.name == "nt" and error.errno == errno.EINVAL
        )
        if not closed:
            raise
        # Nothing more reaches the reader; the interpreter's own flush at
        # exit must not fail again on the closed pipe.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 1
    sys.exit(status)


def decimal(text: str) -> Decimal:
    try:
        value = Decimal(text)
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    return value


def base_unit_range(start: Decimal, stop: Decimal, step: Decimal) -> list[Number]:
    """start, start + step, ... up to stop included, counted in decimals (0.1
    steps give 0.3, not 0.30000000000000004); ints when all three are."""
    if step <= 0:
        raise PlanError(f"the step must be positive, not {step}", "range")
    if stop < start:
        raise PlanError(f"the range must not end below its start: {stop} is below {start}", "range")
    if (stop - start) / step > 10_000:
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


def terminal_width() -> Optional[int]:
    """The width the table is fitted to: $COLUMNS when set, else the
    terminal's when the output goes to one; None (no limit) into a file or a
    pipe."""
    out = sys.stdout
    if os.environ.get("COLUMNS", "").strip().isdigit() or (out is not None and out.isatty()):
        return shutil.get_terminal_size().columns
    return None


def as_json(result: Plan, extra: Optional[Outlook] = None) -> dict[str, object]:
    """Every figure of the plan, the best row named by its index and its base
    unit, and the outlook's figures when there is one. The distributions of
    the final balance are left out: the outlook's figures say what they give."""
    data = asdict(result)
    best = data.pop("best")
    data["best_index"] = best
    data["best_base_unit"] = result.rows[best].base_unit
    for row in data["rows"]:
        row.pop("final_cents", None)
        row.pop("final_probability", None)
    if extra is not None:
        data["outlook"] = outlook_json(extra)
    return data


def parser() -> argparse.ArgumentParser:
    p = Parser(
        prog="python -m tessaro_planner",
        description=DESCRIPTION,
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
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
    r = p.add_argument_group("rule and method")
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
        help=f"threads for Monte Carlo (default: one per processor, {PROCESSORS} "
        f"here; at most {MOST_THREADS})",
    )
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
    outlook_options(p, money, count)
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
    return p


def refusal(error: PlanError) -> str:
    """The one line of a refusal, naming the option at fault."""
    option = OPTIONS.get(error.setting or "")
    return f"tessaro_planner: {option}: {error}" if option else f"tessaro_planner: {error}"


def note(text: str) -> None:
    print(f"tessaro_planner: note: {text}", file=sys.stderr)


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parser().parse_args(argv)
    try:
        units = args.base_units if args.base_units else base_unit_range(*args.range)
        if args.rule == "simulator" and args.max_corner is not None:
            note("--max-corner is left out: the simulator's rule has no table limit")
            args.max_corner = None
        settings = Settings(
            args.initial_balance, args.goal, args.max_loss, args.rule, args.max_corner
        )
        check_settings(settings, units)
        check_outlook_options(args)
        if args.threads > MOST_THREADS:
            note(f"--threads {args.threads}: at most {MOST_THREADS} threads are started")
        for text in notes_on(units, settings):
            note(text)
        threads = min(args.threads, MOST_THREADS)
        result = plan_of_args(
            units, settings, args, seed=args.seed, threads=threads, options=OPTIONS
        )
        extra = outlook_of(result, args, units, threads, OPTIONS)
        if not args.no_svg:
            chart.write(result, args.svg, extra)
    except NotExact as error:
        # The base units done exactly before it are kept.
        if error.plan.rows:
            if args.json:
                print(json.dumps(as_json(error.plan), indent=2))
            else:
                sys.stdout.write(report.render(error.plan))
        print(f"tessaro_planner: --method {EXACT}: {error}", file=sys.stderr)
        return 2
    except PlanError as error:
        print(refusal(error), file=sys.stderr)
        return 2
    except OSError as error:
        print(f"tessaro_planner: cannot write the chart: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("tessaro_planner: interrupted", file=sys.stderr)
        return 130
    if args.json:
        print(json.dumps(as_json(result, extra), indent=2))
    else:
        width = terminal_width()
        sys.stdout.write(report.render(result, width))
        sys.stdout.write("\n" + outlook_report.render(result, extra, width))
        if not args.no_svg:
            print(f"\nchart: {args.svg}")
    return 0
