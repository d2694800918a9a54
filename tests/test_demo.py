"""The demo on the practice table (practice/demo.py): the page, series,
rows, chart and mail it writes, what it says of each figure and of the
session's end, bad options refused in one line and odd settings played with
a note, its lines fitted to the width, its files where the caller stands,
and Ctrl-C ending it in one line with whole files."""

import csv
import email
import email.policy
import os
import random
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

import pytest
from support import PRACTICE, ROOT, WINDOWS, last_row, load_practice

# The demo's environment: the tests' own, less the width they were started
# at (the demo fits its lines to $COLUMNS).
PIPED = {name: value for name, value in os.environ.items() if name != "COLUMNS"}


def demo(*options, env=PIPED, **run):
    return subprocess.run(
        [sys.executable, os.path.join(PRACTICE, "demo.py"), *options],
        capture_output=True,
        text=True,
        timeout=300,
        env=env,
        **run,
    )


def run_demo(tmp_path, *options):
    result = demo("--output", str(tmp_path), "--goal", "10", *options)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_demo_writes_the_page_series_row_chart_and_mail(tmp_path):
    out = run_demo(tmp_path, "--seed", "3")
    assert "+ <option value=\"Tessaro\">Tessaro</option>" in out
    assert "Best base unit:" in out and "spin   1: level 1" in out
    assert "(they agree)" in out
    with open(tmp_path / "balances.csv", newline="") as file:
        spins, balances = list(csv.reader(file))
    assert spins[0] == "0" and len(spins) == len(balances) and float(balances[0]) == 100
    row = last_row(tmp_path)
    assert (
        len(row) == 9 and row[2] == "Tessaro" and row[7] in ("Won", "Lost", "Table Limit", "Tied")
    )
    assert row[7] in out
    ElementTree.parse(tmp_path / "live_stats.svg")
    (mail_file,) = os.listdir(tmp_path / "outbox")
    with open(tmp_path / "outbox" / mail_file, "rb") as file:
        mail = email.message_from_binary_file(file, policy=email.policy.default)
    assert mail["From"] == "support@tessaro.example"
    assert mail["To"] == "player@practice.example"
    assert row[7] in mail["Subject"]
    assert f"Final balance: {row[6]} EUR" in mail.get_content()


def test_demo_reports_refused_chips_and_the_difference(tmp_path):
    out = run_demo(tmp_path, "--corner-limit", "2.5", "--base-unit", "1", "--seed", "5")
    assert "Chips refused by the table:" in out and "over the corner limit" in out
    assert "table differs by" in out


def test_demo_says_what_each_figure_is_and_why_the_session_ended(tmp_path):
    # Seed 11: the search picks 0.5 and the session is lost.
    out = run_demo(tmp_path, "--quiet", "--goal", "20", "--seed", "11").splitlines()
    # The strategy's own wait lines, once each, and no second line of the demo's.
    assert [line for line in out if "wait" in line.lower()] == [
        "Please wait while calculating the optimal base unit ...",
        "Please wait while calculating the probability ...",
    ]
    best = next(line for line in out if line.startswith("Best base unit: 0.5, "))
    again = next(line for line in out if line.startswith("Estimate for base unit 0.5: "))
    assert "of 1000 simulated sessions" in best and "of another 1000 simulated sessions" in again
    assert "off by up to about 3 points" in out[out.index(again) + 1]
    assert (
        "Outcome: Lost: the next stake would take the balance below the lowest balance the "
        "loss limit allows, 0" in out
    )


def test_demo_chart_as_a_browser_shows_it(tmp_path, browser):
    run_demo(tmp_path, "--quiet", "--goal", "20", "--max-loss", "60")
    texts = {
        t["class"]: t["text"]
        for t in browser.layout(tmp_path / "live_stats.svg")["texts"]
        if t["class"]
    }
    balance = float(last_row(tmp_path)[6])
    assert texts["money-axis"] == "balance (EUR)"
    assert texts["loss-limit-label"] == "loss limit 40.00"
    assert texts["goal-label"] == "goal 120.00" and texts["start-label"] == "start 100.00"
    assert texts["caption"].startswith("Tessaro: session ended after spin ")
    assert texts["caption"].endswith(f", balance {balance:,.2f} EUR")


