"""Running a program with every /dev/ttyS* masked (they are these machines'
consoles), through scripts/mask-serial, the one place that masks them: a
mask that fails ends the command before it starts."""

import subprocess
from functools import cache
from pathlib import Path

MASK_SERIAL = Path(__file__).resolve().parents[2] / "scripts" / "mask-serial"


def masked(command):
    """`command` to run with every /dev/ttyS* masked."""
    return [str(MASK_SERIAL)] + [str(part) for part in command]


@cache
def why_not_masked():
    """None when `masked` works here, else why not (no root, and no user
    namespace that may mount), for a test to skip with."""
    run = subprocess.run(masked(["true"]), capture_output=True, text=True)
    if run.returncode == 0:
        return None
    said = run.stderr.strip().splitlines()
    return f"cannot mask /dev/ttyS* in a mount namespace of its own: {said[0] if said else run.returncode}"
