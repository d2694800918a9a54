"""The planner's exact figures worked out in plain Python: the session's
states are the Python values the rule computes (balance, last_balance,
bet_amount, level), moved by the rule's own Python arithmetic, and their
probabilities are carried forward spin by spin. Slow, so for small settings
only; the native chain is checked against it."""

from collections import defaultdict
from fractions import Fraction

# Per rule: squares played at levels 1 to 3, the factor from level 2 to 3
# (over 8), the divisor after a level 3 loss, the numbers that win per level.
RULES = {
    "simulator": ((2, 4, 6), 18, 9, (8, 16, 24)),
    "live": ((2, 4, 5), 15, 7.5, (8, 16, 20)),
}


def after_spin(rule, base_unit, state, won):
    """The state after one round: the stake off, the spin's outcome applied."""
    squares, climb, drop, _ = RULES[rule]
    balance, last_balance, bet_amount, level = state
    balance -= round(bet_amount, 2)
    balance = round(balance, 2)
    if won:
        balance += 9 * round(bet_amount / squares[level - 1], 2)
        balance = round(balance, 2)
        closes = balance >= round(last_balance, 2)
        if not closes and level == 3:
            closes = round(last_balance - balance, 2) == round(base_unit, 2)
        if closes:
            return (balance, round(balance, 2), round(2 * base_unit, 2), 1)
        if level == 3:
            return (balance, last_balance, bet_amount, level)
    if level == 1:
        return (balance, last_balance, round(4 * bet_amount, 2), 2)
    if level == 2:
        return (balance, last_balance, round(climb * bet_amount / 8, 2), 3)
    return (balance, last_balance, round(2 * bet_amount / drop, 2), 1)


def ending(rule, state, initial_balance, goal, max_loss, max_corner):
    """None while the loop goes on, else how the session ended (the money
    settings rounded as the session rounds them)."""
    balance, _, bet_amount, _ = state
    fits = balance >= initial_balance - max_loss + round(bet_amount, 2)
    ahead = balance < initial_balance + goal
    table = rule != "live" or max_corner is None or round(bet_amount / 6, 2) <= max_corner
    if fits and ahead and table:
        return None
    if not ahead:
        return "goal"
    return "loss limit" if not fits else "table limit"


def play_session(rule, base_unit, initial_balance, goal, max_loss, max_corner, rng):
    """One session played spin by spin on `rng` (a random.Random): its
    final balance."""
    initial_balance, max_loss, goal = round(initial_balance, 2), round(max_loss, 2), round(goal, 2)
    numbers = RULES[rule][3]
    state = (initial_balance, initial_balance, round(2 * base_unit, 2), 1)
    while ending(rule, state, initial_balance, goal, max_loss, max_corner) is None:
        state = after_spin(rule, base_unit, state, rng.randrange(37) < numbers[state[3] - 1])
    return state[0]


def exact_figures(
    rule,
    base_unit,
    initial_balance,
    goal,
    max_loss,
    max_corner=None,
    tolerance=1e-13,
    rational=False,
):
    """The figures, and "final": the probability of each final balance; with
    `rational` the expected loss is also summed exactly ("mean_loss", a
    Fraction: each ending's probability times the initial balance less its
    final balance, both as the exact values of their floats), the sessions
    still running counted at their balance."""
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    numbers = RULES[rule][3]

    def end(state):
        return ending(rule, state, initial_balance, goal, max_loss, max_corner)

    figures = {"goal": 0.0, "loss limit": 0.0, "table limit": 0.0}
    mean_final = mean_spins = 0.0
    mean_loss = Fraction(0)
    ended_by_spins = []
    final = defaultdict(float)
    start = (initial_balance, initial_balance, round(2 * base_unit, 2), 1)
    states = {start: 1.0}
    if end(start):
        figures[end(start)] = 1.0
        return {
            "p_goal": figures["goal"],
            "p_loss_limit": figures["loss limit"],
            "p_table_limit": figures["table limit"],
            "mean_final_balance": start[0],
            "mean_spins": 0.0,
            "p95_spins": 0,
            "final": {start[0]: 1.0},
        }
    spins = 0
    moves = {}  # per state: (probability, next state, how it ended) of a win and a loss
    while sum(states.values()) >= tolerance:
        spins += 1
        moved = defaultdict(float)
        ended = 0.0
        for state, mass in states.items():
            if state not in moves:
                k = numbers[state[3] - 1]
                moves[state] = [
                    (p, nxt, end(nxt))
                    for won, p in ((True, k / 37), (False, (37 - k) / 37))
                    for nxt in [after_spin(rule, base_unit, state, won)]
                ]
            for p, nxt, how in moves[state]:
                if how is None:
                    moved[nxt] += mass * p
                else:
                    figures[how] += mass * p
                    mean_final += mass * p * nxt[0]
                    if rational:
                        mean_loss += Fraction(mass * p) * (
                            Fraction(initial_balance) - Fraction(nxt[0])
                        )
                    final[nxt[0]] += mass * p
                    ended += mass * p
        mean_spins += spins * ended
        ended_by_spins.append(ended)
        states = moved
    cumulative, p95 = 0.0, None
    for n, ended in enumerate(ended_by_spins, 1):
        cumulative += ended
        if cumulative >= 0.95:
            p95 = n
            break
    for state, mass in states.items():
        if rational:
            mean_loss += Fraction(mass) * (Fraction(initial_balance) - Fraction(state[0]))
    return {
        "p_goal": figures["goal"],
        "p_loss_limit": figures["loss limit"],
        "p_table_limit": figures["table limit"],
        "mean_final_balance": mean_final,
        "mean_spins": mean_spins,
        "p95_spins": p95,
        "mean_loss": mean_loss,
        "final": dict(final),
    }
