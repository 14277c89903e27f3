"""A test case whose tests share one private X session (Xvfb and openbox),
and see how a program they started ends."""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from xsession import XSession, wait_for  # noqa: E402,F401  (wait_for is for the tests)


class SessionTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XSession().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.x.__exit__(None, None, None)

    def finish(self, process):
        """Waits for a program started with stderr=PIPE, text=True to end;
        gives its exit status and its non-blank stderr lines."""
        try:
            _, stderr = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            self.fail("the program did not end")
        return process.returncode, [line for line in stderr.splitlines() if line.strip()]
