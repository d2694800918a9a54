"""Pure-Python model of the offline tools of the Tessaro strategy.

This is the executable description that the native module is checked and
timed against: the session simulator, the goal probability estimate and the
optimal base unit search, with the same order of operations, the same
rounding and the same module-global lookups as the native code.

Module globals are looked up at every use, as in the native module:
`random` at every simulated spin (so a caller may swap in a counting or
scripted stand-in), `Tessaro_Simulator` at each of the 1000 sessions of an
estimate, and `Spinmate` / `Tessaro_Percentage` in the base unit search.
"""

import random

try:
    import Spinmate  # the host application's module, when it is importable
except ImportError:
    Spinmate = None  # a caller (a test) binds reference.Spinmate itself


def Tessaro_Simulator(base_unit, initial_balance, goal, max_loss):
    """Play one offline session against random spins; "yes" if it reached its goal."""
    initial_balance = round(initial_balance, 2)
    last_balance = initial_balance
    balance = initial_balance
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)

    # Fixed squares: level 1 plays squares 1 and 7, level 2 adds 13 and 19,
    # level 3 adds 25 and 31.
    winning_results_on_level_1 = [1, 2, 4, 5, 7, 8, 10, 11]
    winning_results_on_level_2 = [13, 14, 16, 17, 19, 20, 22, 23]
    winning_results_on_level_3 = [25, 26, 29, 28, 31, 32, 34, 35]

    bet_amount = round(2 * base_unit, 2)
    level = 1
    first_round = True

    while (
        balance >= initial_balance - max_loss + round(bet_amount, 2)
        and balance < initial_balance + goal
    ):
        if first_round:
            first_round = False
            # A first stake that rounds to zero never moves the balance, so
            # the session could never end; it is answered "no" straight away.
            if bet_amount == 0:
                return "no"

        balance -= round(bet_amount, 2)
        balance = round(balance, 2)
        result = random.randint(0, 36)

        if level == 1:
            if result in winning_results_on_level_1:
                balance += 9 * round(bet_amount / 2, 2)
                balance = round(balance, 2)
                if balance >= round(last_balance, 2):
                    last_balance = round(balance, 2)
                    level = 1
                    bet_amount = round(2 * base_unit, 2)
                else:
                    level = 2
                    bet_amount = round(4 * bet_amount, 2)
            else:
                level = 2
                bet_amount = round(4 * bet_amount, 2)

        elif level == 2:
            if result in winning_results_on_level_1 + winning_results_on_level_2:
                balance += 9 * round(bet_amount / 4, 2)
                balance = round(balance, 2)
                if balance >= round(last_balance, 2):
                    last_balance = round(balance, 2)
                    level = 1
                    bet_amount = round(2 * base_unit, 2)
                else:
                    level = 3
                    bet_amount = round(18 * bet_amount / 8, 2)
            else:
                level = 3
                bet_amount = round(18 * bet_amount / 8, 2)

        elif level == 3:
            if result in (
                winning_results_on_level_1 + winning_results_on_level_2 + winning_results_on_level_3
            ):
                balance += 9 * round(bet_amount / 6, 2)
                balance = round(balance, 2)
                # One base unit short of the cycle's balance also closes it.
                if balance >= round(last_balance, 2) or round(last_balance - balance, 2) == round(
                    base_unit, 2
                ):
                    last_balance = round(balance, 2)
                    level = 1
                    bet_amount = round(2 * base_unit, 2)
                # otherwise the same stake is played again at level 3
            else:
                level = 1
                bet_amount = round(2 * bet_amount / 9, 2)

    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def Tessaro_Percentage(base_unit, initial_balance, goal, max_loss, quiet):
    """Estimate, in per cent, the chance of reaching the goal from 1000 sessions."""
    if not quiet:
        print("Please wait while calculating the probability ...")
    result = 0
    repetition = 1000
    for i in range(repetition):
        result += Tessaro_Simulator(base_unit, initial_balance, goal, max_loss) == "yes"
    return round(result * 100 / repetition, 2)


def Tessaro_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss):
    """Return (base unit, estimate) for the offered base unit with the best estimate."""
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Spinmate.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(Tessaro_Percentage(base_unit, initial_balance, goal, max_loss, True))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return (base_units[index], max_percentage)


if __name__ == "__main__":
    # Quick standalone check with a fixed seed.
    random.seed(12345)
    for settings in [
        (1, 100, 50, 100),
        (1.0, 100.0, 50.0, 100.0),
        (0.5, 100, 50, 100),
        (0.1, 100, 50, 100),
        (0, 100, 50, 100),
        (1, 100, 0, 100),
        (1, 100, 50, 1),
    ]:
        print(settings, Tessaro_Percentage(*settings, True))
