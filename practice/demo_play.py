"""The demo's play on the practice table: the strategy installed into a copy
of the Host application's page, the best base unit searched for and
estimated, and one live session with a spin-by-spin log."""

import logging
import os
import random
import sys
import time

import Live_Graph
import practice_table
from demo_lines import say
from demo_options import PROG
from demo_report import search_notes, stake_notes
from files import write_whole

HERE = os.path.dirname(os.path.abspath(__file__))


def install_into_copy(output):
    """Copies the sample page and lets the installer edit it, as the frozen
    Host application would (its data folder is sys._MEIPASS)."""
    app = os.path.join(output, "app")
    os.makedirs(app, exist_ok=True)
    page = os.path.join(app, "index.html")
    with open(os.path.join(HERE, "sample", "index.html"), "rb") as sample:
        write_whole(page, sample.read())
    before = open(page, encoding="utf-8").read().splitlines()
    sys._MEIPASS = app
    try:
        import Add_strategy_Tessaro  # noqa: F401  (the import does the edit)
    finally:
        del sys._MEIPASS
    after = open(page, encoding="utf-8").read().splitlines()
    added = [line for line in after if line not in before]
    say(f"Installed into {page}:")
    for line in added:
        say(f"  + {line.strip()}")
    return page


def timed(call, *args):
    """The call's result and the seconds it took. The strategy prints its own
    wait line, so nothing is printed here."""
    started = time.perf_counter()
    result = call(*args)
    return result, time.perf_counter() - started


def choose_base_unit(Tessaro, args):
    """The base unit to play: the one given, or the best the search finds
    among the table's; the search's figure and an estimate of the base unit
    played are told, each with the time it took."""
    practice_table.open_table(practice_table.TableConfig(base_units=args.base_units))
    random.seed(args.seed)
    (best, best_percentage), seconds = timed(
        Tessaro.Tessaro_Optimal_Base_Unit,
        "Practice Casino",
        "Practice Roulette",
        "EUR",
        args.initial_balance,
        args.goal,
        args.max_loss,
    )
    # Each figure is the share of its own 1000 simulated sessions, so two
    # figures for one base unit differ by chance (about 3 points either way).
    say(
        f"Best base unit: {best}, {best_percentage:.1f}% of 1000 simulated sessions reach "
        f"the goal (found in {seconds:.1f} s)"
    )
    searched = search_notes(args, best, best_percentage)
    for line in searched:
        say(line)
    if args.base_unit is None:
        for note in stake_notes(args, best, searched=True):
            say(f"{PROG}: note: {note}", file=sys.stderr)
    base_unit = best if args.base_unit is None else args.base_unit
    percentage, seconds = timed(
        Tessaro.Tessaro_Percentage, base_unit, args.initial_balance, args.goal, args.max_loss, False
    )
    say(
        f"Estimate for base unit {base_unit}: {percentage:.1f}% of another 1000 simulated "
        f"sessions reach the goal (in {seconds:.1f} s)"
    )
    if base_unit == best and not searched:
        say(
            f"  (two estimates of {base_unit}, each from its own 1000 sessions: either is off "
            "by up to about 3 points, 95% of the time)"
        )
    return base_unit


def round_logger(state):
    level_of = {2: 1, 4: 2, 5: 3}

    def log_round(spun):
        state["spins"] += 1
        squares = sorted(spun.bets)
        covered = sorted(n for square in squares for n in practice_table.covered(square))
        win = f"win, paid {spun.payout / 100:.2f}" if spun.payout else "loss"
        book = spun.book_balance
        line = (
            f"spin {state['spins']:3d}: level {level_of.get(len(squares), '?')} "
            f"corners {','.join(map(str, squares)) or '-'} "
            f"({len(covered)} numbers), stake {spun.stake / 100:7.2f}, "
            f"result {spun.number:2d} ({win}), "
            f"book {'-' if book is None else f'{book:.2f}'}, "
            f"table {state['table'].bankroll / 100:.2f}"
        )
        if spun.refused:
            line += f", {len(spun.refused)} chips refused"
        if not state["quiet"]:
            say(line)

    return log_round


def table_config(args, **settings):
    return practice_table.TableConfig(
        chips=args.chips,
        base_units=args.base_units,
        limits=(100, 200, 300, args.corner_limit, 600, 1000, 2000),
        bankroll=args.initial_balance,
        not_ready_checks=args.not_ready,
        seed=args.seed,
        real_time=args.real_time,
        output_dir=args.output,
        **settings,
    )


def play_session(Tessaro, args, base_unit):
    config = table_config(args)
    table = practice_table.open_table(config)
    if not args.real_time:
        Tessaro.time = table.clock
    Live_Graph.output_dir = args.output
    Live_Graph.goal_level = args.initial_balance + args.goal
    Live_Graph.loss_level = args.initial_balance - args.max_loss
    Live_Graph.currency = config.currency
    state = {"spins": 0, "table": table, "quiet": args.quiet}
    table.listeners.append(round_logger(state))
    random.seed(args.seed)
    say(
        f"Playing one live session: base unit {base_unit}, balance {args.initial_balance}, "
        f"goal {args.goal:+}, loss limit {args.max_loss}"
    )
    Tessaro.Tessaro_Strategy(
        config.casino,
        config.table,
        config.currency,
        base_unit,
        args.initial_balance,
        args.goal,
        args.max_loss,
        1,
        "player@practice.example",
        "practice",
        True,
    )
    return table


class TableWarnings(logging.Handler):
    """The table's warnings: each printed as it comes, or, when `quiet`,
    counted and said once each, with their count, when the play is over.
    In quiet mode the refused chips are left out: the report counts them by
    reason."""

    def __init__(self, quiet):
        super().__init__(logging.WARNING)
        self.quiet = quiet
        self.held = {}  # message template -> [the first message, count]

    def emit(self, record):
        if not self.quiet:
            say(f"  table: {record.getMessage()}", file=sys.stderr)
            return
        if record.msg in (practice_table.REFUSED_CHIP, practice_table.CLICK_WITHOUT_CHIP):
            return
        held = self.held.setdefault(record.msg, [record.getMessage(), 0])
        held[1] += 1

    def flush(self):
        for message, count in self.held.values():
            more = f" (and {count - 1:,} more like it)" if count > 1 else ""
            say(f"  table: {message}{more}", file=sys.stderr)
        self.held = {}
