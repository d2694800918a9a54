"""The plan as a table on the terminal."""

from __future__ import annotations

from typing import Optional

from .plan import Figure, Number, Plan

RULE_TITLES = {
    "live": "the live session's rule (every round placed and settled)",
    "simulator": "the simulator's rule (as the Host application's estimate plays it)",
}


def percent(f: Figure) -> str:
    if f.exact:
        return f"{f.value * 100:.2f}%"
    low, high = f.interval
    return f"{f.value * 100:.2f}% [{low * 100:.2f}, {high * 100:.2f}]"


def plus_minus(f: Figure, text: str, scale: float = 1.0, digits: int = 2) -> str:
    if f.exact:
        return text
    low, high = f.interval
    half = (high - low) / 2 * scale
    return f"{text} \u00b1{half:.{digits}f}"


def money(f: Figure) -> str:
    return plus_minus(f, f"{f.value:,.2f}")


def share(f: Optional[Figure]) -> str:
    if f is None:
        return "-"
    return plus_minus(f, f"{f.value * 100:.2f}%", scale=100)


def spins(f: Figure) -> str:
    return plus_minus(f, f"{f.value:,.1f}", digits=1)


def difference(f: Optional[Figure]) -> str:
    if f is None:
        return ""
    low, high = f.interval
    return f"{f.value * 100:+.2f} [{low * 100:+.2f}, {high * 100:+.2f}]"


def amount(value: Number) -> str:
    return f"{value:,}" if isinstance(value, int) else f"{value:,.2f}".rstrip("0").rstrip(".")


def columns(plan: Plan) -> list[tuple[str, list[str]]]:
    rows = plan.rows
    live = plan.settings.rule == "live"
    measured = [r for r in rows if r.method == "monte carlo"]
    cols = [
        ("base unit", [str(r.base_unit) + (" *" if i == plan.best else "") for i, r in enumerate(rows)]),
        ("method", [r.method for r in rows]),
        ("P(goal)", [percent(r.p_goal) for r in rows]),
        ("E(final balance)", [money(r.mean_final_balance) for r in rows]),
        ("E(loss)", [money(r.expected_loss) for r in rows]),
        ("P(loss limit)", [share(r.p_loss_limit) for r in rows]),
    ]
    if live:
        cols.append(("P(table limit)", [share(r.p_table_limit) for r in rows]))
    cols += [
        ("mean spins", [spins(r.mean_spins) for r in rows]),
        ("95% spins", [f"{r.p95_spins:,}" for r in rows]),
    ]
    if len(measured) > 1 and measured[0].vs_best is not None:
        cols.append(("P(goal) vs best measured", [difference(r.vs_best) for r in rows]))
    return cols


def table(plan: Plan) -> str:
    cols = columns(plan)
    widths = [max(len(head), *(len(cell) for cell in cells)) for head, cells in cols]
    lines = ["  ".join(head.ljust(w) for (head, _), w in zip(cols, widths)).rstrip()]
    lines.append("  ".join("-" * w for w in widths))
    for i in range(len(plan.rows)):
        lines.append("  ".join(cells[i].ljust(w) for (_, cells), w in zip(cols, widths)).rstrip())
    return "\n".join(lines)


def header(plan: Plan) -> str:
    s = plan.settings
    limit = "none" if s.max_corner is None else amount(s.max_corner)
    lines = [
        f"Tessaro planner: {RULE_TITLES[s.rule]}",
        f"initial balance {amount(s.initial_balance)}, goal +{amount(s.goal)}, "
        f"loss limit {amount(s.max_loss)}"
        + (f", table limit for one corner bet {limit}" if s.rule == "live" else ""),
    ]
    return "\n".join(lines)


def notes(plan: Plan) -> str:
    rows = plan.rows
    lines = [f"* the highest probability of reaching the goal (base unit {rows[plan.best].base_unit})."]
    exact = [r for r in rows if r.method == "exact"]
    measured = [r for r in rows if r.method == "monte carlo"]
    if exact:
        worst = max(r.unresolved or 0.0 for r in exact)
        lines.append(
            "exact: computed over every state a session can reach, followed until the sessions "
            f"still running weigh less than {max(worst, 1e-13):.0e}."
        )
    if measured:
        n = measured[0].sessions
        lines.append(
            f"monte carlo: {n:,} sessions per base unit, every base unit on the same spins, "
            f"seed {plan.seed} (--seed {plan.seed} repeats them); [ ] and \u00b1 are 95% "
            "intervals, Wilson's for the probabilities."
        )
        for r in measured:
            if r.why_not_exact and r.why_not_exact != "Monte Carlo asked for":
                lines.append(f"base unit {r.base_unit}: not exact ({r.why_not_exact}).")
        if len(measured) > 1 and measured[0].vs_best is not None:
            best = max(measured, key=lambda r: r.p_goal.value)
            lines.append(
                f"vs best measured: P(goal) minus that of base unit {best.base_unit}, "
                "paired on the same sessions."
            )
    if plan.settings.rule == "live":
        lines.append(
            "A session ends on the goal once its balance reaches it, else on the first test "
            "that stops the loop: the loss limit, then the table limit."
        )
    return "\n".join(lines)


def render(plan: Plan) -> str:
    return "\n\n".join([header(plan), table(plan), notes(plan)]) + "\n"
