"""Running a program with every /dev/ttyS* masked (they are these machines'
consoles), through scripts/mask-serial, the one place that masks them."""

from pathlib import Path

MASK_SERIAL = Path(__file__).resolve().parents[2] / "scripts" / "mask-serial"


def masked(command):
    """`command` to run with every /dev/ttyS* masked."""
    return [str(MASK_SERIAL)] + [str(part) for part in command]
