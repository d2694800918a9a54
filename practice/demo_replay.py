"""The demo's replay of a spin file: Tessaro played session after session on
the file's winning numbers, a line per session, then the summary beside the
planner's expectation, the fairness of the spins and the chart of the whole
history."""

import array
import os
import random
import sys
import time

import practice_table
import table_sessions
import table_sessions_chart
from demo_lines import say
from demo_options import PROG
from demo_play import table_config
from demo_report import listed


def read_spins_file(args):
    """The file's winning numbers, or the one-line error and exit status 2."""
    from tessaro_planner.spins.spin_file import SpinFileError, read_spins

    try:
        return read_spins(args.spins_path, column=args.spins_column)
    except SpinFileError as error:
        print(f"{PROG}: error: argument --spins: {error}", file=sys.stderr)
        sys.exit(2)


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


def sessions_summary(played, money, corner_limit):
    """The sessions by outcome, the net over all, the worst run and the
    deepest drawdown, each beside the planner's exact expectation."""
    import numpy as np

    from tessaro_planner.settings.rules import Settings
    from tessaro_planner.spins.history import summarize_arrays
    from tessaro_planner.views.history_report import summary_lines

    settings = Settings(
        money.initial_balance, money.goal, money.max_loss, rule="live", max_corner=corner_limit
    )
    summary = summarize_arrays(
        np.frombuffer(played.outcome, dtype=np.uint8),
        *(
            np.frombuffer(column, dtype=np.int64)
            for column in (played.spins, played.net_cents, played.first_spin)
        ),
        rule="live",
        base_unit=money.base_unit,
        settings=settings,
    )
    return summary_lines(summary)


def play_spin_file(Tessaro, args, base_unit, spins, warnings):
    """Plays sessions back to back on the file's spins: a line per session,
    then the summary beside the planner's expectation, the fairness of the
    spins and the chart of the whole history. Only what those need is kept,
    so that memory stays the same however many spins the file holds."""
    config = table_config(args, spins=spins, write_mail=False, history=False)
    table = practice_table.open_table(config)
    Tessaro.time = table.clock
    money = table_sessions.MoneySettings(base_unit, args.initial_balance, args.goal, args.max_loss)
    random.seed(args.seed)
    say(
        f"Replaying {len(spins):,} spin{'' if len(spins) == 1 else 's'} of {args.spins}: base "
        f"unit {base_unit}, balance {args.initial_balance}, goal {args.goal:+}, loss limit "
        f"{args.max_loss}, session after session"
    )
    history = table_sessions_chart.History(round(args.initial_balance, 2))
    played, last, seconds = play_back(Tessaro, table, money, history, len(spins), args.quiet)
    warnings.flush()
    tell_played(played, last, table.spun, len(spins), seconds)
    for line in sessions_summary(played, money, args.corner_limit):
        say(line)
    from tessaro_planner.spins.fairness import fairness_lines

    for line in fairness_lines(spins):
        say(line)
    chart = table_sessions_chart.write(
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


def play_back(Tessaro, table, money, history, total, quiet):
    """Plays the sessions until the table's `total` spins run out, each
    taken into `history` and a line told for it unless `quiet`, with a
    progress bar on standard error; the sessions, the last one (None if
    none) and the seconds they took."""
    from tessaro_planner.spins.replay import OUTCOMES, UNFINISHED
    from tessaro_planner.views.progress import ProgressBar

    bar = ProgressBar(sys.stderr)
    step, due = max(total // 200, 1), [0]  # redrawn every half a percent

    def progress(used):
        if used >= due[0]:
            due[0] = used + step
            bar(f"{used:,} of {total:,} spins", used / max(total, 1))

    played = Sessions((*OUTCOMES, UNFINISHED))
    last = None
    started = time.perf_counter()
    with bar:
        for last in table_sessions.each_session(
            Tessaro, table, money, progress=progress, point=history.point, keep_points=False
        ):
            history.end(last)
            played.add(last)
            if not quiet:
                bar.close()
                say(table_sessions.session_line(len(played), last, table.config.currency))
    return played, last, time.perf_counter() - started


def tell_played(played, last, used, total, seconds):
    """The line on the sessions played, the spins they used of `total` and
    the rate, and why the replay ended early if a session played no round."""
    rate = f", {used / seconds:,.0f} spins a second" if seconds > 0 else ""
    sessions = f"{len(played):,} session{'' if len(played) == 1 else 's'}"
    say(f"Played {sessions} on {used:,} spin{'' if used == 1 else 's'} in {seconds:.2f} s{rate}")
    if last is not None and last.spins == 0 and last.outcome != table_sessions.UNFINISHED:
        say(
            f"  (the session played no round: the {total - used:,} spins left would not "
            "change that)"
        )
