"""How the real ostrel1 ends when it is not closed by its window: at a
signal it closes as the window would and gives the port back; with no
display, or on a platform where nobody could answer a message, it writes one
line and ends with 1; and it never loads a Port library that the dynamic
loader's own search would find in the current folder."""

import fcntl
import os
import signal
import termios
import time
import unittest

from harness.calls import tick_blocks
from harness.case import apart_from_conditions
from harness.launchers import LauncherTestCase
from harness.ptys import cook
from harness.xsession import wait_for

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
SERIAL = os.environ["VORLAN_SERIAL"]
WITHOUT = os.environ["VORLAN_LOOPBACKS_WITHOUT"]  # holds without-NAME/libPort.so


class EndingTest(LauncherTestCase):
    launcher_name = "native"

    def start_and_tick(self, library=LOOPBACK, env=None):
        run = self.launcher.start(self, "ostrel1", library, env=env)
        self.launcher.wait_windows(self.x, run)
        wait_for(lambda: len(tick_blocks(self.calls())) >= 1, 3, "the first tick")
        return run

    def test_a_signal_closes_the_window_and_the_port_once(self):
        for name, signals in (("SIGTERM", [signal.SIGTERM]), ("SIGINT", [signal.SIGINT]),
                              ("SIGHUP", [signal.SIGHUP]), ("two signals", [signal.SIGTERM, signal.SIGINT])):
            with self.subTest(name):
                self.log.unlink(missing_ok=True)
                run = self.start_and_tick()
                for number in signals:
                    os.kill(run.pid, number)
                status, stderr = self.finish(run)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(apart_from_conditions(stderr), [])
                self.assertEqual(self.calls().count("CLOSECOM"), 1)
                self.assertEqual(self.calls()[-1], "CLOSECOM")

    def test_a_signal_gives_the_serial_port_back(self):
        master, slave = os.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, master)
        original = cook(master)

        run = self.launcher.start(self, "ostrel1", SERIAL, env={"PORT_COM1": path})
        window = self.launcher.wait_windows(self.x, run)[0]
        wait_for(lambda: termios.tcgetattr(master)[4] == termios.B1200, 3, "the port at 1200 baud")
        # TXD on holds a break until the port is let go.
        area = self.launcher.client_area(self.x, window)
        self.x.click(None, area.left + 40, area.top + 144)
        time.sleep(1.2)
        os.kill(run.pid, signal.SIGTERM)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(termios.tcgetattr(master), original)
        # Neither the lock nor the exclusive flag is left behind.
        other = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
        finally:
            os.close(other)

    def test_no_library_is_loaded_from_the_current_folder_through_an_empty_or_relative_entry(self):
        empty = self.folder / "empty"
        empty.mkdir()
        for entries in (f"{empty}:", f":{empty}", f"{empty}::/nonexistent", ".", "lib:."):
            with self.subTest(entries):
                run = self.launcher.start(self, "ostrel1", empty, cwd=LOOPBACK, env={"LD_LIBRARY_PATH": entries})
                self.launcher.wait_windows(self.x, run)
                self.launcher.answer_message(self.x)
                status, stderr = self.finish(run)
                self.assertEqual(status, 1, stderr)
                self.assertEqual(len(stderr), 1, stderr)
                self.assertIn("Cannot load the Port library (libPort.so): no libPort.so in ", stderr[0])
                self.assertNotIn(LOOPBACK, stderr[0])
                self.assertEqual(self.calls(), [])

    def test_with_no_display_one_line_and_status_1(self):
        for name, env in (("DISPLAY empty", {"DISPLAY": ""}), ("no server", {"DISPLAY": ":999"}),
                          ("bad platform", {"QT_QPA_PLATFORM": "nonesuch"})):
            with self.subTest(name):
                run = self.launcher.start(self, "ostrel1", LOOPBACK, env=env)
                status, stderr = self.finish(run)
                self.assertEqual(status, 1, stderr)  # not SIGABRT
                self.assertEqual(len(stderr), 1, stderr)
                self.assertTrue(stderr[0].startswith("ostrel1: no display could be opened ("), stderr)
                self.assertEqual(self.calls(), [])

    def test_where_nobody_can_answer_an_error_is_one_line_and_status_1(self):
        for platform in ("offscreen", "minimal"):
            for missing, calls in (("DTR", ["OPENCOM COM1,1200,N,8,1 = 1"]), ("RI", None)):
                with self.subTest(platform=platform, missing=missing):
                    self.log.unlink(missing_ok=True)
                    run = self.launcher.start(self, "ostrel1", os.path.join(WITHOUT, f"without-{missing}"),
                                              env={"QT_QPA_PLATFORM": platform})
                    status, stderr = self.finish(run, timeout=5)
                    self.assertEqual(status, 1, stderr)
                    stderr = apart_from_conditions(stderr)
                    self.assertEqual(len(stderr), 1, stderr)
                    self.assertIn(f"The entry point {missing} is missing", stderr[0])
                    if calls is not None:
                        self.assertEqual(self.calls(), calls)
                    self.assertNotIn("CLOSECOM", self.calls())


if __name__ == "__main__":
    unittest.main(verbosity=2)