# Each bad option is refused in one line that names it and its value, before
# anything is written.
BAD_OPTIONS = [
    (["--chips", "abc"], "argument --chips: chip values: not a number: 'abc'"),
    (["--chips", "0.5,1,x"], "argument --chips: chip values: not a number: 'x' (in '0.5,1,x')"),
    (["--chips", "0.105"], "argument --chips: chip values: not a whole number of cents: '0.105'"),
    (
        ["--base-units", "1,0"],
        "argument --base-units: a base unit must be positive, not 0",
    ),
    (["--base-units", "1,x"], "argument --base-units: base units: not a number: 'x' (in '1,x')"),
    (
        ["--initial-balance", "1e308"],
        "argument --initial-balance: 1e+308 is too large: with base unit 0.1, goal 20 and loss "
        "limit 100, the initial balance must be below 34,359,738,247.9 (the four amounts "
        "together must stay below 34,359,738,368)",
    ),
    (
        ["--initial-balance", "0"],
        "argument --initial-balance: the initial balance must be positive, not 0",
    ),
    (["--goal", "inf"], "argument --goal: the goal must be a finite number, not inf"),
    (["--max-loss", "nan"], "argument --max-loss: the loss limit must be a finite number, not nan"),
    (["--base-unit", "-1"], "argument --base-unit: a base unit must be positive, not -1"),
    # Settings that would play no round and that the planner refuses: the
    # demo refuses them in the same words (see test_settings_rules.py).
    (
        ["--goal", "-5"],
        "argument --goal: the goal (the profit that ends a session) must be positive, not -5",
    ),
    (
        ["--goal", "0"],
        "argument --goal: the goal (the profit that ends a session) must be positive, not 0",
    ),
    (
        ["--goal", "0.001"],
        "argument --goal: the goal (the profit that ends a session) must be at least 0.005, not "
        "0.001: the strategy rounds it to cents, and a goal of 0 is reached before the first spin",
    ),
    (
        ["--base-unit", "0.001"],
        "argument --base-unit: base unit 0.001: the first stake, two base units to the cent, is "
        "0, so a session never ends: a base unit must be at least 0.0025",
    ),
    (
        ["--base-units", "0.001"],
        "argument --base-units: base unit 0.001: the first stake, two base units to the cent, is "
        "0, so a session never ends: a base unit must be at least 0.0025",
    ),
    (
        ["--max-loss", "-10"],
        "argument --max-loss: the loss limit must not be negative, not -10",
    ),
    (["--corner-limit", "ten"], "argument --corner-limit: not a number: 'ten'"),
    (["--not-ready", "1e9"], "argument --not-ready: not a whole number: '1e9'"),
    (["--not-ready", "-1"], "argument --not-ready: must be from 0 to 1,000,000: '-1'"),
    (["--seed", "7.5"], "argument --seed: not a whole number: '7.5'"),
    (["--spins", "3"], "argument --spins: no such file: '3'"),
    (["--spins", "."], "argument --spins: a folder: '.'"),
    (["--spins", ""], "argument --spins: an empty file name: ''"),
    (["--output", ""], "argument --output: an empty folder name: ''"),
    # The table holds the initial balance and no more.
    (
        ["--max-loss", "150"],
        "argument --max-loss: more than the initial balance of 100, all the table holds: '150'",
    ),
    (
        ["--initial-balance", "20.5", "--max-loss", "20.51"],
        "argument --max-loss: more than the initial balance of 20.5, all the table holds: '20.51'",
    ),
    (["--spins"], "argument --spins: expected one argument"),
    (["--spins-column", "number"], "argument --spins-column: needs --spins: 'number'"),
    (
        ["--spins", __file__, "--real-time"],
        "argument --real-time: a replay plays on the virtual clock only",
    ),
]


@pytest.mark.parametrize("options, message", BAD_OPTIONS, ids=[" ".join(o) for o, _ in BAD_OPTIONS])
def test_demo_refuses_a_bad_option_in_one_line(tmp_path, options, message):
    result = demo("--output", str(tmp_path / "out"), *options)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == f"tools/demo: error: {message}\n"
    assert not os.path.exists(tmp_path / "out")


