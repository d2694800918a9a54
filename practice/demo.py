"""Tessaro on the practice table: install the strategy into a copy of the
Host application's page, estimate the chance of reaching the goal, pick the
best base unit, and play one live session with a spin-by-spin log.

    python practice/demo.py --help
"""

import argparse
import array
import csv
import logging
import math
import os
import random
import shutil
import sys
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import Live_Graph  # noqa: E402
import practice_table  # noqa: E402
from files import write_whole  # noqa: E402

# Chip values within this bound keep every balance exact in cents, and let
# a stake of 0.01 still move the balance. (The money settings have the
# planner's bound, which keeps them so too: see money_refusal.)
MAX_AMOUNT = 10**9
MAX_NOT_READY = 10**6
PROG = "tools/demo"  # the command that runs this file
DEFAULT_CHIPS = "0.1,0.5,1,2,5,10,25,100,500"
DEFAULT_BASE_UNITS = "0.1,0.2,0.5,1,2,5"
DEFAULT_MAX_LOSS = 100
INTERRUPTED = 130  # the exit status of a program stopped by Ctrl-C


def output_width():
    """The width the demo's lines are fitted to, as the planner fits its
    table: $COLUMNS when set, else the terminal's when the output goes to
    one; None (no limit) into a file or a pipe."""
    out = sys.stdout
    if os.environ.get("COLUMNS", "").strip().isdigit() or (out is not None and out.isatty()):
        return shutil.get_terminal_size().columns
    return None


def fitted(line, width):
    """The line as lines of at most `width` columns (None: as it is), broken
    at spaces; the lines after the first indented two more than it."""
    if width is None or len(line) <= width:
        return [line]
    indent = line[: len(line) - len(line.lstrip(" "))]
    return textwrap.wrap(
        line,
        max(width, 20),
        initial_indent=indent,
        subsequent_indent=indent + "  ",
        break_on_hyphens=False,
    )


def say(line="", *, file=None, end="\n"):
    """Prints a line of the demo, fitted to the width."""
    for part in fitted(line, output_width()):
        print(part, file=file or sys.stdout, end=end)


class Parser(argparse.ArgumentParser):
    """A bad value is one line naming the option and the value, exit status 2."""

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message}\n")


def amount(text, *, positive=False):
    """A money value: an int when written as one, else a float, as the Host
    application passes them; finite and within MAX_AMOUNT either way."""
    try:
        value = int(text)
    except ValueError:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
        if not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
    if abs(value) > MAX_AMOUNT:
        raise argparse.ArgumentTypeError(f"more than {MAX_AMOUNT:,} in size: {text!r}")
    if positive and not value > 0:
        raise argparse.ArgumentTypeError(f"must be more than 0: {text!r}")
    return value


