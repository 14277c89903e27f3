"""ostrel1.exe under wine, in wine's virtual desktop on a private Xvfb
display, in what only the Windows program does: the keyboard moves through
its boxes in tab order, and the serial Port.dll holds a pty at 1200 baud
while the window is open. (What it shares with ostrel1 on Linux is in
tests/e2e/test_programs.py, which runs under wine too.)"""

import os
import termios
import time
import unittest
from pathlib import Path

from harness.calls import tick_blocks
from harness.case import apart_from_conditions
from harness.launchers import LauncherTestCase
from harness.xsession import wait_for

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
SERIAL = os.environ["VORLAN_SERIAL"]
TICK = 1.0


class WineProgramTest(LauncherTestCase):
    launcher_name = "wine"

    def test_the_keyboard_moves_through_the_boxes_in_tab_order(self):
        run = self.launcher.start(self, "ostrel1", LOOPBACK)
        window = self.launcher.wait_windows(self.x, run)[0]
        wait_for(lambda: len(tick_blocks(self.calls())) >= 1, 3 * TICK, "the first tick")
        # The focus starts on TXD; Tab goes on to DTR and RTS.
        self.x.key("space", "Tab", "space", "Tab", "space")
        self.assertEqual(self.next_tick()[4:], ["TXD 1", "DTR 1", "RTS 1"])
        # Four more stops, the inputs, and Tab is back on TXD.
        self.x.key("Tab", "Tab", "Tab", "Tab", "Tab", "space")
        self.assertEqual(self.next_tick()[4:], ["TXD 0", "DTR 1", "RTS 1"])
        self.launcher.close(self.x, window)
        self.assertEqual(self.finish(run)[0], 0)

    def next_tick(self):
        """The calls of the first tick that starts from now."""
        ticks_before = len(tick_blocks(self.calls()))
        wait_for(lambda: len(tick_blocks(self.calls())) >= ticks_before + 2, 4 * TICK, "two ticks")
        return tick_blocks(self.calls())[ticks_before + 1]

    def test_the_serial_library_holds_a_pty_at_1200_baud_while_the_window_is_open(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        attributes = termios.tcgetattr(slave)
        attributes[4] = attributes[5] = termios.B9600
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        # The test prefix's COM1 is the fixed path <prefix>/ports/com1.
        link = Path(self.launcher.wine.prefix) / "ports" / "com1"
        link.unlink(missing_ok=True)
        link.symlink_to(os.ttyname(slave))
        self.addCleanup(link.unlink, missing_ok=True)
        speed = lambda: termios.tcgetattr(master)[4]  # noqa: E731

        run = self.launcher.start(self, "ostrel1", SERIAL)
        window = self.launcher.wait_windows(self.x, run)[0]
        wait_for(lambda: speed() == termios.B1200, 3, "the port at 1200 baud")
        time.sleep(1.5 * TICK)  # a tick on a port without modem lines
        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(apart_from_conditions(stderr), [])
        self.assertEqual(speed(), termios.B9600)


if __name__ == "__main__":
    unittest.main(verbosity=2)