# Settings whose stakes once went below what the table holds: a loss limit
# left at 100 beside a smaller initial balance let the book bet money the
# table did not have (it refused the chips and the book counted them played).
@pytest.mark.parametrize(
    "options",
    [
        ["--initial-balance", "0.001"],
        ["--initial-balance", "5", "--seed", "2"],
        ["--initial-balance", "30", "--goal", "50"],
    ],
    ids=" ".join,
)
def test_demo_outcome_agrees_with_the_table(tmp_path, options):
    result = demo("--output", str(tmp_path), "--quiet", *options)
    assert result.returncode == 0, result.stderr
    out = result.stdout.splitlines()
    (line,) = [text for text in out if text.startswith("Book balance ")]
    assert line.endswith(" (they agree)")
    assert not any(text.startswith("Chips refused") for text in out)
    # The loss limit left to its default is the initial balance, all there is.
    assert f", loss limit {options[1]}\n" in result.stdout


def test_demo_says_why_the_search_estimated_nothing(tmp_path):
    # Every base unit offered is more than the initial balance: the search
    # passes over each and names the first with 0.0.
    out = run_demo(tmp_path, "--quiet", "--initial-balance", "0.05").splitlines()
    best = next(k for k, line in enumerate(out) if line.startswith("Best base unit: 0.1, 0.0% "))
    assert out[best + 1] == (
        "  (the search estimated none of the table's base units: each is more than the goal, "
        "the initial balance or the loss limit, and it then names the first, at 0.0%)"
    )
    assert not any("two estimates" in line for line in out)


def test_a_quiet_demo_says_each_table_warning_once_with_a_count(tmp_path):
    # The chips 2 and 5 make no stake of 1, and the table runs short of money
    # where the book does not: a warning every round, and refused chips.
    result = demo(
        "--output", str(tmp_path), "--quiet", "--chips", "2,5", "--base-unit", "1", "--seed", "4"
    )
    assert result.returncode == 0, result.stderr
    (warning,) = result.stderr.splitlines()
    assert warning.startswith("  table: the chips cannot make 1.0 EUR exactly: 1.00 short (and ")
    assert warning.endswith(" more like it)")
    (refused,) = [line for line in result.stdout.splitlines() if "refused" in line]
    assert refused.startswith("Chips refused by the table: ") and "not enough money" in refused
    # Without --quiet, each as it comes.
    loud = demo("--output", str(tmp_path), "--chips", "2,5", "--base-unit", "1", "--seed", "4")
    assert loud.stderr.count("  table: chip of ") == int(refused.split()[-4])


def test_demo_offers_no_spin_file_when_it_spun_nothing(tmp_path):
    # A sixth of the first stake, 0.33, is over the corner limit: no round.
    out = run_demo(tmp_path, "--quiet", "--base-unit", "1", "--corner-limit", "0.3")
    assert "(to replay with --spins)" not in out
    assert not (tmp_path / "spins.txt").exists()
    assert "  (no spins.txt: the session spun no number, so there is nothing to replay)" in out


def test_demo_runs_add_to_the_csv_files_and_every_file_has_the_usual_mode(tmp_path):
    for _ in range(2):
        out = run_demo(tmp_path, "--quiet", "--seed", "3").splitlines()
    with open(tmp_path / "sessions.csv", newline="") as file:
        assert [len(row) for row in csv.reader(file)] == [9, 9]
    with open(tmp_path / "balances.csv", newline="") as file:
        spins, balances, again, _ = list(csv.reader(file))
    assert spins == again and len(spins) == len(balances)
    assert f"  {tmp_path / 'sessions.csv'} (a row a session, its summary; added to)" in out
    assert (
        f"  {tmp_path / 'balances.csv'} (two rows a session, its spins and balances; added to)"
        in out
    )
    if sys.platform == "win32":
        return  # Windows has no such modes; the rest holds there too
    umask = os.umask(0)
    os.umask(umask)
    modes = {
        os.path.relpath(os.path.join(folder, name), tmp_path): os.stat(
            os.path.join(folder, name)
        ).st_mode
        & 0o777
        for folder, _, names in os.walk(tmp_path)
        for name in names
    }
    assert {"live_stats.svg", "spins.txt", os.path.join("app", "index.html")} <= set(modes)
    assert modes == dict.fromkeys(modes, 0o666 & ~umask)


