"""The shipped stubs describe the built modules, and the planner's package
checks under mypy --strict."""

import os
import subprocess
import sys

from conftest import HERE, STANDIN

STRATEGY = os.path.join(os.path.dirname(HERE), "strategy")


def test_stub_matches_the_module():
    env = dict(os.environ, MYPYPATH=STRATEGY,
               PYTHONPATH=os.pathsep.join([STANDIN, os.environ.get("PYTHONPATH", "")]))
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "Tessaro"],
                            capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


def test_planner_core_stub_and_package_types():
    for command in (["mypy.stubtest", "tessaro_planner._core"],
                    ["mypy", "--strict", "-p", "tessaro_planner"]):
        result = subprocess.run([sys.executable, "-m", *command], capture_output=True, text=True,
                                timeout=300)
        assert result.returncode == 0, result.stdout + result.stderr
