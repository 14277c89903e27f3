"""A record of the lines read back as sigrok-cli, a client that others
wrote, reads it."""

import re
import subprocess

from harness.programs import installed


def read_back(record):
    """The record's channels in order, and its changes after the start as
    (seconds since the record's start, channel, level), unknown read as 0."""
    run = subprocess.run([installed("sigrok-cli"), "-I", "vcd", "-i", str(record), "-O", "vcd"],
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"sigrok-cli could not read {record}: {run.stderr.strip()}")
    if "$timescale 1 us $end" not in run.stdout:
        raise AssertionError(f"sigrok-cli read another timescale: {run.stdout[:400]}")
    names = dict(re.findall(r"^\$var wire 1 (\S+) (\S+) \$end$", run.stdout, re.M))
    changes = []
    for line in run.stdout.splitlines():
        if line.startswith("#"):
            at, *values = line[1:].split()
            changes += [(int(at) / 1e6, names[value[1:]], int(value[0])) for value in values if int(at) > 0]
    return list(names.values()), changes
