"""A small stand-in for the Host application, for freezing with PyInstaller:
it imports the installer (which edits the page in its data folder), the
practice table's host modules and Tessaro, plays one session on the practice
table and runs one estimate, then prints their figures as one JSON line.

Usage: host_program OUTPUT_FOLDER
"""

import json
import random
import sys

import Live_Graph
import practice_table
import Spinmate  # noqa: F401  (Tessaro imports it by name)

import Add_strategy_Tessaro  # noqa: F401  (the import edits the page)
import Tessaro


def main(output):
    config = practice_table.TableConfig(seed=7, output_dir=output)
    table = practice_table.open_table(config)
    Tessaro.time = table.clock
    Live_Graph.output_dir = output
    random.seed(7)
    Tessaro.Tessaro_Strategy(
        config.casino,
        config.table,
        config.currency,
        1,
        100,
        20,
        50,
        1,
        "player@practice.example",
        "practice",
        False,
    )
    random.seed(11)
    estimate = Tessaro.Tessaro_Percentage(1, 100, 20, 50, True)
    figures = {
        "numbers": table.numbers,
        "bankroll_cents": table.bankroll,
        "stored": table.stored_rows,
        "estimate": estimate,
        "next_random": random.random(),
    }
    print("FIGURES " + json.dumps(figures), flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
