"""Waiting for a condition: the one way the tests and scripts wait."""

import time


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition` every `interval` s until it holds, and gives the
    seconds that took; raises TimeoutError after `timeout` s."""
    started = time.monotonic()
    while not condition():
        if time.monotonic() - started > timeout:
            raise TimeoutError(f"timed out waiting for {what} ({timeout} s)")
        time.sleep(interval)
    return time.monotonic() - started