def setting_amount(text):
    """A money setting as written: an int when written as one, else a float,
    infinite or NaN too. Whether the strategy can work with it is for the
    planner's one rule per setting to say (money_refusal), in the words of
    the planner and its replay."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def amounts(what, *, cents=False, checked=True):
    """A comma-separated list of money values: positive, within MAX_AMOUNT
    and in whole cents if `cents`, when `checked`; else as written, for
    money_refusal to judge."""

    def parse(text):
        values = []
        for part in text.split(","):
            try:
                value = (
                    amount(part.strip(), positive=True) if checked else setting_amount(part.strip())
                )
                if cents and abs(value * 100 - round(value * 100)) > 1e-6:
                    raise argparse.ArgumentTypeError(
                        f"not a whole number of cents: {part.strip()!r}"
                    )
            except argparse.ArgumentTypeError as error:
                within = f" (in {text!r})" if part != text else ""
                raise argparse.ArgumentTypeError(f"{what}: {error}{within}") from None
            values.append(value)
        return tuple(values)

    parse.__name__ = what  # argparse names the type in some of its messages
    return parse


def bounded_count(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if not 0 <= value <= MAX_NOT_READY:
        raise argparse.ArgumentTypeError(f"must be from 0 to {MAX_NOT_READY:,}: {text!r}")
    return value


def whole_number(text):
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None


def callers_path(path):
    """A path as the user meant it: tools/demo runs this file from the
    project's folder and says where it was started (TESSARO_DEMO_CALLER), so
    a relative path is taken from there."""
    caller = os.environ.get("TESSARO_DEMO_CALLER")
    return path if caller is None or os.path.isabs(path) else os.path.join(caller, path)


def parse_arguments(argv, *, check_money=True):
    """The options, checked; the money settings by the planner's rules only
    with `check_money` (tools/demo reads the options before the package is
    there, and leaves those to the demo itself)."""
    parser = Parser(
        prog=PROG,
        description="Play Tessaro on the practice table: a stand-in for the Host application "
        "with real chips, limits and a bankroll, on a virtual clock by default.",
    )
    money_settings = parser.add_argument_group("money settings")
    money_settings.add_argument(
        "--base-unit",
        type=setting_amount,
        default=None,
        metavar="AMOUNT",
        help="stake unit (default: the best of the table's base units, as the search finds it)",
    )
    money_settings.add_argument(
        "--initial-balance",
        type=setting_amount,
        default=100,
        metavar="AMOUNT",
        help="the balance at the start (default: 100)",
    )
    money_settings.add_argument(
        "--goal",
        type=setting_amount,
        default=20,
        metavar="AMOUNT",
        help="the profit that ends the session (default: 20)",
    )
    money_settings.add_argument(
        "--max-loss",
        type=setting_amount,
        default=None,
        metavar="AMOUNT",
        help="the loss limit: no stake takes the balance below the initial balance minus this; "
        "at most the initial balance, all the table holds "
        f"(default: {DEFAULT_MAX_LOSS}, or the initial balance when that is less)",
    )
    table = parser.add_argument_group("table")
    table.add_argument(
        "--corner-limit",
        type=setting_amount,
        default=400,
        metavar="AMOUNT",
        help="stake limit of one corner bet (default: 400)",
    )
    table.add_argument(
        "--chips",
        type=amounts("chip values", cents=True),
        default=DEFAULT_CHIPS,
        metavar="LIST",
        help=f"chip values, comma separated (default: {DEFAULT_CHIPS})",
    )
    table.add_argument(
        "--base-units",
        type=amounts("base units", checked=False),
        default=DEFAULT_BASE_UNITS,
        metavar="LIST",
        help=f"base units the table offers, comma separated (default: {DEFAULT_BASE_UNITS})",
    )
    table.add_argument(
        "--not-ready",
        type=bounded_count,
        default=2,
        metavar="N",
        help="times the table answers 'not ready' before the session starts (default: 2)",
    )
    table.add_argument(
        "--real-time",
        action="store_true",
        help="play on the real clock, a round taking 25 seconds (default: the "
        "virtual clock, a session in well under a second)",
    )
    parser.add_argument(
        "--seed",
        type=whole_number,
        default=7,
        metavar="N",
        help="seed of the spins and draws (default: 7)",
    )
    parser.add_argument(
        "--output",
        default="practice_output",
        metavar="FOLDER",
        help="folder for the page copy, CSV files, chart and mail, a relative one in the folder "
        "the demo is started in (default: practice_output)",
    )
    parser.add_argument(
        "--quiet",
        action="store_true",
        help="no spin-by-spin log, and in a replay no line per session (default: a line each)",
    )
    replay_options = parser.add_argument_group(
        "replay",
        "play Tessaro session after session on a file's winning numbers instead of one "
        "session on the table's generator",
    )
    replay_options.add_argument(
        "--spins",
        default=None,
        metavar="FILE",
        help="the file of winning numbers, 0 to 36, in the order they were spun "
        "(default: none, one live session on the generator)",
    )
    replay_options.add_argument(
        "--spins-column",
        default=None,
        metavar="NAME",
        help="the column of the numbers in a file of several columns (default: the only one)",
    )
    args = parser.parse_args(argv)
    if args.max_loss is None:
        args.max_loss = min(DEFAULT_MAX_LOSS, args.initial_balance)
    refusal = money_refusal(args) if check_money else None
    if refusal is not None:
        parser.error(refusal)
    if args.max_loss > args.initial_balance:
        # The table holds the initial balance and no more: a stake below
        # nothing would be refused there while the book counted it.
        parser.error(
            f"argument --max-loss: more than the initial balance of {args.initial_balance}, "
            f"all the table holds: {str(args.max_loss)!r}"
        )
    if args.output == "":
        parser.error("argument --output: an empty folder name: ''")
    output = callers_path(args.output)
    if os.path.exists(output) and not os.path.isdir(output):
        parser.error(f"argument --output: not a folder: {args.output!r}")
    if args.spins == "":
        parser.error("argument --spins: an empty file name: ''")
    # The file itself is read once the package is there (it reads it); here
    # only that there is one.
    args.spins_path = None if args.spins is None else callers_path(args.spins)
    # Anything else that can be opened is left to the reader: a pipe, such
    # as a shell's <(command), or a device.
    if args.spins is not None and not os.path.exists(args.spins_path):
        parser.error(f"argument --spins: no such file: {args.spins_path!r}")
    if args.spins is not None and os.path.isdir(args.spins_path):
        parser.error(f"argument --spins: a folder: {args.spins_path!r}")
    if args.spins is not None and args.real_time:
        parser.error("argument --real-time: a replay plays on the virtual clock only")
    if args.spins_column is not None and args.spins is None:
        parser.error(f"argument --spins-column: needs --spins: {args.spins_column!r}")
    return args


# The option of each money setting, for the planner's refusals.
MONEY_OPTIONS = {
    "initial_balance": "--initial-balance",
    "goal": "--goal",
    "max_loss": "--max-loss",
    "max_corner": "--corner-limit",
}


def money_refusal(args):
    """Why the money settings are refused, as "argument --option: why", or
    None: the planner's one rule per setting (tessaro_planner's
    check_settings), so that the demo, the planner and the replay take and
    refuse the same values in the same words. The base unit given and each
    of the table's base units, the search's candidates, are checked with
    the rest. Without the package (an interpreter that lacks it) the
    settings are checked when the demo itself runs, before anything is
    written."""
    try:
        from tessaro_planner.plan import PlanError, Settings, check_settings
    except ImportError:
        return None
    settings = Settings(args.initial_balance, args.goal, args.max_loss, "live", args.corner_limit)
    checks = [("--base-units", list(args.base_units))]
    if args.base_unit is not None:
        checks.insert(0, ("--base-unit", [args.base_unit]))
    for option, units in checks:
        try:
            check_settings(settings, units)
        except PlanError as error:
            named = dict(MONEY_OPTIONS, base_units=option).get(error.setting)
            return f"argument {named}: {error}" if named else str(error)
    return None


def make_output_folder(folder):
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        print(
            f"{PROG}: error: argument --output: cannot make the folder {folder!r}: "
            f"{error.strerror}",
            file=sys.stderr,
        )
        sys.exit(2)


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
    first_stake = round(2 * base_unit, 2)
    of_unit = f" of the search's base unit {base_unit}" if searched else ""
    if first_stake > args.max_loss:
        return [
            f"the first stake {first_stake}{of_unit} is more than the loss limit of "
            f"{args.max_loss}: the session plays no round"
        ]
    if first_loop_test(args, base_unit) == "table":
        return [
            f"a corner limit of {args.corner_limit} is below a sixth of the first stake "
            f"{first_stake}{of_unit}, round({first_stake} / 6, 2) = "
            f"{round(first_stake / 6, 2)}: the session ends on the table limit at once, "
            "with no round played"
        ]
    return []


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


def first_loop_test(args, base_unit):
    """The first of the loop's tests that fails before any round, worked out
    as the strategy does it (the money values rounded to cents, the first
    stake round(2 * base_unit, 2)): "loss" when the stake would take the
    balance below the lowest balance the loss limit allows, "goal" when the
    goal is reached, "table" when a sixth of the stake is over the corner
    limit; None when all three pass."""
    balance = round(args.initial_balance, 2)
    stake = round(2 * base_unit, 2)
    if not balance >= balance - round(args.max_loss, 2) + stake:
        return "loss"
    if not balance < balance + round(args.goal, 2):
        return "goal"
    if round(stake / 6, 2) > args.corner_limit:
        return "table"
    return None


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
    stake = round(2 * base_unit, 2)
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
        test = {"Won": "goal", "Lost": "loss", "Tied": "loss"}.get(outcome, "table")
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
        f"{round(stake / 2, 2)}, is over the corner limit of {args.corner_limit} (a sixth "
        f"of it, {round(stake / 6, 2)}, the loop's own table test, is within the limit)"
    )


# What the files hold, as the "Files written" list says it; the README says
# it in full. The CSV files are the Host application's storage: no header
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


def read_spins_file(args):
    """The file's winning numbers, or the one-line error and exit status 2."""
    from tessaro_planner.spin_file import SpinFileError, read_spins

    try:
        return read_spins(args.spins_path, column=args.spins_column)
    except SpinFileError as error:
        print(f"{PROG}: error: argument --spins: {error}", file=sys.stderr)
        sys.exit(2)


