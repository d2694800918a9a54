"""The classic systems' exact figures worked out in plain Python, from each
system's rule as docs/systems.md writes it: a state is the balance in cents
and the system's own state (a tuple), a round takes the stake off and pays a
win, and the probabilities are carried forward spin by spin. Slow, so for
small settings only; the native chain is checked against it."""

from collections import defaultdict

# Per bet: how many of the 37 numbers win it, and what a win pays to one.
BETS = {"even money": (18, 1), "dozen": (12, 2)}

FIBONACCI = [1, 1]
while len(FIBONACCI) < 90:
    FIBONACCI.append(FIBONACCI[-1] + FIBONACCI[-2])


def start(system):
    return {
        "flat": (),
        "martingale": (0,),
        "martingale-dozens": (0,),
        "paroli": (0,),
        "dalembert": (1,),
        "fibonacci": (0,),
        "labouchere": (1, 2, 3, 4),
        "oscar": (0, 1),
    }[system]


def bet_of(system):
    return "dozen" if system == "martingale-dozens" else "even money"


def stake(system, state):
    """The next stake, in base units."""
    payout = BETS[bet_of(system)][1]
    if system == "flat":
        return 1
    if system.startswith("martingale"):
        # The least stake whose win brings back the run's losses and a unit.
        losses = state[0]
        units = 1
        while units * payout < losses + 1:
            units += 1
        return units
    if system == "paroli":
        return 2 ** state[0]
    if system == "dalembert":
        return state[0]
    if system == "fibonacci":
        return FIBONACCI[state[0]]
    if system == "labouchere":
        return state[0] if len(state) == 1 else state[0] + state[-1]
    if system == "oscar":
        return state[1]
    raise ValueError(system)


def settle(system, state, won):
    """The system's state after a round."""
    units = stake(system, state)
    if system == "flat":
        return state
    if system.startswith("martingale"):
        return (0,) if won else (state[0] + units,)
    if system == "paroli":
        wins = state[0] + 1 if won else 0
        return (0,) if wins == 3 else (wins,)
    if system == "dalembert":
        return (max(1, state[0] - 1),) if won else (state[0] + 1,)
    if system == "fibonacci":
        return (max(0, state[0] - 2),) if won else (state[0] + 1,)
    if system == "labouchere":
        if not won:
            return state + (units,)
        line = state[1:-1]
        return line if line else (1, 2, 3, 4)
    if system == "oscar":
        profit, units_now = state
        profit += units if won else -units
        if profit >= 1:
            return (0, 1)
        if won:
            units_now = min(units_now + 1, 1 - profit)
        return (profit, units_now)
    raise ValueError(system)


def ending(balance_cents, stake_cents, initial_balance, goal, max_loss, max_table):
    """None while the loop goes on, else how the session ended: Tessaro's
    tests in their order on the money rounded as the session rounds it."""
    balance = balance_cents / 100
    fits = balance >= initial_balance - max_loss + stake_cents / 100
    ahead = balance < initial_balance + goal
    table = max_table is None or stake_cents / 100 <= max_table
    if fits and ahead and table:
        return None
    if not ahead:
        return "goal"
    return "loss limit" if not fits else "table limit"


def exact_figures(
    system, base_unit, initial_balance, goal, max_loss, max_table=None, tolerance=1e-13
):
    """The figures, and "final": the probability of each final balance (in
    cents)."""
    initial_balance, goal, max_loss = (round(v, 2) for v in (initial_balance, goal, max_loss))
    unit = round(round(base_unit, 2) * 100)
    numbers, payout = BETS[bet_of(system)]
    p_win = numbers / 37
    start_cents = round(initial_balance * 100)
    alive = {(start_cents, start(system)): 1.0}
    ends = defaultdict(float)
    final = defaultdict(float)
    spins_ended = []
    mean_spins = 0.0
    spins = 0
    while True:
        ended_now = 0.0
        going = {}
        for (balance, state), p in alive.items():
            end = ending(
                balance, stake(system, state) * unit, initial_balance, goal, max_loss, max_table
            )
            if end is not None:
                ends[end] += p
                final[balance] += p
                ended_now += p
            else:
                going[(balance, state)] = p
        spins_ended.append(ended_now)
        mean_spins += spins * ended_now
        left = sum(going.values())
        if left < tolerance:
            break
        alive = defaultdict(float)
        for (balance, state), p in going.items():
            cents = stake(system, state) * unit
            alive[(balance + payout * cents, settle(system, state, True))] += p * p_win
            alive[(balance - cents, settle(system, state, False))] += p * (1 - p_win)
        spins += 1
    mean_final = sum(b * p for b, p in final.items()) + sum(b * p for (b, _), p in going.items())
    cumulative, p95 = 0.0, len(spins_ended) - 1
    for n, p in enumerate(spins_ended):
        cumulative += p
        if cumulative >= 0.95:
            p95 = n
            break
    return {
        "p_goal": ends["goal"],
        "p_loss_limit": ends["loss limit"],
        "p_table_limit": ends["table limit"],
        "mean_final_balance": mean_final / 100,
        "mean_spins": mean_spins + spins * left,
        "p95_spins": p95,
        "unresolved": left,
        "final": dict(final),
    }
