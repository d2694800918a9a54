"""The shipped stub describes the built module."""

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
