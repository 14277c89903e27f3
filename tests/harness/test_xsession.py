"""The X session's window search, with two programs' windows of one title
up at once: given a program's pid, it finds that program's window only."""

import os
import unittest

from harness.launchers import LauncherTestCase

LOOPBACK = os.environ["VORLAN_LOOPBACK"]


class WindowSearchTest(LauncherTestCase):
    launcher_name = "native"

    def test_a_pid_finds_only_that_programs_window(self):
        first = self.launcher.start(self, "ostrel1", LOOPBACK, env={"PORT_LOG": str(self.folder / "1.log")})
        second = self.launcher.start(self, "ostrel2", LOOPBACK, env={"PORT_LOG": str(self.folder / "2.log")})
        both = self.x.wait_window("Vorlan", count=2)
        self.assertEqual(len(both), 2, both)
        mine, theirs = self.x.windows("Vorlan", pid=first.pid), self.x.windows("Vorlan", pid=second.pid)
        self.assertEqual(len(mine), 1, mine)
        self.assertEqual(len(theirs), 1, theirs)
        self.assertEqual(sorted(mine + theirs), sorted(both))


if __name__ == "__main__":
    unittest.main(verbosity=2)
