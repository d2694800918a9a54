"""The Host application's main module, played on the practice table: the
table's state, chips, squares and buttons, speech, storage and mail.

Every operation serves the table that `practice_table.open_table` set up.
Speech is logged, the stored series and summary rows go to CSV files and the
report mail is written as a message file into an outbox folder: nothing is
ever sent.

The CSV files have no header row and every session adds to them, run after
run, as the Host application's storage does: `balances.csv` two rows a
session, its spins (0, 1, 2, ...) and then the book balance at each of them;
`sessions.csv` one row a session, the strategy's summary row (date, casino,
strategy, base unit, initial balance, goal, final balance, outcome word,
time taken).
"""

import csv
import email.message
import email.utils
import io
import logging
import os
import uuid

import practice_table
from files import append_whole, uninterrupted, write_whole

log = logging.getLogger("Spinmate")

SPOKEN_MESSAGE = "The table is not ready yet. Please wait."


def _table():
    return practice_table.current()


def _output(name):
    folder = _table().config.output_dir
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def max_bets(casino, table):
    return tuple(_table().config.limits)


def is_light(casino, table):
    return _table().is_light()


def mute(casino, table):
    log.info("sound of %s muted", table)


def speak_message():
    log.info("spoken: %s", SPOKEN_MESSAGE)


def can_I_bet(casino, table):
    return _table().can_I_bet()


def bet_time_closed(casino, table):
    return _table().bet_time_closed()


def result_check(casino, table, which):
    return _table().result_check()


def find_best_combination(casino, table, currency, amount, version):
    return _table().break_into_chips(amount)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    _table().select_chip(chip, balance)


def click_on_square(casino, table, square):
    _table().click_on_square(square)


def click_at_repeat(casino, table, initial_balance, version):
    _table().repeat()


def click_at_double(casino, table, initial_balance, version):
    _table().double()


def get_base_units(casino, table, currency):
    return list(_table().config.base_units)


def format_time(seconds):
    hours, rest = divmod(int(seconds), 3600)
    return f"{hours:02d}:{rest // 60:02d}:{rest % 60:02d}"


def _append_rows(name, rows):
    text = io.StringIO(newline="")
    csv.writer(text).writerows(rows)
    path = _output(name)
    append_whole(path, text.getvalue())
    return path


def save_balance(values):
    # The strategy stores its two series by two calls, spins first, and then
    # the session's row (save_data). The three are written together, so that
    # a session cut short between the calls, or a Ctrl-C between the files,
    # leaves no lone row: the table holds the series until the row comes.
    table = _table()
    if table.series_spins is None:
        if table.series_rows is not None:  # a session that stored no row
            with uninterrupted():
                _append_rows("balances.csv", table.series_rows)
            table.series_rows = None
        table.series_spins = list(values)
        return
    table.series_rows, table.series_spins = [table.series_spins, list(values)], None


def save_data(row):
    table = _table()
    table.store_row(row)
    with uninterrupted():
        if table.series_rows is not None:
            _append_rows("balances.csv", table.series_rows)
            table.series_rows = None
        _append_rows("sessions.csv", [row])


def send_email(
    casino,
    table,
    to_addr,
    result,
    currency,
    base_unit,
    initial_balance,
    balance,
    goal,
    total_time,
    strategy,
    *,
    from_addr,
):
    _table().mails += 1
    if not _table().config.write_mail:
        return
    message = email.message.EmailMessage()
    message["From"] = from_addr
    message["To"] = str(to_addr)
    message["Subject"] = f"{strategy} session at {casino}: {result}"
    message["Date"] = email.utils.formatdate(localtime=True)
    # Not email.utils.make_msgid: it draws from the module `random`, the
    # strategy's own generator, and would change the squares it draws next.
    message["Message-ID"] = f"<{uuid.uuid4().hex}@practice.invalid>"
    message.set_content(
        "\n".join(
            [
                f"Strategy: {strategy}",
                f"Casino: {casino}",
                f"Table: {table}",
                f"Result: {result}",
                f"Base unit: {base_unit} {currency}",
                f"Initial balance: {initial_balance} {currency}",
                f"Final balance: {balance} {currency}",
                f"Goal: {goal} {currency}",
                f"Duration: {total_time}",
            ]
        )
        + "\n"
    )
    outbox = _output("outbox")
    os.makedirs(outbox, exist_ok=True)
    count = len(os.listdir(outbox))
    path = os.path.join(outbox, f"{count + 1:04d}-{strategy}.eml")
    write_whole(path, bytes(message))
    log.info("report mail written to %s (not sent)", path)