def test_every_line_of_the_demo_fits_the_width(tmp_path):
    """$COLUMNS, as the planner fits its table to it; into a pipe without it,
    no limit."""
    options = ("--seed", "3", "--corner-limit", "2.5", "--base-unit", "1")
    fitted = demo("--output", str(tmp_path / "a"), *options, env={**PIPED, "COLUMNS": "80"})
    assert fitted.returncode == 0, fitted.stderr
    lines = (fitted.stdout + fitted.stderr).splitlines()
    assert max(len(line) for line in lines) <= 80
    # The spin log's lines, broken and indented under their start.
    assert any(line.startswith("spin   1: ") for line in lines)
    assert any(line.startswith("  (") for line in lines)
    piped = demo("--output", str(tmp_path / "b"), *options)
    assert max(len(line) for line in piped.stdout.splitlines()) > 100
    spins = tmp_path / "a" / "spins.txt"
    replayed = demo(
        "--output", str(tmp_path / "c"), "--spins", str(spins), env={**PIPED, "COLUMNS": "80"}
    )
    assert replayed.returncode == 0, replayed.stderr
    assert max(len(line) for line in (replayed.stdout + replayed.stderr).splitlines()) <= 80


def test_demo_refuses_an_output_that_is_not_a_folder(tmp_path):
    (tmp_path / "file").write_text("")
    result = demo("--output", str(tmp_path / "file"))
    assert result.returncode == 2
    assert (
        result.stderr == f"tools/demo: error: argument --output: not a folder: "
        f"{str(tmp_path / 'file')!r}\n"
    )


# Settings that are valid but end the session before its first round: a note
# (or two), and the end tells why.
ODD_OPTIONS = [
    (
        ["--base-unit", "1", "--max-loss", "1"],
        "the first stake 2 is more than the loss limit of 1: the session plays no round",
        "Tied: the next stake would take the balance below the lowest balance the loss limit "
        "allows, 99, and the balance stands at its start, 100",
    ),
    # The loop stops on its loss limit test, while half the stake is over the
    # corner limit, which makes the word "Table Limit"; a sixth, the loop's
    # own table test, is within it.
    (
        ["--base-unit", "1", "--max-loss", "1", "--corner-limit", "0.9"],
        "the first stake 2 is more than the loss limit of 1: the session plays no round",
        'Table Limit: the loop stopped on the loss limit, as the next stake 2 would take the '
        "balance below the lowest balance the loss limit allows, 99; the report calls it "
        '"Table Limit" because half that stake, 1.0, is over the corner limit of 0.9 (a sixth '
        "of it, 0.33, the loop's own table test, is within the limit)",
    ),
    (
        ["--base-unit", "1", "--corner-limit", "0.3"],
        "a corner limit of 0.3 is below a sixth of the first stake 2, round(2 / 6, 2) = 0.33: "
        "the session ends on the table limit at once, with no round played",
        "Table Limit: the next stake outgrew the table's limit of 0.3 for one corner bet",
    ),
    # The first stake of the base unit the search picks, the only one offered.
    (
        ["--base-units", "0.5", "--max-loss", "0.2"],
        "the first stake 1.0 of the search's base unit 0.5 is more than the loss limit of 0.2: "
        "the session plays no round",
        "Tied: the next stake would take the balance below the lowest balance the loss limit "
        "allows, 99.8, and the balance stands at its start, 100",
    ),
    (
        ["--base-units", "1", "--corner-limit", "0.1"],
        "a corner limit of 0.1 is below a sixth of the first stake 2 of the search's base unit "
        "1, round(2 / 6, 2) = 0.33: the session ends on the table limit at once, with no round "
        "played",
        "Table Limit: the next stake outgrew the table's limit of 0.1 for one corner bet",
    ),
]


@pytest.mark.parametrize(
    "options, note, outcome", ODD_OPTIONS, ids=[" ".join(o) for o, _, _ in ODD_OPTIONS]
)
def test_demo_notes_an_odd_setting_and_plays_it(tmp_path, options, note, outcome):
    result = demo("--output", str(tmp_path), "--quiet", *options)
    assert result.returncode == 0, result.stderr
    notes = [note] if isinstance(note, str) else note
    assert result.stderr == "".join(f"tools/demo: note: {n}\n" for n in notes)
    assert f"Outcome: {outcome}" in result.stdout.splitlines()
    assert last_row(tmp_path)[6] == "100"