def write_spins(table, args):
    """The winning numbers the table spun, one a line: a file to replay; None
    (and no file) when it spun none."""
    if not table.numbers:
        return None
    path = os.path.join(args.output, "spins.txt")
    head = f"# the practice table's winning numbers in spin order, seed {args.seed}\n"
    write_whole(path, head + "".join(f"{number}\n" for number in table.numbers))
    return path


class Sessions:
    """A replay's sessions as the summary needs them, and no more: per
    session its outcome (an index into the planner's outcome words, the
    unfinished one last), its spins, its net in cents and its first spin,
    in arrays of machine numbers."""

    def __init__(self, words):
        self.words = words
        self.outcome = array.array("B")
        self.spins, self.net_cents, self.first_spin = (array.array("q") for _ in range(3))

    def add(self, session):
        self.outcome.append(self.words.index(session.outcome))
        self.spins.append(session.spins)
        self.net_cents.append(round(session.net * 100))
        self.first_spin.append(session.first_spin)

    def __len__(self):
        return len(self.outcome)


def replay_summary(played, money, corner_limit):
    """The sessions by outcome, the net over all, the worst run and the
    deepest drawdown, each beside the planner's exact expectation."""
    import numpy as np

    from tessaro_planner import replay as planner_replay
    from tessaro_planner.plan import Settings

    settings = Settings(
        money.initial_balance, money.goal, money.max_loss, rule="live", max_corner=corner_limit
    )
    summary = planner_replay.summarize_arrays(
        np.frombuffer(played.outcome, dtype=np.uint8),
        *(
            np.frombuffer(column, dtype=np.int64)
            for column in (played.spins, played.net_cents, played.first_spin)
        ),
        rule="live",
        base_unit=money.base_unit,
        settings=settings,
    )
    return planner_replay.summary_lines(summary)


