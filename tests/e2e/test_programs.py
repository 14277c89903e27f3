"""The real ostrel1 and ostrel2 under Xvfb and openbox, with the loopback Port
library recording every call: what a user does reaches the port, and what
goes wrong is shown once."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from session_case import SessionTestCase, wait_for

BIN = Path(os.environ["VORLAN_BIN"])
LOOPBACK = os.environ["VORLAN_LOOPBACK"]
WITHOUT_RI = os.environ["VORLAN_LOOPBACK_WITHOUT_RI"]
TXD_BOX = (40, 144)  # inside Check5, in window coordinates
TICK = 1.0


def tick_blocks(calls):
    """The calls after load, seven to a tick."""
    after_load = calls[2:]
    return [after_load[i:i + 7] for i in range(0, len(after_load) - 6, 7)]


class ProgramTest(SessionTestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="vorlan-e2e-")
        self.log = Path(self.folder.name) / "calls.log"

    def tearDown(self):
        self.folder.cleanup()

    def start(self, program, library, cwd=None):
        # Should any serial Port library be reached by mistake, it finds no real device.
        env = {"LD_LIBRARY_PATH": library, "PORT_LOG": str(self.log), "PORT_COM1": "/dev/null",
               "PORT_COM2": "/dev/null"}
        process = self.x.popen([str(BIN / program)], env=env, stderr=subprocess.PIPE, text=True, cwd=cwd)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def calls(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def test_a_user_drives_the_port_and_closes_the_window(self):
        for program, port in (("ostrel1", "COM1"), ("ostrel2", "COM2")):
            with self.subTest(program):
                self.log.unlink(missing_ok=True)
                process = self.start(program, LOOPBACK)
                window = self.x.wait_window("Vorlan", pid=process.pid)[0]
                self.assertEqual(self.calls()[:2], [f"OPENCOM {port},1200,N,8,1 = 1", "DTR 1"])

                # The first tick sees DTR still on from load, then drives it from its box.
                wait_for(lambda: len(tick_blocks(self.calls())) >= 1, 3 * TICK, "the first tick")
                self.assertEqual(tick_blocks(self.calls())[0],
                                 ["CTS = 0", "DSR = 1", "DCD = 1", "RI = 0", "TXD 0", "DTR 0", "RTS 0"])

                self.x.click(window, *TXD_BOX)
                ticks_before = len(tick_blocks(self.calls()))
                wait_for(lambda: len(tick_blocks(self.calls())) >= ticks_before + 2, 4 * TICK, "two ticks")
                blocks = tick_blocks(self.calls())[ticks_before:]
                self.assertEqual(blocks[0][4:], ["TXD 1", "DTR 0", "RTS 0"])
                self.assertEqual(blocks[1][3], "RI = 1")

                self.x.close("Vorlan")
                status, stderr = self.finish(process)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(self.calls().count("CLOSECOM"), 1)
                self.assertEqual(self.calls()[-1], "CLOSECOM")

    def check_one_message(self, process, windows, expected_text):
        """The message box is up: answer it and check that it was the only message."""
        self.x.wait_window("Vorlan", pid=process.pid, count=windows)
        self.x.key("Return")
        status, stderr = self.finish(process)
        self.assertEqual(status, 1, stderr)
        self.assertEqual(len(stderr), 1, stderr)
        self.assertIn(expected_text, stderr[0])

    def test_a_library_lacking_an_entry_point_ends_the_program_with_one_message(self):
        process = self.start("ostrel1", WITHOUT_RI)
        # The window, then at the first tick the message box over it.
        self.check_one_message(process, 2, "The entry point RI is missing from the Port library (libPort.so)")
        self.assertNotIn("CLOSECOM", self.calls())
        self.assertEqual(self.calls()[-1], "DCD = 1")

    def test_no_library_ends_the_program_at_start_with_one_message(self):
        empty = Path(self.folder.name) / "empty"
        empty.mkdir()
        # A Port library in the current folder is not one that the search may find.
        process = self.start("ostrel1", str(empty), cwd=LOOPBACK)
        self.check_one_message(process, 1, "Cannot load the Port library (libPort.so): libPort.so: cannot open")


if __name__ == "__main__":
    unittest.main(verbosity=2)
