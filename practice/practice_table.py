"""The practice table: one single-zero roulette table, modelled closely enough
to play Tessaro on before playing for real money.

The table runs rounds on a clock: betting open, betting closed while the ball
spins, the result shown, then betting opens for the next round. The clock is
virtual by default (waiting costs nothing: a whole session plays in well under
a second) or real time. Chips are real: a selected chip is put on a corner, the
repeat button puts back the previous round's bets, the double button doubles
every bet on the layout, and a chip that would take a corner over its limit, or
that comes after betting has closed, is refused and counted. Every spin pays 8
to 1 on the chips of each winning corner and clears the layout. The table keeps
its own bankroll, in whole cents, so that it can be set beside the strategy's
book balance.

The winning numbers come from the table's own generator (seeded by `seed`),
or, for a replay, from a given sequence (`spins`): each round that the ball is
spun takes the next number of it, in order. A round that the dealer leaves out
(`skip_probability`) has no betting and no spin, so it takes none: every
number of the sequence is spun exactly once, whatever the table skips. When
the sequence is used up, the next round that would be spun cannot be: its
chips go back to the bankroll and the table raises `SpinsRunOut` from the host
call that waited for the spin. The strategy catches nothing, so the exception
ends the session there and reaches whoever started it.

`Spinmate` and `Live_Graph` (beside this file) are the Host application's
modules built on it; `open_table` makes the table they serve.
"""

from __future__ import annotations

import dataclasses
import logging
import random
import time as real_time

log = logging.getLogger("practice_table")
# The messages of a chip the table refuses, which it counts as well (see
# `Table.refusals`): a reader that shows the counts can leave these out.
REFUSED_CHIP = "chip of %.2f on %s refused: %s"
CLICK_WITHOUT_CHIP = "click on %s without a chip selected"

COLUMNS_PER_STREET = 3
NUMBERS = range(37)  # a single-zero wheel


class SpinsRunOut(Exception):
    """The table's sequence of winning numbers is used up: the round under
    way cannot be spun."""

    def __init__(self, used: int):
        super().__init__(f"the table's spins ran out after {used:,} spins")
        self.used = used


def cents(amount) -> int:
    """A money amount in whole cents (amounts are handled to two decimals)."""
    return round(amount * 100)


def covered(square: int) -> tuple[int, int, int, int]:
    """The numbers of the corner bet named by its lowest number."""
    return (square, square + 1, square + 3, square + 4)


def is_corner(square) -> bool:
    return (
        isinstance(square, int)
        and not isinstance(square, bool)
        and 1 <= square <= 32
        and square % COLUMNS_PER_STREET != 0
    )


@dataclasses.dataclass
class TableConfig:
    """Everything a practice table can be set up with."""

    casino: str = "Practice Casino"
    table: str = "Practice Roulette"
    currency: str = "EUR"
    chips: tuple = (0.1, 0.5, 1, 2, 5, 10, 25, 100, 500)
    # Stake limits per bet: straight up, split, street, corner, six line,
    # dozen or column, even chance. Item 3 is the corner limit.
    limits: tuple = (100, 200, 300, 400, 600, 1000, 2000)
    base_units: tuple = (0.1, 0.2, 0.5, 1, 2, 5)
    bankroll: float = 100
    not_ready_checks: int = 0  # how many times is_light answers "not ready"
    betting_seconds: float = 15.0
    spin_seconds: float = 6.0
    result_seconds: float = 4.0
    min_betting_left: float = 2.0  # can_I_bet does not start a placement later than this
    skip_probability: float = 0.0  # rounds in which the dealer does not open betting
    seed: int | None = None
    # Winning numbers to spin, in order, instead of the generator's: any
    # iterable of ints 0 to 36, read one number per spin.
    spins: object = None
    real_time: bool = False
    output_dir: str = "practice_output"
    # Whether each session's report mail is written into the outbox; without,
    # the table only counts it (a replay of many sessions keeps its rows in
    # sessions.csv instead of a mail file each).
    write_mail: bool = True
    # Whether the table keeps every number spun, every round and every summary
    # row the host stored (`numbers`, `rounds`, `stored_rows`). Without, it
    # keeps their counts and the last row only, so that a replay of millions
    # of spins holds no more than one of a few.
    history: bool = True

    @property
    def corner_limit(self):
        return self.limits[3]


class VirtualClock:
    """A clock that only moves when someone waits: `time()` and `sleep()` as
    the module `time` has them, so it can stand in for it."""

    def __init__(self, start: float = 1_767_225_600.0):
        self.now = start

    def time(self) -> float:
        return self.now

    def sleep(self, seconds) -> None:
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self.now += seconds


class RealClock:
    time = staticmethod(real_time.time)
    sleep = staticmethod(real_time.sleep)


