"""The replay's command line: python -m tessaro_planner.replay --help."""

from __future__ import annotations

import argparse
import sys
import textwrap
import time
from typing import TYPE_CHECKING, Optional, Sequence, Sized

from ..settings.money_options import setting_value
from ..settings.notes import notes_on
from ..settings.rules import RULES, PlanError, Settings, check_settings
from ..views.output import interrupt_held
from .arguments import Parser
from .messages import say, terminal_width

if TYPE_CHECKING:
    import numpy as np

    from ..spins.history import HistorySummary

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
# The characters of the output handed to standard output at a time.
PIECE = 1 << 13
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
        m.add_argument(option, type=setting_value, required=True, metavar="AMOUNT", help=text)
    # Whether a value can be worked with is for the settings' one check to
    # say (check_settings), in the words of the planner and the demo.
    m.add_argument(
        "--max-corner",
        type=setting_value,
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
    from ..spins.replay import OUTCOMES, UNFINISHED
    from ..views.history_report import counted

    words = (*OUTCOMES, UNFINISHED)
    n = int(outcome.size)
    shown = list(range(n)) if all_ or n <= 2 * SHOWN else [*range(SHOWN), *range(n - SHOWN, n)]
    lines = [f"{'session':>9} {'first spin':>11} {'spins':>7}  {'outcome':<12} {'net':>12}"]
    for k, i in enumerate(shown):
        if k and i != shown[k - 1] + 1:
            hidden = counted(i - shown[k - 1] - 1, "session")
            lines.append(f"{'...':>9}   ({hidden} not shown; --all lists them)")
        lines.append(
            f"{i + 1:>9,} {int(first[i]):>11,} {int(spins[i]):>7,}  {words[outcome[i]]:<12} "
            f"{int(net_cents[i]) / 100:>12,.2f}"
        )
    return lines


def fitted(lines: Sequence[str], width: Optional[int]) -> list[str]:
    """Lines of prose fitted to `width` (None: as they are): a longer line
    is broken between words, its later lines indented two columns past its
    own indent, so that a figure's lines stay under its heading."""
    out: list[str] = []
    for line in lines:
        if width is None or len(line) <= width:
            out.append(line)
            continue
        indent = line[: len(line) - len(line.lstrip(" "))]
        out += textwrap.wrap(
            line,
            width,
            subsequent_indent=indent + "  ",
            break_long_words=False,
            break_on_hyphens=False,
        )
    return out


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parser().parse_args(argv)
    if args.rule == "simulator" and args.max_corner is not None:
        say(
            "note: --max-corner is left out: the simulator's rule has no table limit",
            PROG,
            fit=True,
        )
        args.max_corner = None
    settings = Settings(args.initial_balance, args.goal, args.max_loss, args.rule, args.max_corner)
    # The settings are checked before the file is read, and the file before
    # the modules of the work (numpy's, scipy's) load: a refusal comes at once.
    try:
        check_settings(settings, [args.base_unit])
    except PlanError as error:
        return refused(error)
    from ..spins.spin_file import SpinFileError, read_spins

    try:
        spins = read_spins(args.file, column=args.column)
    except SpinFileError as error:
        say(str(error), PROG)
        return 2
    from ..spins.fairness import fairness_lines
    from ..spins.history import summarize_arrays
    from ..spins.replay import replay_arrays, start_cents

    try:
        started = time.perf_counter()
        outcome, played, finals, first = replay_arrays(
            spins, rule=args.rule, base_unit=args.base_unit, settings=settings
        )
        seconds = time.perf_counter() - started
    except PlanError as error:
        return refused(error)
    for text in notes_on([args.base_unit], settings):
        say(f"note: {text}", PROG, fit=True)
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
    fairness = fairness_lines(spins)
    write(_text(args, spins, (outcome, played, nets, first), summary, seconds, fairness))
    return 0


def _text(
    args: argparse.Namespace,
    spins: Sized,
    sessions: tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray],
    summary: HistorySummary,
    seconds: float,
    fairness: list[str],
) -> str:
    """The whole output, made before any of it is written, to be written at
    once: a Ctrl-C leaves it whole or unwritten, never cut short. `sessions`
    are the replay's outcomes, spins, nets in cents and first spins."""
    from ..views.history_report import counted, summary_lines

    outcome, played, nets, first = sessions
    rate = ""
    if seconds > 0 and len(spins) >= 1_000_000:
        rate = f", {len(spins) / seconds / 1e6:,.0f} million spins a second"
    elif seconds > 0:
        rate = f", {len(spins) / seconds:,.0f} spins a second"
    width = terminal_width()
    heading = (
        f"{counted(len(spins), 'spin')} of {args.file} replayed in {seconds:.3f} s{rate}: "
        f"rule {args.rule}, base unit {args.base_unit}, initial balance "
        f"{args.initial_balance}, goal {args.goal}, loss limit {args.max_loss}"
        + (f", table limit {args.max_corner}" if args.max_corner is not None else "")
    )
    parts = [
        fitted([heading], width),
        session_lines(outcome, played, nets, first, args.all),
        fitted(summary_lines(summary), width),
        fitted(fairness, width),
    ]
    return "\n\n".join("\n".join(part) for part in parts) + "\n"


def refused(error: PlanError) -> int:
    """Says why the settings are refused, naming the option; status 2."""
    option = OPTIONS.get(error.setting or "")
    say(f"{option + ': ' if option else ''}{error}", PROG)
    return 2


def write(text: str) -> None:
    """`text` on standard output, whole: Ctrl-C is held back until it is
    written (interrupt_held). It goes in pieces, so that a reader that stops
    early (`| head`) is told by the write after it: a single write of the
    whole would lose the rest without a word."""
    with interrupt_held():
        for at in range(0, len(text), PIECE):
            sys.stdout.write(text[at : at + PIECE])
        sys.stdout.flush()
