"""ostrel1.exe under wine, in wine's virtual desktop on a private Xvfb
display, in what only the Windows program does: the keyboard moves through
its boxes in tab order, the serial Port.dll holds a pty at 1200 baud while
the window is open, and the window and both Port.dlls go at each Windows
version setting of wine. (What it shares with ostrel1 on Linux is in
tests/e2e/test_programs.py, which runs under wine too.)"""

import os
import re
import subprocess
import termios
import time
import unittest

from harness.calls import read_calls, tick_blocks
from harness.case import apart_from_conditions
from harness.design import Design
from harness.launchers import LauncherTestCase
from harness.programs import installed
from harness.ptys import wine_com_on_a_pty
from harness.xsession import wait_for

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
SERIAL = os.environ["VORLAN_SERIAL"]
TICK = Design().tick

# Wine 8's version settings from XP on, and what `ver` then says (it has no
# Windows 11, and would fall back to win7 without a word).
VERSIONS = {"winxp": "5.1.2600", "win2003": "5.2.3790", "vista": "6.0.6002", "win7": "6.1.7601",
            "win8": "6.2.9200", "win81": "6.3.9600", "win10": "10.0.18362"}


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

    def com1_on_a_pty(self):
        """Points the test prefix's COM1 (the fixed path <prefix>/ports/com1)
        at a new pty; gives its far side."""
        master, _ = wine_com_on_a_pty(self, self.launcher.wine.prefix)
        return master

    def expect_the_serial_library_holds_the_pty_while_the_window_is_open(self, master):
        """At 1200 baud from 9600 while open, with a tick on a port without
        modem lines; 9600 again after a clean end."""
        attributes = termios.tcgetattr(master)
        attributes[4] = attributes[5] = termios.B9600
        termios.tcsetattr(master, termios.TCSANOW, attributes)
        speed = lambda: termios.tcgetattr(master)[4]  # noqa: E731

        run = self.launcher.start(self, "ostrel1", SERIAL)
        window = self.launcher.wait_windows(self.x, run)[0]
        wait_for(lambda: speed() == termios.B1200, 5, "the port at 1200 baud")
        time.sleep(1.5 * TICK)
        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(apart_from_conditions(stderr), [])
        self.assertEqual(speed(), termios.B9600)

    def test_the_serial_library_holds_a_pty_at_1200_baud_while_the_window_is_open(self):
        self.expect_the_serial_library_holds_the_pty_while_the_window_is_open(self.com1_on_a_pty())

    def test_the_record_goes_where_its_argument_names_it_whatever_the_letters(self):
        """--record's wide path reaches the Port.dll through the environment
        and is made there, in a folder whose name is outside the ANSI code
        page; the record is one that sigrok-cli reads."""
        self.com1_on_a_pty()
        folder = self.folder / "Aufzeichnungen ü ж"
        folder.mkdir()
        record = folder / "lines.vcd"
        run = self.launcher.start(self, "ostrel1", SERIAL, arguments=["--record", f"Z:{record}"])
        window = self.launcher.wait_windows(self.x, run)[0]
        wait_for(lambda: record.exists() and b"$enddefinitions" in record.read_bytes(), 5, "the record")
        time.sleep(1.5 * TICK)
        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertTrue(any(". Recording the lines to Z:" in line for line in stderr), stderr)
        shown = subprocess.run([installed("sigrok-cli"), "-I", "vcd", "-i", str(record), "--show"],
                               capture_output=True, text=True, timeout=60, check=True).stdout
        self.assertEqual(re.findall(r"^- (\w+): logic$", shown, re.M), ["DCD", "DSR", "CTS", "RI", "TXD", "DTR", "RTS"])

    def wine(self, *arguments):
        """What a wine command prints; on the test's display, whose the
        session's desktop then is."""
        command = self.x.popen(self.launcher.wine.command(*arguments), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        return command.communicate(timeout=60)[0]

    def test_each_windows_version_runs_the_window_and_both_port_libraries(self):
        """At each version setting wine has from XP on, set as winecfg sets
        it. The setting changes what Windows says it is (GetVersionEx and
        the like), not what its DLLs export: the imports are checked against
        XP's exports by test_executables.py instead."""
        self.addCleanup(self.wine, "reg", "delete", r"HKCU\Software\Wine", "/v", "Version", "/f")
        master = self.com1_on_a_pty()
        for version, reported in VERSIONS.items():
            with self.subTest(version):
                self.wine("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", version, "/f")
                self.assertIn(reported, self.wine("cmd", "/c", "ver"), "the version setting took effect")

                log = self.folder / f"{version}.log"
                run = self.launcher.start(self, "ostrel1", LOOPBACK, env={"PORT_LOG": str(log)})
                window = self.launcher.wait_windows(self.x, run)[0]
                wait_for(lambda: len(tick_blocks(read_calls(log))) >= 2, 5, "two ticks")
                first = tick_blocks(read_calls(log))[1]
                self.assertEqual([call.split()[0] for call in first[:4]], ["CTS", "DSR", "DCD", "RI"])
                self.launcher.close(self.x, window)
                status, stderr = self.finish(run)
                self.assertEqual((status, apart_from_conditions(stderr)), (0, []))

                self.expect_the_serial_library_holds_the_pty_while_the_window_is_open(master)


if __name__ == "__main__":
    unittest.main(verbosity=2)
