"""Recording stand-in for the Host application's main module: each operation
records its call and answers from the script (see host_trace)."""

from host_trace import record


def max_bets(casino, table):
    return record(
        "max_bets",
        (
            casino,
            table,
        ),
    )


def is_light(casino, table):
    return record(
        "is_light",
        (
            casino,
            table,
        ),
    )


def mute(casino, table):
    return record(
        "mute",
        (
            casino,
            table,
        ),
    )


def speak_message():
    return record("speak_message", ())


def can_I_bet(casino, table):
    return record(
        "can_I_bet",
        (
            casino,
            table,
        ),
    )


def find_best_combination(casino, table, currency, amount, version):
    return record(
        "find_best_combination",
        (
            casino,
            table,
            currency,
            amount,
            version,
        ),
    )


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    return record(
        "click_at_base_unit",
        (
            casino,
            table,
            currency,
            chip,
            balance,
            initial_balance,
            version,
        ),
    )


def click_on_square(casino, table, square):
    return record(
        "click_on_square",
        (
            casino,
            table,
            square,
        ),
    )


def click_at_repeat(casino, table, initial_balance, version):
    return record(
        "click_at_repeat",
        (
            casino,
            table,
            initial_balance,
            version,
        ),
    )


def click_at_double(casino, table, initial_balance, version):
    return record(
        "click_at_double",
        (
            casino,
            table,
            initial_balance,
            version,
        ),
    )


def bet_time_closed(casino, table):
    return record(
        "bet_time_closed",
        (
            casino,
            table,
        ),
    )


def result_check(casino, table, which):
    return record(
        "result_check",
        (
            casino,
            table,
            which,
        ),
    )


def format_time(seconds):
    return record("format_time", (seconds,))


def save_balance(values):
    return record("save_balance", (values,))


def save_data(row):
    return record("save_data", (row,))


def send_email(*values, from_addr):
    return record("send_email", values, {"from_addr": from_addr})


def get_base_units(casino, table, currency):
    return record(
        "get_base_units",
        (
            casino,
            table,
            currency,
        ),
    )
