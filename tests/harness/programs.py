"""Programs that the tests start, found where their Debian packages put them:
servers such as ser2net and sredird live in /usr/sbin, which is not on a
normal user's PATH."""

import shutil
import subprocess
from functools import cache


@cache
def installed(program, package=None):
    """The path of `program` from `package` (by default the package of the
    same name), else from PATH; an error naming both when neither has it."""
    package = package or program
    listing = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True)
    for line in listing.stdout.splitlines():
        if line.endswith(("/bin/" + program, "/sbin/" + program)) and shutil.which(line):
            return line
    found = shutil.which(program)
    if found:
        return found
    why = (listing.stderr.strip().splitlines() or [f"{package} has no {program}"])[0]
    raise FileNotFoundError(f"{program} is neither in its package ({why}) nor on PATH: run scripts/install-deps test")
