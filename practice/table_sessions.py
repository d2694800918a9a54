"""Tessaro on a table's spins: the real `Tessaro_Strategy` played on the
practice table session after session, back to back on the virtual clock,
until the table's spins run out (or, on the table's own generator, for a
given number of sessions).

Each session starts with the same initial balance, on the book and on the
table (the table's bankroll is set to it), so that every session's figures
stand on their own and the table's bankroll can be set beside the book. A
session that the end of the spins cuts short is "unfinished": its round
under way is not spun (the table gives its chips back) and its book balance
is the one after its last spin read. No session is started once the spins are
used up, so the sessions' spins add up to the spins used.

The strategy's live window is the run's own: it keeps the balance series
instead of drawing it, at almost no cost per spin, and tells the progress.
"""

from __future__ import annotations

import dataclasses
import types

import practice_table

UNFINISHED = "unfinished"
STRATEGY = "Tessaro"


@dataclasses.dataclass(frozen=True)
class MoneySettings:
    base_unit: float
    initial_balance: float
    goal: float
    max_loss: float


@dataclasses.dataclass
class PlayedSession:
    """One session of the run, as the table and the strategy's book saw it."""

    outcome: str  # the strategy's outcome word, or "unfinished"
    spins: int  # numbers of the table's sequence its rounds used
    net: float  # book balance at the end minus the initial balance
    first_spin: int  # where in the sequence its first spin is (0 the first)
    book: float  # the book balance at the end
    bankroll: float  # the table's bankroll at the end
    # The book balance at every pass with open bets and at the end: (spins
    # of the sequence used before it, from the session's start; balance).
    points: list = dataclasses.field(default_factory=list, repr=False)

    def record(self, kind):
        """The session as the planner's replay records one: `kind(outcome,
        spins, net, first_spin)`."""
        return kind(self.outcome, self.spins, self.net, self.first_spin)

    @property
    def agrees(self) -> bool:
        return abs(self.bankroll - self.book) < 0.005


class _Window:
    """The live window of a session of the run: keeps the strategy's own series
    (the lists themselves, which the strategy keeps appending to) and, when
    `keep`, the table's count of spins at each update; `point(spin, balance)`
    hears of each update, the spin counted in the whole sequence."""

    def __init__(self, table, first_spin, progress, point, keep):
        self.table, self.first_spin, self.progress = table, first_spin, progress
        self.point, self.keep = point, keep
        self.balances = None
        self.points = []

    def update_graph(self, label, xs, ys, stake):
        self.balances = ys
        spun = self.table.spun
        if self.keep:
            self.points.append((spun - self.first_spin, ys[-1]))
        if self.point is not None:
            self.point(spun, ys[-1])
        if self.progress is not None:
            self.progress(spun)

    def keep_alive(self):
        pass

    def run(self):
        pass


def play_session(
    Tessaro, table, money: MoneySettings, *, progress=None, point=None, keep_points=True
) -> PlayedSession:
    """Plays one session of the real strategy on `table` (the table's clock
    must be the strategy's `time`); returns it when it ends or when the
    table's spins run out. `progress(spins used)` and `point(spin of the
    sequence, book balance)` hear of every update of the live window; the
    session keeps those points itself only when `keep_points`."""
    config = table.config
    first = table.spun
    table.bankroll = practice_table.cents(money.initial_balance)
    windows = []

    def open_window(title, strategy, icon, initial_balance):
        window = _Window(table, first, progress, point, keep_points)
        windows.append(window)
        return window

    saved_graph = Tessaro.Live_Graph
    Tessaro.Live_Graph = types.SimpleNamespace(LiveGraph=open_window)
    rows = table.rows_stored
    try:
        Tessaro.Tessaro_Strategy(
            config.casino,
            config.table,
            config.currency,
            money.base_unit,
            money.initial_balance,
            money.goal,
            money.max_loss,
            1,
            "player@practice.example",
            "practice",
            True,
        )
    except practice_table.SpinsRunOut:
        outcome = UNFINISHED
        (window,) = windows
        # The pass under way appended the balance after the last spin read
        # (and drew it, unless it was the session's first pass).
        book = window.balances[-1]
    else:
        if table.rows_stored != rows + 1:
            raise RuntimeError(f"the session stored {table.rows_stored - rows} summary rows, not 1")
        row = table.last_row
        outcome, book = row[7], row[6]
        (window,) = windows
    finally:
        Tessaro.Live_Graph = saved_graph
    return PlayedSession(
        outcome=outcome,
        spins=table.spun - first,
        net=round(book - round(money.initial_balance, 2), 2),
        first_spin=first,
        book=book,
        bankroll=table.bankroll / 100,
        points=window.points,
    )


def each_session(Tessaro, table, money: MoneySettings, *, sessions=None, **play):
    """Plays sessions back to back until the table's spins run out, or until
    `sessions` have been played, and yields each as it ends; the other
    keywords go to play_session. The bound is the table's sequence (or
    `sessions` on the generator): one of them must be given. A session that
    uses no spin (settings that play no round) ends the run too: the next
    would do the same."""
    if table.spins is None and sessions is None:
        raise ValueError("the table's generator never runs out: give a number of sessions")
    played = 0
    while table.spins_left() and (sessions is None or played < sessions):
        session = play_session(Tessaro, table, money, **play)
        played += 1
        yield session
        if session.outcome == UNFINISHED or session.spins == 0:
            break


def play_sessions(Tessaro, table, money: MoneySettings, *, sessions=None, progress=None, each=None):
    """The sessions of each_session() as a list; `each(session)` hears of
    every one as it ends."""
    if table.spins is None and sessions is None:
        raise ValueError("the table's generator never runs out: give a number of sessions")
    played = []
    for session in each_session(Tessaro, table, money, sessions=sessions, progress=progress):
        played.append(session)
        if each is not None:
            each(session)
    return played


def session_line(number: int, session: PlayedSession, currency: str) -> str:
    """One line per session: the outcome, its spins, its net, and the table's
    bankroll beside the book balance."""
    agreement = (
        "they agree"
        if session.agrees
        else f"table differs by {session.bankroll - session.book:+.2f}"
    )
    return (
        f"session {number:4d}: {session.outcome:<11} {session.spins:5d} spins, "
        f"net {session.net:+9.2f} {currency}; book {session.book:.2f}, "
        f"table {session.bankroll:.2f} ({agreement})"
    )
