"""A test case whose tests share one private X session, and see how the
programs they started end."""

import re
import subprocess
import threading
import unittest

from harness.xsession import XSession


class Program:
    """One run of a program, its stderr collected as it comes: a program that
    writes much never blocks on a full pipe, and what it wrote is there even
    when a helper it started keeps the pipe open."""

    def __init__(self, process):
        self.process = process
        self.pid = process.pid
        self._stderr = []
        self._reader = threading.Thread(target=lambda: self._stderr.extend(process.stderr), daemon=True)
        self._reader.start()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def finish(self, timeout=10):
        """Waits for the end; gives the exit status and the non-blank stderr lines."""
        self.process.wait(timeout)
        self._reader.join(5)
        self.process.stderr.close()
        return self.process.returncode, [line.rstrip() for line in self._stderr if line.strip()]


def apart_from_conditions(lines):
    """A program's stderr lines apart from the port's conditions that it tells
    as "ostrel1: <condition>", at start and at each change (tested by
    tests/e2e/test_condition.py), for tests of what else it writes."""
    return [line for line in lines if not re.match(r"ostrel[12]: ", line)]


class SessionTestCase(unittest.TestCase):
    session_options = {}  # for XSession

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(**cls.session_options).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.x.__exit__(None, None, None)

    def start(self, command, env=None, cwd=None):
        """Starts a program on the session, to be killed after the test if it still runs."""
        program = Program(self.x.popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True))
        self.addCleanup(program.stop)
        return program

    def finish(self, program, timeout=10):
        """The exit status and the non-blank stderr lines of a program that is ending."""
        try:
            return program.finish(timeout)
        except subprocess.TimeoutExpired:
            program.stop()
            self.fail("the program did not end")
