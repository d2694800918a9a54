"""Spins a second of the practice table's replay: the real Tessaro_Strategy
played session after session on a sequence of winning numbers, on the
virtual clock, beside the same sessions on the table's own generator.

    python bench/bench_practice_replay.py [spins]

Needs the module Tessaro importable (the package installed, or the CMake
build folder on the import path). The sequence (50,000 spins unless told) is
drawn once; each setting replays it, then plays as many sessions on the
generator as the replay had (the baseline, the practice table as the demo
plays it), both without writing a mail file per session, alternately three
times; the best of each is shown.
"""

import os
import random
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "practice"))

import practice_table  # noqa: E402
import Spinmate  # noqa: E402
import table_sessions  # noqa: E402

import Tessaro  # noqa: E402

SETTINGS = [
    table_sessions.MoneySettings(0.5, 100, 20, 80),
    table_sessions.MoneySettings(1, 100, 50, 50),
    table_sessions.MoneySettings(0.1, 100, 20, 80),
]
ROUNDS = 3


def run(money, folder, *, spins=None, sessions=None):
    table = practice_table.open_table(
        practice_table.TableConfig(seed=1, spins=spins, write_mail=False, output_dir=folder)
    )
    Tessaro.time = table.clock
    random.seed(1)
    started = time.perf_counter()
    played = table_sessions.play_sessions(Tessaro, table, money, sessions=sessions)
    return time.perf_counter() - started, len(table.numbers), len(played)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 50_000
    draw = random.Random(2026)
    spins = [draw.randint(0, 36) for _ in range(count)]
    Tessaro.Spinmate = Spinmate
    print(f"{count:,} spins; best of {ROUNDS} runs each")
    print(
        "| setting (base unit, balance, goal, loss limit) | sessions | replay s | spins/s | "
        "generator spins/s | replay / generator |"
    )
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for money in SETTINGS:
            best_replay = best_live = None
            for _ in range(ROUNDS):
                seconds, used, sessions = run(money, folder, spins=spins)
                rate = used / seconds
                best_replay = max(best_replay or (0, 0, 0), (rate, seconds, sessions))
                seconds, used, _ = run(money, folder, sessions=sessions)
                best_live = max(best_live or 0, used / seconds)
            rate, seconds, sessions = best_replay
            print(
                f"| ({money.base_unit}, {money.initial_balance}, {money.goal}, "
                f"{money.max_loss}) | {sessions:,} | {seconds:.2f} | {rate:,.0f} | "
                f"{best_live:,.0f} | {rate / best_live:.2f}x |"
            )


if __name__ == "__main__":
    main()
