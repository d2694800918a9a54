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
import textwrap
from dataclasses import asdict
from decimal import Decimal, DecimalException, InvalidOperation
from typing import Any, Callable, NoReturn, Optional, Sequence

from ..figures.outlook import Outlook, outlook_json
from ..figures.plan import (
    DEFAULT_MAX_SECONDS,
    DEFAULT_MAX_SPINS,
    DEFAULT_MAX_STATES,
    DEFAULT_MAX_WORK,
    DEFAULT_SESSIONS,
    NotExact,
)
from ..figures.rows import AUTO, EXACT, METHODS, Plan
from ..settings.amounts import Number
from ..settings.money_options import money, setting_value
from ..settings.notes import notes_on
from ..settings.rules import RULES, PlanError, Settings, check_settings
from ..views import chart, outlook_report, plan_report
from ..views.output import PathError, check_path, emit, reason
from .outlook import check_outlook_options, outlook_of, outlook_options, plan_of_args

DESCRIPTION = """\
Figures for choosing Tessaro's money settings. For each candidate base unit:
the probability of reaching the goal, the expected final balance and loss per
session, the probability that the loss limit (and, for the live rule, the
table limit) ends the session, and the mean and 95th percentile of the number
of spins. Exact where the session's states fit in memory, else Monte Carlo
with 95% intervals, every base unit on the same spins."""

# The command's name in its messages.
PROG = "tessaro_planner"

EPILOG = """\
examples:
  python -m tessaro_planner --initial-balance 100 --goal 50 --max-loss 50 --base-units 0.1 0.5 1 2
  python -m tessaro_planner --initial-balance 100 --goal 50 --max-loss 50 --range 0.1 1 0.1 --max-corner 25
  python -m tessaro_planner --initial-balance 100 --goal 50 --max-loss 50 --base-units 1 --rule simulator"""  # noqa: E501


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
    "svg": "--svg",
}
# The most threads the core starts.
MOST_THREADS = 256
PROCESSORS = os.cpu_count() or 1


def message_width(stream: Optional[Any] = None) -> Optional[int]:
    """The width a message on `stream` (standard error by default) is fitted
    to: $COLUMNS when set, else the terminal's when the stream is one; None
    (one line, however long) into a file or a pipe."""
    columns = os.environ.get("COLUMNS", "").strip()
    if columns.isdigit() and int(columns) > 0:
        return int(columns)
    stream = sys.stderr if stream is None else stream
    try:
        if stream is not None and stream.isatty():
            size = os.get_terminal_size(stream.fileno()).columns
            return size if size > 0 else 80
    except (AttributeError, ValueError, OSError):
        pass
    return None


def fitted(text: str, width: Optional[int]) -> str:
    """A message of one line broken between words to fit `width`, each line
    after the first indented (a word longer than the line, such as a path,
    stays whole); as it is when the width is None."""
    if width is None:
        return text
    lines = textwrap.wrap(
        text,
        max(width - 1, 20),
        subsequent_indent="  ",
        break_long_words=False,
        break_on_hyphens=False,
    )
    return "\n".join(lines) or text


def say(text: str, prog: str = PROG, *, fit: bool = False) -> None:
    """`prog: text` on standard error: one line, as a refusal always is (a
    script or a user's eye finds it whole), or, with `fit` (a note), fitted
    to the width."""
    line = f"{prog}: {text}"
    print(fitted(line, message_width()) if fit else line, file=sys.stderr)


def _filled(parts: Sequence[str], first: str, indent: int, width: int) -> list[str]:
    """`parts` laid out on lines of `width` after `first` (a beginning, or
    only the indent of the first line), the lines after the first indented
    by `indent` columns."""
    lines = [first]
    for part in parts:
        line = lines[-1]
        joined = line + part if not line.strip() else f"{line} {part}"
        if len(joined) <= width or not line.strip():
            lines[-1] = joined
        else:
            lines.append(" " * indent + part)
    return lines