def replay_spins(Tessaro, args, base_unit, spins, warnings):
    """Plays sessions back to back on the file's spins: a line per session,
    then the summary beside the planner's expectation, the fairness of the
    spins and the chart of the whole history. Only what those need is kept,
    so that memory stays the same however many spins the file holds."""
    import replay
    import replay_chart

    from tessaro_planner.progress import ProgressBar
    from tessaro_planner.replay import OUTCOMES, UNFINISHED

    config = table_config(args, spins=spins, write_mail=False, history=False)
    table = practice_table.open_table(config)
    Tessaro.time = table.clock
    money = replay.MoneySettings(base_unit, args.initial_balance, args.goal, args.max_loss)
    random.seed(args.seed)
    say(
        f"Replaying {len(spins):,} spin{'' if len(spins) == 1 else 's'} of {args.spins}: base "
        f"unit {base_unit}, balance {args.initial_balance}, goal {args.goal:+}, loss limit "
        f"{args.max_loss}, session after session"
    )
    bar = ProgressBar(sys.stderr)
    step, due = max(len(spins) // 200, 1), [0]  # redrawn every half a percent

    def progress(used):
        if used >= due[0]:
            due[0] = used + step
            bar(f"{used:,} of {len(spins):,} spins", used / max(len(spins), 1))

    history = replay_chart.History(round(args.initial_balance, 2))
    played = Sessions((*OUTCOMES, UNFINISHED))
    last = None
    started = time.perf_counter()
    with bar:
        for last in replay.each_session(
            Tessaro, table, money, progress=progress, point=history.point, keep_points=False
        ):
            history.end(last)
            played.add(last)
            if not args.quiet:
                bar.close()
                say(replay.session_line(len(played), last, config.currency))
    seconds = time.perf_counter() - started
    used = table.spun
    rate = f", {used / seconds:,.0f} spins a second" if seconds > 0 else ""
    sessions = f"{len(played):,} session{'' if len(played) == 1 else 's'}"
    warnings.flush()
    say(f"Played {sessions} on {used:,} spin{'' if used == 1 else 's'} in {seconds:.2f} s{rate}")
    if last is not None and last.spins == 0 and last.outcome != replay.UNFINISHED:
        say(
            f"  (the session played no round: the {len(spins) - used:,} spins left would not "
            "change that)"
        )
    for line in replay_summary(played, money, args.corner_limit):
        say(line)
    from tessaro_planner.fairness import fairness_lines

    for line in fairness_lines(spins):
        say(line)
    chart = replay_chart.write(
        os.path.join(args.output, "replay.svg"),
        history,
        initial_balance=round(args.initial_balance, 2),
        currency=config.currency,
    )
    say("Files written:")
    for name in ("balances.csv", "sessions.csv"):
        say(listed(args.output, name))
    say(f"  {chart}")
    return played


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


def search_notes(args, best, best_percentage):
    """Why the search's figure is 0.0 when it estimated no base unit at all:
    it passes over any base unit larger than the goal, the initial balance
    or the loss limit, and then names the first with 0.0."""
    if best_percentage != 0:
        return []
    passed = [
        unit
        for unit in args.base_units
        if unit <= args.goal and unit <= args.initial_balance and unit <= args.max_loss
    ]
    if passed:
        return []
    return [
        "  (the search estimated none of the table's base units: each is more than the goal, "
        "the initial balance or the loss limit, and it then names the first, at 0.0%)"
    ]


def main(argv=None):
    args = parse_arguments(argv)
    # A relative --output is the caller's, as --spins is: tools/demo runs
    # this file from the project's folder and says where it was started.
    caller = os.environ.get("TESSARO_DEMO_CALLER")
    if caller:
        os.chdir(caller)
    for note in odd_settings(args):
        say(f"{PROG}: note: {note}", file=sys.stderr)
    warnings = TableWarnings(args.quiet)
    logging.basicConfig(level=logging.WARNING, handlers=[warnings])
    spins = None if args.spins is None else read_spins_file(args)
    make_output_folder(args.output)
    install_into_copy(args.output)
    import Tessaro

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
    if spins is not None:
        return replay_spins(Tessaro, args, base_unit, spins, warnings)
    table = play_session(Tessaro, args, base_unit)
    return report(table, args, base_unit, warnings)


def run(argv=None):
    """main(), with a Ctrl-C told in one line and exit status 130: whatever
    was being written is whole (see files.py), and the files already
    written stay."""
    try:
        main(argv)
    except KeyboardInterrupt:
        # What was printed is kept; the progress bar, if drawn, was cleared.
        print(f"{PROG}: interrupted", file=sys.stderr)
        sys.exit(INTERRUPTED)


if __name__ == "__main__":
    run()