@dataclasses.dataclass
class Round:
    """What happened in one round of the table."""

    index: int
    bets: dict  # corner -> stake in cents, as the ball was spun
    number: int | None = None
    payout: int = 0  # cents paid back on winning corners
    refused: list = dataclasses.field(default_factory=list)  # (corner, cents, why)
    book_balance: object = None  # the balance the strategy passed with its chips

    @property
    def stake(self) -> int:
        return sum(self.bets.values())


class Table:
    def __init__(self, config: TableConfig):
        self.config = config
        self.clock = RealClock() if config.real_time else VirtualClock()
        # The wheel and the dealer draw from streams of their own, so that the
        # dealer's skips are the same whether the numbers come from the wheel
        # or from a given sequence.
        self.wheel = random.Random(config.seed)
        self.dealer = random.Random(None if config.seed is None else f"dealer {config.seed}")
        self.spins = None if config.spins is None else _Spins(config.spins)
        self.numbers: list[int] = []  # every number spun, in order (with history)
        self.spun = 0  # how many numbers were spun
        self.bankroll = cents(config.bankroll)
        self.chip_cents = {cents(chip): chip for chip in config.chips}
        self.corner_limit = cents(config.corner_limit)
        self.epoch = self.clock.time()
        self.period = config.betting_seconds + config.spin_seconds + config.result_seconds
        self.light_checks = 0
        self.selected = None  # cents of the selected chip
        self.current = Round(0, {})  # the round now taking bets
        self.previous_bets: dict = {}  # what the repeat button puts back
        self.rounds: list[Round] = []  # rounds spun with bets on them (with history)
        self.refusals: dict[str, int] = {}  # chips refused, by reason
        self.last_number = None
        self.listeners = []  # called with each spun Round
        self.stored_rows: list[list] = []  # the session summaries the host stored (with history)
        self.rows_stored = 0
        self.last_row = None  # the last summary row stored
        self.mails = 0  # report mails asked for
        self.series_spins = None  # the stored spins whose balances come next
        self.series_rows = None  # both series, written with the session's row
        # The dealer's draw for each round from `_skips_from` on (with history,
        # from the first); a draw is made once, in round order.
        self._skips: list[bool] = []
        self._skips_from = 0

    # The clock and the phases of a round.
    def _position(self):
        offset = self.clock.time() - self.epoch
        index = int(offset // self.period)
        return index, offset - index * self.period

    def _advance(self):
        """Spins every round whose betting has closed, in order; a round the
        dealer left out is passed over without a spin."""
        index, into = self._position()
        closed_up_to = index if into >= self.config.betting_seconds else index - 1
        while self.current.index <= closed_up_to:
            if not self.skipped(self.current.index):
                self._spin(self.current)
            elif self.current.refused and self.config.history:
                self.rounds.append(self.current)
            self.current = Round(self.current.index + 1, {})
        if not self.config.history and self.current.index - self._skips_from > 64:
            # No round before the current one is asked about again.
            del self._skips[: self.current.index - self._skips_from]
            self._skips_from = self.current.index

    def _next_number(self) -> int:
        if self.spins is None:
            return self.wheel.randint(0, 36)
        number = self.spins.take()
        if number is None:
            # The round cannot be spun: its chips go back, and it stays the
            # round under way, so a later call meets the same end.
            self.bankroll += self.current.stake
            self.current.bets.clear()
            raise SpinsRunOut(self.spun)
        return number

    def spins_left(self) -> bool:
        """Whether another round can be spun (always, on the generator)."""
        return self.spins is None or self.spins.peek() is not None

    def _spin(self, spun: Round):
        spun.number = self._next_number()
        self.spun += 1
        if self.config.history:
            self.numbers.append(spun.number)
        spun.payout = 9 * sum(
            stake for square, stake in spun.bets.items() if spun.number in covered(square)
        )
        self.bankroll += spun.payout
        self.last_number = spun.number
        if spun.bets:
            self.previous_bets = dict(spun.bets)
        if spun.bets or spun.refused:
            if self.config.history:
                self.rounds.append(spun)
            for listener in self.listeners:
                listener(spun)

    def skipped(self, index: int) -> bool:
        """Whether the dealer leaves out the betting of round `index`."""
        while self._skips_from + len(self._skips) <= index:
            self._skips.append(self.dealer.random() < self.config.skip_probability)
        return self._skips[index - self._skips_from]

    def betting_open(self) -> bool:
        self._advance()
        index, into = self._position()
        return into < self.config.betting_seconds and not self.skipped(index)

    def _wait_until(self, moment: float):
        delay = moment - self.clock.time()
        if delay > 0:
            self.clock.sleep(delay)
        self._advance()

    def _start_of(self, index: int) -> float:
        return self.epoch + index * self.period

    # What the Host application's helpers ask.
    def can_I_bet(self) -> bool:
        """True when bets may be placed now, waiting up to the next round's
        opening when the current window is closed or nearly over."""
        self._advance()
        index, into = self._position()
        left = self.config.betting_seconds - into
        if left >= self.config.min_betting_left and not self.skipped(index):
            return True
        self._wait_until(self._start_of(index + 1))
        return not self.skipped(index + 1)

    def bet_time_closed(self) -> bool:
        """Waits for the current round's betting to close."""
        index, into = self._position()
        if into < self.config.betting_seconds:
            self._wait_until(self._start_of(index) + self.config.betting_seconds)
        self._advance()
        return True

    def result_check(self):
        """The winning number of the last spin, waiting for a spin under way."""
        index, into = self._position()
        spin_end = self.config.betting_seconds + self.config.spin_seconds
        if self.config.betting_seconds <= into < spin_end:
            self._wait_until(self._start_of(index) + spin_end)
        self._advance()
        return self.last_number

    def is_light(self) -> bool:
        self.light_checks += 1
        return self.light_checks <= self.config.not_ready_checks

    # Chips on the layout.
    def select_chip(self, chip, balance):
        self._advance()
        self.current.book_balance = balance
        value = cents(chip)
        if value not in self.chip_cents:
            log.warning("the table has no chip of %s %s", chip, self.config.currency)
            self.selected = None
            return
        self.selected = value

    def _place(self, square, amount: int) -> bool:
        """Puts `amount` cents on `square`, or refuses it with a reason."""
        why = None
        if not self.betting_open():
            why = "betting closed"
        elif not is_corner(square):
            why = "not a corner"
        elif self.current.bets.get(square, 0) + amount > self.corner_limit:
            why = "over the corner limit"
        elif amount > self.bankroll:
            why = "not enough money"
        if why:
            self._refuse(square, amount, why)
            log.warning(REFUSED_CHIP, amount / 100, square, why)
            return False
        self.current.bets[square] = self.current.bets.get(square, 0) + amount
        self.bankroll -= amount
        return True

    def _refuse(self, square, amount: int, why: str):
        self.current.refused.append((square, amount, why))
        self.refusals[why] = self.refusals.get(why, 0) + 1

    def store_row(self, row):
        """Keeps a summary row the host stored (the last one at least)."""
        self.rows_stored += 1
        self.last_row = list(row)
        if self.config.history:
            self.stored_rows.append(self.last_row)

    def click_on_square(self, square):
        if self.selected is None:
            self._advance()
            self._refuse(square, 0, "no chip selected")
            log.warning(CLICK_WITHOUT_CHIP, square)
            return
        self._place(square, self.selected)

    def repeat(self):
        self._advance()
        for square, amount in self.previous_bets.items():
            self._place(square, amount)

    def double(self):
        self._advance()
        for square, amount in list(self.current.bets.items()):
            self._place(square, amount)

    def break_into_chips(self, amount) -> dict:
        """The amount as chips, greedily from the largest, largest first."""
        left = cents(amount)
        breakdown = {}
        for value in sorted(self.chip_cents, reverse=True):
            count, left = divmod(left, value)
            if count:
                breakdown[self.chip_cents[value]] = count
        if left:
            log.warning(
                "the chips cannot make %s %s exactly: %.2f short",
                amount,
                self.config.currency,
                left / 100,
            )
        return breakdown

    @property
    def refused(self) -> list:
        return [chip for spun in self.rounds + [self.current] for chip in spun.refused]


class _Spins:
    """A sequence of winning numbers, read one at a time (an iterable is never
    held whole) with one number of look-ahead; each is checked as it is read.
    `take` and `peek` answer None once it is used up."""

    _END = object()

    def __init__(self, numbers):
        self._numbers = iter(numbers)
        self._ahead = None
        self.read = 0

    def peek(self):
        if self._ahead is None:
            number = next(self._numbers, self._END)
            if number is self._END:
                return None
            self.read += 1
            if isinstance(number, bool) or not isinstance(number, int) or number not in NUMBERS:
                raise ValueError(
                    f"spin {self.read:,} of the table's sequence is {number!r}: "
                    "not a whole number from 0 to 36"
                )
            self._ahead = number
        return self._ahead

    def take(self):
        number = self.peek()
        self._ahead = None
        return number


_table: Table | None = None


def open_table(config: TableConfig | None = None) -> Table:
    """Sets up the table that the Host application's modules serve."""
    global _table
    _table = Table(config or TableConfig())
    return _table


def current() -> Table:
    if _table is None:
        open_table()
    return _table
