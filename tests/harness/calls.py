"""The loopback plug's call record: with PORT_LOG=FILE the plug appends one
line per call, "OPENCOM COM1,1200,N,8,1 = 1", "DTR 1", "CTS = 0"..."""

from pathlib import Path


def read_calls(log):
    """The lines of a call record; none while the plug has not written it."""
    log = Path(log)
    return log.read_text().splitlines() if log.exists() else []


def tick_blocks(calls):
    """The calls after load (OPENCOM and DTR), seven to a tick."""
    after_load = calls[2:]
    return [after_load[i:i + 7] for i in range(0, len(after_load) - 6, 7)]