def _usage_pieces(parts: Sequence[str], room: int) -> tuple[list[str], bool]:
    """argparse's parts of a usage, a part wider than `room` broken after
    the bars of its alternatives, then, if need be, between its words; and
    whether any was broken between its words."""
    pieces: list[str] = []
    broken = False
    for part in parts:
        for alternative in [part] if len(part) <= room else re.split(r"(?<=\|) ", part):
            if len(alternative) <= room:
                pieces.append(alternative)
            else:
                pieces.extend(alternative.split(" "))
                broken = True
    return pieces, broken


class HelpFormatter(argparse.HelpFormatter):
    """--help fitted to the terminal (argparse's width, two columns short of
    it): the description filled; the usage broken between its words where
    argparse would keep a group of alternatives whole past the edge; each
    example of the epilog (its lines indented by two spaces) broken onto
    lines continued by a backslash, as a shell takes it."""

    def _format_usage(
        self,
        usage: Optional[str],
        actions: Any,
        groups: Any,
        prefix: Optional[str],
    ) -> str:
        text = super()._format_usage(usage, actions, groups, prefix)
        width = self._width
        if all(len(line) <= width for line in text.splitlines()):
            return text
        lead = "usage: " if prefix is None else prefix
        words = " ".join(text.split()).removeprefix(lead.strip()).strip()
        words = words.removeprefix(self._prog).strip()
        # argparse's own parts: bracketed and parenthesised groups whole.
        parts = re.findall(r"\(.*?\)+(?=\s|$)|\[.*?\]+(?=\s|$)|\S+", words)
        # And a required option with its value: "--goal AMOUNT".
        for i in range(len(parts) - 1, 0, -1):
            if parts[i - 1].startswith("-") and not parts[i].startswith(("-", "[", "(")):
                parts[i - 1 : i + 1] = [f"{parts[i - 1]} {parts[i]}"]
        # Beside the command's name, as argparse has it, where each piece
        # fits there; else from the start of the line.
        indent = len(lead) + len(self._prog) + 1
        pieces, broken = _usage_pieces(parts, width - indent)
        if broken:
            indent = len(lead)
            pieces, broken = _usage_pieces(parts, width - indent)
        return "\n".join(_filled(pieces, lead + self._prog, indent, width)) + "\n\n"

    def _fill_text(self, text: str, width: int, indent: str) -> str:
        if not text.startswith(("example:", "examples:")):
            return super()._fill_text(text, width, indent)
        lines = []
        for line in text.splitlines():
            if not line.startswith("  "):
                lines.append(line)
                continue
            # A shell line: its words, each line but the last ending in " \".
            shell = _filled(line.split(), "  ", 6, width - 2)
            lines.extend(part + " \\" for part in shell[:-1])
            lines.append(shell[-1])
        return "\n".join(indent + line for line in lines)


class Parser(argparse.ArgumentParser):
    """Tells a bad option in one line, naming it, with exit status 2 (fitted
    to the terminal's width, where there is one). A negative number in any
    notation ("-1e9", "-inf") is an option's value, so that its option
    refuses it by name rather than as a missing value. --help fits the
    terminal (HelpFormatter) unless another formatter is asked for."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        kwargs.setdefault("formatter_class", HelpFormatter)
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = re.compile(r"^-(\d|\.\d|inf|nan)", re.IGNORECASE)

    def error(self, message: str) -> NoReturn:
        line = f"{self.prog.removeprefix('python -m ')}: {message}"
        self.exit(2, line + "\n")  # one line, whatever the width


def run_command(main: Callable[[], int], *, prog: Optional[str] = None) -> NoReturn:
    """Exits with the status of `main`. Ctrl-C, wherever it comes (while
    the options are read, during the work, while the output is written),
    ends it with one line, "`prog`: interrupted", and status 130; `prog` is
    by default the PROG of main's module, else this command's. A reader that
    stops early (`| head`) ends the output quietly, with status 1, rather
    than with a traceback."""
    name = prog or getattr(sys.modules.get(main.__module__), "PROG", PROG)
    try:
        status = main()
        sys.stdout.flush()
    except KeyboardInterrupt:
        print(f"{name}: interrupted", file=sys.stderr)
        status = 130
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
        if not args.no_svg:
            check_path(args.svg, "the chart")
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
            units, settings, args, seed=args.seed, threads=threads, options=options
        )
        extra = outlook_of(result, args, units, threads, options)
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
