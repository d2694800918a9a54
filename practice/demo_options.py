"""The demo's options: read and checked before anything is played or
written, the money settings by the planner's rules (money_refusal), so that
the demo, the planner and the replay take and refuse the same values in the
same words.

The options are read before the package is installed too (tools/demo reads
them first, and shows the help, without building anything): this module
needs only the standard library and the planner's reading of a money value,
loaded from its file in the project."""

import argparse
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Chip values within this bound keep every balance exact in cents, and let
# a stake of 0.01 still move the balance. (The money settings have the
# planner's bound, which keeps them so too: see money_refusal.)
MAX_AMOUNT = 10**9
MAX_NOT_READY = 10**6
PROG = "tools/demo"  # the command that runs this file
DEFAULT_CHIPS = "0.1,0.5,1,2,5,10,25,100,500"
DEFAULT_BASE_UNITS = "0.1,0.2,0.5,1,2,5"
DEFAULT_MAX_LOSS = 100


def planner_file(*where):
    """The planner's module at `where` (its subpackage and its name), one
    that needs nothing beyond the standard library, loaded from its file in
    the project rather than from the package, which may not be installed yet."""
    *folders, name = where
    package = os.path.join(os.path.dirname(HERE), "planner", "tessaro_planner")
    path = os.path.join(package, *folders, f"{name}.py")
    spec = importlib.util.spec_from_file_location(f"tessaro_planner_{name}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# Every money value is read as the planner reads one.
money_options = planner_file("settings", "money_options")
setting_value = money_options.setting_value


class Parser(argparse.ArgumentParser):
    """A bad value is one line naming the option and the value, exit status 2."""

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message}\n")


def amount(text, *, positive=False):
    """A money value as the planner reads one (finite), within MAX_AMOUNT;
    more than 0 if `positive`."""
    value = money_options.money(text)
    if abs(value) > MAX_AMOUNT:
        raise argparse.ArgumentTypeError(f"more than {MAX_AMOUNT:,} in size: {text!r}")
    if positive and not value > 0:
        raise argparse.ArgumentTypeError(f"must be more than 0: {text!r}")
    return value


def amounts(what, *, cents=False, checked=True):
    """A comma-separated list of money values: positive, within MAX_AMOUNT
    and in whole cents if `cents`, when `checked`; else as written, for
    money_refusal to judge."""

    def parse(text):
        values = []
        for part in text.split(","):
            try:
                value = (
                    amount(part.strip(), positive=True) if checked else setting_value(part.strip())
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
    parser = options_parser()
    args = parser.parse_args(argv)
    if args.max_loss is None:
        args.max_loss = min(DEFAULT_MAX_LOSS, args.initial_balance)
    # The file itself is read once the package is there (it reads it); here
    # only that there is one.
    args.spins_path = None if args.spins is None else callers_path(args.spins)
    refusal = (money_refusal(args) if check_money else None) or other_refusal(args)
    if refusal is not None:
        parser.error(refusal)
    return args


def options_parser():
    parser = Parser(
        prog=PROG,
        description="Play Tessaro on the practice table: a stand-in for the Host application "
        "with real chips, limits and a bankroll, on a virtual clock by default.",
    )
    add_money_settings(parser.add_argument_group("money settings"))
    add_table(parser.add_argument_group("table"))
    add_run(parser)
    add_replay(
        parser.add_argument_group(
            "replay",
            "play Tessaro session after session on a file's winning numbers instead of one "
            "session on the table's generator",
        )
    )
    return parser


def add_money_settings(group):
    group.add_argument(
        "--base-unit",
        type=setting_value,
        default=None,
        metavar="AMOUNT",
        help="stake unit (default: the best of the table's base units, as the search finds it)",
    )
    group.add_argument(
        "--initial-balance",
        type=setting_value,
        default=100,
        metavar="AMOUNT",
        help="the balance at the start (default: 100)",
    )
    group.add_argument(
        "--goal",
        type=setting_value,
        default=20,
        metavar="AMOUNT",
        help="the profit that ends the session (default: 20)",
    )
    group.add_argument(
        "--max-loss",
        type=setting_value,
        default=None,
        metavar="AMOUNT",
        help="the loss limit: no stake takes the balance below the initial balance minus this; "
        "at most the initial balance, all the table holds "
        f"(default: {DEFAULT_MAX_LOSS}, or the initial balance when that is less)",
    )


def add_table(group):
    group.add_argument(
        "--corner-limit",
        type=setting_value,
        default=400,
        metavar="AMOUNT",
        help="stake limit of one corner bet (default: 400)",
    )
    group.add_argument(
        "--chips",
        type=amounts("chip values", cents=True),
        default=DEFAULT_CHIPS,
        metavar="LIST",
        help=f"chip values, comma separated (default: {DEFAULT_CHIPS})",
    )
    group.add_argument(
        "--base-units",
        type=amounts("base units", checked=False),
        default=DEFAULT_BASE_UNITS,
        metavar="LIST",
        help=f"base units the table offers, comma separated (default: {DEFAULT_BASE_UNITS})",
    )
    group.add_argument(
        "--not-ready",
        type=bounded_count,
        default=2,
        metavar="N",
        help="times the table answers 'not ready' before the session starts (default: 2)",
    )
    group.add_argument(
        "--real-time",
        action="store_true",
        help="play on the real clock, a round taking 25 seconds (default: the "
        "virtual clock, a session in well under a second)",
    )


def add_run(parser):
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


def add_replay(group):
    group.add_argument(
        "--spins",
        default=None,
        metavar="FILE",
        help="the file of winning numbers, 0 to 36, in the order they were spun "
        "(default: none, one live session on the generator)",
    )
    group.add_argument(
        "--spins-column",
        default=None,
        metavar="NAME",
        help="the column of the numbers in a file of several columns (default: the only one)",
    )


def other_refusal(args):
    """Why the options are refused, beyond the money settings' rules, as
    "argument --option: why", or None."""
    if args.max_loss > args.initial_balance:
        # The table holds the initial balance and no more: a stake below
        # nothing would be refused there while the book counted it.
        return (
            f"argument --max-loss: more than the initial balance of {args.initial_balance}, "
            f"all the table holds: {str(args.max_loss)!r}"
        )
    if args.output == "":
        return "argument --output: an empty folder name: ''"
    output = callers_path(args.output)
    if os.path.exists(output) and not os.path.isdir(output):
        return f"argument --output: not a folder: {args.output!r}"
    if args.spins == "":
        return "argument --spins: an empty file name: ''"
    # Anything else that can be opened is left to the reader: a pipe, such
    # as a shell's <(command), or a device.
    if args.spins is not None and not os.path.exists(args.spins_path):
        return f"argument --spins: no such file: {args.spins_path!r}"
    if args.spins is not None and os.path.isdir(args.spins_path):
        return f"argument --spins: a folder: {args.spins_path!r}"
    if args.spins is not None and args.real_time:
        return "argument --real-time: a replay plays on the virtual clock only"
    if args.spins_column is not None and args.spins is None:
        return f"argument --spins-column: needs --spins: {args.spins_column!r}"
    return None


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
        from tessaro_planner.settings.rules import PlanError, Settings, check_settings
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
