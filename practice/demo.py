"""Tessaro on the practice table: install the strategy into a copy of the
Host application's page, estimate the chance of reaching the goal, pick the
best base unit, and play one live session with a spin-by-spin log, or
replay a file's spins session after session.

    python practice/demo.py --help

The demo's parts: its options (demo_options), its play (demo_play), its
replay of a spin file (demo_replay) and its report (demo_report), the
rule's figures it explains a session by (demo_rule)."""

import logging
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

from demo_lines import say  # noqa: E402
from demo_options import PROG, make_output_folder, parse_arguments  # noqa: E402
from demo_play import TableWarnings, choose_base_unit, install_into_copy, play_session  # noqa: E402
from demo_replay import play_spin_file, read_spins_file  # noqa: E402
from demo_report import odd_settings, report  # noqa: E402

INTERRUPTED = 130  # the exit status of a program stopped by Ctrl-C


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

    base_unit = choose_base_unit(Tessaro, args)
    if spins is not None:
        return play_spin_file(Tessaro, args, base_unit, spins, warnings)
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
