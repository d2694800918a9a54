"""Tessaro on the practice table: install the strategy into a copy of the
Host application's page, estimate the chance of reaching the goal, pick the
best base unit, and play one live session with a spin-by-spin log.

    python practice/demo.py --help
"""

import argparse
import contextlib
import csv
import logging
import os
import random
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import Live_Graph  # noqa: E402
import practice_table  # noqa: E402


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Play Tessaro on the practice table: a stand-in for the Host application "
                    "with real chips, limits and a bankroll, on a virtual clock by default.")
    money = parser.add_argument_group("money settings")
    money.add_argument("--base-unit", type=float, default=None,
                       help="stake unit; default: the best of the table's base units")
    money.add_argument("--initial-balance", type=float, default=100.0, help="default: 100")
    money.add_argument("--goal", type=float, default=20.0,
                       help="profit that ends the session (default: 20)")
    money.add_argument("--max-loss", type=float, default=100.0,
                       help="loss limit (default: 100)")
    table = parser.add_argument_group("table")
    table.add_argument("--corner-limit", type=float, default=400.0,
                       help="stake limit of one corner bet (default: 400)")
    table.add_argument("--chips", default="0.1,0.5,1,2,5,10,25,100,500",
                       help="chip values, comma separated")
    table.add_argument("--base-units", default="0.1,0.2,0.5,1,2,5",
                       help="base units the table offers, comma separated")
    table.add_argument("--not-ready", type=int, default=2,
                       help="times the table answers 'not ready' before the session starts")
    table.add_argument("--real-time", action="store_true",
                       help="play on the real clock (a round takes 25 seconds)")
    parser.add_argument("--seed", type=int, default=7, help="seed of the spins and draws")
    parser.add_argument("--output", default="practice_output",
                        help="folder for the page copy, CSV files, chart and mail")
    parser.add_argument("--quiet", action="store_true", help="no spin-by-spin log")
    return parser.parse_args(argv)


def numbers(text):
    return tuple(float(part) if "." in part else int(part) for part in text.split(","))


def install_into_copy(output):
    """Copies the sample page and lets the installer edit it, as the frozen
    Host application would (its data folder is sys._MEIPASS)."""
    app = os.path.join(output, "app")
    os.makedirs(app, exist_ok=True)
    page = os.path.join(app, "index.html")
    shutil.copy(os.path.join(HERE, "sample", "index.html"), page)
    before = open(page, encoding="utf-8").read().splitlines()
    sys._MEIPASS = app
    try:
        import Add_strategy_Tessaro  # noqa: F401  (the import does the edit)
    finally:
        del sys._MEIPASS
    after = open(page, encoding="utf-8").read().splitlines()
    added = [line for line in after if line not in before]
    print(f"Installed into {page}:")
    for line in added:
        print(f"  + {line.strip()}")
    return page


@contextlib.contextmanager
def progress(what):
    print(f"{what} ...", flush=True)
    started = time.perf_counter()
    yield
    print(f"{what}: done in {time.perf_counter() - started:.1f} s")


def round_logger(state):
    level_of = {2: 1, 4: 2, 5: 3}

    def log_round(spun):
        state["spins"] += 1
        squares = sorted(spun.bets)
        covered = sorted(n for square in squares for n in practice_table.covered(square))
        win = f"win, paid {spun.payout / 100:.2f}" if spun.payout else "loss"
        book = spun.book_balance
        line = (f"spin {state['spins']:3d}: level {level_of.get(len(squares), '?')} "
                f"corners {','.join(map(str, squares)) or '-'} "
                f"({len(covered)} numbers), stake {spun.stake / 100:7.2f}, "
                f"result {spun.number:2d} ({win}), "
                f"book {'-' if book is None else f'{book:.2f}'}, "
                f"table {state['table'].bankroll / 100:.2f}")
        if spun.refused:
            line += f", {len(spun.refused)} chips refused"
        if not state["quiet"]:
            print(line)

    return log_round


def play_session(Tessaro, args, base_unit):
    config = practice_table.TableConfig(
        chips=numbers(args.chips), base_units=numbers(args.base_units),
        limits=(100, 200, 300, args.corner_limit, 600, 1000, 2000),
        bankroll=args.initial_balance, not_ready_checks=args.not_ready, seed=args.seed,
        real_time=args.real_time, output_dir=args.output)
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
    print(f"Playing one live session: base unit {base_unit}, balance {args.initial_balance}, "
          f"goal +{args.goal}, loss limit {args.max_loss}")
    Tessaro.Tessaro_Strategy(config.casino, config.table, config.currency, base_unit,
                             args.initial_balance, args.goal, args.max_loss, 1,
                             "player@practice.example", "practice", True)
    return table


def report(table, args):
    with open(os.path.join(args.output, "sessions.csv"), newline="", encoding="utf-8") as file:
        row = list(csv.reader(file))[-1]
    outcome, book = row[7], float(row[6])
    print(f"Outcome: {outcome}")
    print(f"Book balance {book:.2f}, table bankroll {table.bankroll / 100:.2f}", end="")
    difference = table.bankroll / 100 - book
    print(" (they agree)" if abs(difference) < 0.005 else f" (table differs by {difference:+.2f})")
    if table.refused:
        reasons = {}
        for _, _, why in table.refused:
            reasons[why] = reasons.get(why, 0) + 1
        print("Chips refused by the table: "
              + ", ".join(f"{count} {why}" for why, count in reasons.items()))
    outbox = os.path.join(args.output, "outbox")
    print("Files written:")
    for name in ("balances.csv", "sessions.csv", "live_stats.svg"):
        print(f"  {os.path.join(args.output, name)}")
    for name in sorted(os.listdir(outbox))[-1:]:
        print(f"  {os.path.join(outbox, name)}")
    return outcome


def main(argv=None):
    args = parse_arguments(argv)
    logging.basicConfig(level=logging.WARNING, format="  table: %(message)s")
    os.makedirs(args.output, exist_ok=True)
    install_into_copy(args.output)
    import Tessaro

    practice_table.open_table(practice_table.TableConfig(base_units=numbers(args.base_units)))
    random.seed(args.seed)
    base_unit = args.base_unit
    with progress("Searching the best base unit"):
        best, best_percentage = Tessaro.Tessaro_Optimal_Base_Unit(
            "Practice Casino", "Practice Roulette", "EUR", args.initial_balance, args.goal,
            args.max_loss)
    print(f"Best base unit: {best} ({best_percentage:.1f}% of 1000 simulated sessions reach "
          f"the goal)")
    if base_unit is None:
        base_unit = best
    with progress("Estimating the chance of reaching the goal"):
        percentage = Tessaro.Tessaro_Percentage(base_unit, args.initial_balance, args.goal,
                                                args.max_loss, True)
    print(f"Estimate for base unit {base_unit}: {percentage:.1f}%")
    table = play_session(Tessaro, args, base_unit)
    return report(table, args)


if __name__ == "__main__":
    main()