def test_demo_names_both_loop_tests_when_the_word_cannot_tell():
    # After rounds, "Table Limit" on a balance back at its start may come
    # from the loss limit's test as well as from the loop's table test; the
    # stake that decides is not in the session's record, so both are named
    # and neither is claimed.
    options, demo_report = load_practice("demo_options"), load_practice("demo_report")
    args = options.parse_arguments(["--max-loss", "10", "--corner-limit", "5"])
    reason = demo_report.stop_reason("Table Limit", args, 1, 100, True)
    assert "outgrew" not in reason
    assert "the lowest balance the loss limit allows, 90" in reason
    assert "on its own table test" in reason


@pytest.mark.parametrize("output", ["myout", None], ids=["--output myout", "the default"])
@pytest.mark.parametrize("started", ["by tools/demo", "in the caller's folder"])
def test_demo_writes_where_the_caller_stands(tmp_path, output, started):
    # tools/demo runs demo.py from the project's folder and names the
    # caller's; Windows runs `python practice\demo.py` where the user is.
    caller = tmp_path / "here"
    caller.mkdir()
    if started == "by tools/demo":
        run = {"cwd": ROOT, "env": {**PIPED, "TESSARO_DEMO_CALLER": str(caller)}}
    else:
        run = {"cwd": caller}
    options = [] if output is None else ["--output", output]
    result = demo(*options, "--quiet", "--goal", "10", **run)
    assert result.returncode == 0, result.stderr
    folder = output or "practice_output"
    assert (caller / folder / "sessions.csv").is_file()
    assert (caller / folder / "app" / "index.html").is_file()
    if output is not None:
        assert not os.path.exists(os.path.join(ROOT, output))
    out = result.stdout.splitlines()
    written = out[out.index("Files written:") + 1 :]
    assert len(written) == 5
    assert all(line.startswith("  " + os.path.join(folder, "")) for line in written)
    assert f"Installed into {os.path.join(folder, 'app', 'index.html')}:" in out


def _interrupted(tmp_path, options, begun, ready):
    """Runs the demo until it printed the line starting `begun` and `ready()`
    holds, then sends it Ctrl-C; the finished process."""
    env = {**PIPED, "PYTHONUNBUFFERED": "1"}
    command = [sys.executable, os.path.join(PRACTICE, "demo.py"), "--output", str(tmp_path)]
    with subprocess.Popen(
        [*command, *options], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env
    ) as running:
        for line in running.stdout:
            if line.startswith(begun):
                break
        for _ in range(600):
            if ready():
                break
            time.sleep(0.05)
        running.send_signal(signal.SIGINT)
        out, err = running.communicate(timeout=60)
    return running.returncode, err


@pytest.mark.skipif(
    WINDOWS, reason="Ctrl-C reaches a program on Windows through the console it shares"
)
@pytest.mark.parametrize("during", ["a real-time session", "a long replay"])
def test_ctrl_c_ends_the_demo_in_one_line_and_leaves_whole_files(tmp_path, during):
    if during == "a real-time session":
        options, begun = ["--real-time", "--not-ready", "0"], "Playing one live session"
        ready = (tmp_path / "live_stats.svg").exists
    else:
        spins = tmp_path / "many.txt"
        draw = random.Random(1)
        spins.write_text("".join(f"{draw.randint(0, 36)}\n" for _ in range(300_000)))
        options, begun = ["--quiet", "--spins", str(spins)], "Replaying "

        def ready():
            rows = tmp_path / "sessions.csv"
            return rows.exists() and rows.stat().st_size > 2000

    status, err = _interrupted(tmp_path, options, begun, ready)
    assert (status, err) == (130, "tools/demo: interrupted\n")
    left = [name for _, _, names in os.walk(tmp_path) for name in names if name.startswith(".")]
    assert left == []
    if during == "a long replay":
        with open(tmp_path / "sessions.csv", newline="") as file:
            rows = list(csv.reader(file))
        with open(tmp_path / "balances.csv", newline="") as file:
            series = list(csv.reader(file))
        assert rows and all(len(row) == 9 for row in rows)
        assert len(series) == 2 * len(rows)
        assert all(len(a) == len(b) for a, b in zip(series[::2], series[1::2]))
