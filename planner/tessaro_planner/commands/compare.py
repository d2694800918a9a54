"""The command line's --compare: its option, the comparison run from the
options, and its output (the table, or the JSON, and the chart)."""

from __future__ import annotations

import argparse
import json
import sys
from typing import Any, Mapping, Optional, Sequence

from ..figures.compare import SYSTEM_KEYS, Comparison, compare, comparison_json, system_keys
from ..settings.amounts import Number
from ..settings.rules import PlanError, Settings
from ..views import compare_chart, compare_report
from ..views.output import emit, reason
from ..views.progress import ProgressBar
from .messages import say, terminal_width


def systems_option(text: str) -> list[str]:
    try:
        return system_keys(text)
    except PlanError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def compare_options(p: argparse.ArgumentParser) -> None:
    g = p.add_argument_group("beside the classic betting systems")
    g.add_argument(
        "--compare",
        nargs="?",
        const=list(SYSTEM_KEYS),
        type=systems_option,
        metavar="SYSTEMS",
        help="Tessaro beside the classic systems on the same money settings, each "
        "ranked by P(goal) and by E(loss) for every base unit, instead of the plan's "
        f"table: a comma list of {', '.join(SYSTEM_KEYS)} (default: all); each "
        "system's plan within the same limits",
    )


def compare_of_args(
    units: Sequence[Number],
    settings: Settings,
    args: argparse.Namespace,
    *,
    threads: int,
    options: Optional[Mapping[str, str]] = None,
) -> Comparison:
    """The comparison that the options ask for, its progress bar on standard
    error unless they turn it off."""
    bar = ProgressBar(sys.stderr) if not args.no_progress else None
    try:
        return compare(
            units,
            settings,
            args.compare,
            chip=args.chip,
            method=args.method,
            sessions=args.sessions,
            seed=args.seed,
            threads=threads,
            max_states=args.max_states,
            max_work=args.max_work,
            max_seconds=args.max_seconds,
            max_spins=args.max_spins,
            progress=bar,
            setting_names=options,
        )
    finally:
        if bar is not None:
            bar.close()


def as_json(c: Comparison, plan_data: dict[str, Any]) -> dict[str, Any]:
    """The plan's JSON of Tessaro, as without --compare, and the comparison."""
    return {**plan_data, "compare": comparison_json(c)}


def written(c: Comparison, args: argparse.Namespace, plan_data: dict[str, Any]) -> int:
    """The comparison's output written, its chart too unless --no-svg; the
    status. As the plan's: the chart is made first, the text written
    whether or not the chart could be, and what stopped it said after."""
    if args.json:
        text = json.dumps(as_json(c, plan_data), indent=2) + "\n"
    else:
        text = compare_report.render(c, terminal_width())
    failed = None
    if not args.no_svg:
        try:
            compare_chart.write(c, args.svg)
            if not args.json:
                text += f"\nchart: {args.svg}\n"
        except OSError as error:
            failed = error
    emit(text)
    if failed is not None:
        say(f"--svg: cannot write the chart to {args.svg!r}: {reason(failed)}")
        return 1
    return 0
