"""The serial ports of these machines (/dev/ttyS*) are their consoles: a
program that might reach one (the serial Port library's default devices,
gtkterm) runs in a mount namespace of its own in which each is /dev/null."""

import os

_MASK = 'for d in /dev/ttyS*; do [ -e "$d" ] && mount --bind /dev/null "$d"; done; exec "$@"'


def masked(command):
    """`command` to run with every /dev/ttyS* masked."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if os.getuid() != 0:
        namespace.append("--map-current-user")
    return namespace + ["sh", "-c", _MASK, "masked"] + [str(part) for part in command]
