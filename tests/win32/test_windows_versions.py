"""ostrel1.exe under wine at each Windows version setting that wine has
from XP on, the prefix's version set as winecfg sets it: the window comes
up, the loopback plug is read at each tick, the serial Port.dll holds a pty
at 1200 baud and gives it back, and the program ends with status 0.

Wine's setting changes what Windows reports itself to be (GetVersionEx and
the like), not what its DLLs export: the imports are checked against XP's
exports by test_executables.py instead."""

import os
import subprocess
import termios
import unittest
from pathlib import Path

from harness.calls import read_calls, tick_blocks
from harness.case import apart_from_conditions
from harness.launchers import LauncherTestCase
from harness.xsession import wait_for

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
SERIAL = os.environ["VORLAN_SERIAL"]
INPUTS = ["CTS", "DSR", "DCD", "RI"]

# Wine 8's settings from XP on, and what `ver` then says (it has no Windows 11).
VERSIONS = {"winxp": "5.1.2600", "win2003": "5.2.3790", "vista": "6.0.6002", "win7": "6.1.7601",
            "win8": "6.2.9200", "win81": "6.3.9600", "win10": "10.0.18362"}


class WindowsVersionTest(LauncherTestCase):
    launcher_name = "wine"

    def wine(self, *arguments):
        """What a wine command prints; on the test's display, whose the
        session's desktop then is."""
        command = self.x.popen(self.launcher.wine.command(*arguments), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        return command.communicate(timeout=60)[0]

    def set_version(self, version):
        self.wine("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", version, "/f")

    def setUp(self):
        super().setUp()
        self.addCleanup(self.wine, "reg", "delete", r"HKCU\Software\Wine", "/v", "Version", "/f")

    def test_each_windows_version_runs_the_window_and_both_port_libraries(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        link = Path(self.launcher.wine.prefix) / "ports" / "com1"
        link.unlink(missing_ok=True)
        link.symlink_to(os.ttyname(slave))
        self.addCleanup(link.unlink, missing_ok=True)

        def speed():
            return termios.tcgetattr(master)[4]

        for version, reported in VERSIONS.items():
            with self.subTest(version):
                self.set_version(version)
                self.assertIn(reported, self.wine("cmd", "/c", "ver"), "the version setting took effect")

                log = Path(self.folder) / f"{version}.log"
                run = self.launcher.start(self, "ostrel1", LOOPBACK, env={"PORT_LOG": str(log)})
                window = self.launcher.wait_windows(self.x, run)[0]
                wait_for(lambda: len(tick_blocks(read_calls(log))) >= 2, 5, "two ticks")
                first = tick_blocks(read_calls(log))[1]
                self.assertEqual([call.split()[0] for call in first[:4]], INPUTS)
                self.launcher.close(self.x, window)
                status, stderr = self.finish(run)
                self.assertEqual((status, apart_from_conditions(stderr)), (0, []))

                attributes = termios.tcgetattr(slave)
                attributes[4] = attributes[5] = termios.B9600
                termios.tcsetattr(slave, termios.TCSANOW, attributes)
                run = self.launcher.start(self, "ostrel1", SERIAL)
                window = self.launcher.wait_windows(self.x, run)[0]
                wait_for(lambda: speed() == termios.B1200, 5, "the port at 1200 baud")
                self.launcher.close(self.x, window)
                status, stderr = self.finish(run)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(apart_from_conditions(stderr), [])
                self.assertEqual(speed(), termios.B9600)


if __name__ == "__main__":
    unittest.main(verbosity=2)
