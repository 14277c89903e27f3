"""The serial ports of these machines (/dev/ttyS*) are their consoles: a
program that might reach one (the serial Port library's default devices,
gtkterm) runs in a mount namespace of its own in which each is /dev/null."""

import os
import subprocess
from functools import cache

# A mask that fails ends the command before it starts: never run unmasked.
_MASK = ('for d in /dev/ttyS*; do if [ -e "$d" ]; then mount --bind /dev/null "$d" || exit 125; fi; done; '
         'exec "$@"')


def masked(command):
    """`command` to run with every /dev/ttyS* masked."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if os.getuid() != 0:
        namespace.append("--map-current-user")
    return namespace + ["sh", "-c", _MASK, "masked"] + [str(part) for part in command]


@cache
def why_not_masked():
    """None when `masked` works here, else why not (no root, and no user
    namespace that may mount), for a test to skip with."""
    run = subprocess.run(masked(["true"]), capture_output=True, text=True)
    if run.returncode == 0:
        return None
    said = run.stderr.strip().splitlines()
    return f"cannot mask /dev/ttyS* in a mount namespace of its own: {said[0] if said else run.returncode}"
