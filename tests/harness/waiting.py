"""Waiting for a condition: the one way the tests and scripts wait."""

import subprocess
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


def end_process(process, grace=5):
    """Asks `process` to end (SIGTERM), and kills it if it has not within
    `grace` s; waits for it either way."""
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
