"""The real ostrel1 and ostrel2, natively under Xvfb and openbox or as .exe
under wine in its virtual desktop (VORLAN_LAUNCHER), with the loopback Port
library recording every call: what a user does reaches the port, closing
makes one CLOSECOM, and a missing library or entry point is shown once and
ends the program with 1."""

import os
import unittest

from harness.calls import tick_blocks
from harness.design import Design
from harness.launchers import LauncherTestCase
from harness.xsession import wait_for
from harness.case import apart_from_conditions

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
WITHOUT_RI = os.environ["VORLAN_LOOPBACK_WITHOUT_RI"]
DESIGN = Design()
TICK = DESIGN.tick


class ProgramTest(LauncherTestCase):
    def test_a_user_drives_the_port_and_closing_the_window_makes_one_closecom(self):
        for program, port in (("ostrel1", "COM1"), ("ostrel2", "COM2")):
            with self.subTest(program):
                self.log.unlink(missing_ok=True)
                run = self.launcher.start(self, program, LOOPBACK)
                try:
                    self.drive_and_close(run, program, port)
                finally:
                    run.stop()  # a failed case leaves no window for the next one

    def drive_and_close(self, run, program, port):
        window = self.launcher.wait_windows(self.x, run)[0]
        self.assertEqual(self.calls()[:2], [f"OPENCOM {port},1200,N,8,1 = 1", "DTR 1"])

        # The first tick sees DTR still on from load, then drives it from its box.
        wait_for(lambda: len(tick_blocks(self.calls())) >= 1, 3 * TICK, "the first tick")
        self.assertEqual(tick_blocks(self.calls())[0],
                         ["CTS = 0", "DSR = 1", "DCD = 1", "RI = 0", "TXD 0", "DTR 0", "RTS 0"])

        area = self.launcher.client_area(self.x, window)
        # The designed client size at 96 dpi; an input box's own grey inside
        # RI's box, past its caption.
        self.assertEqual((area.width, area.height), DESIGN.client_size)
        ri_left, ri_top, ri_width, _ = DESIGN.place("RI")
        self.assertEqual(area.colour(ri_left + ri_width - 1, ri_top + 3), DESIGN.input_box_colour)
        txd = DESIGN.mark("TXD")
        self.x.click(None, area.left + txd[0], area.top + txd[1])
        ticks_before = len(tick_blocks(self.calls()))
        wait_for(lambda: len(tick_blocks(self.calls())) >= ticks_before + 2, 4 * TICK, "two ticks")
        blocks = tick_blocks(self.calls())[ticks_before:]
        self.assertEqual(blocks[0][4:], ["TXD 1", "DTR 0", "RTS 0"])
        self.assertEqual(blocks[1][3], "RI = 1")

        if program == "ostrel1" and os.environ.get("VORLAN_SCREENSHOT"):
            self.x.screenshot(os.environ["VORLAN_SCREENSHOT"])
        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(self.calls().count("CLOSECOM"), 1)
        self.assertEqual(self.calls()[-1], "CLOSECOM")

    def check_one_message(self, run, windows, expected_text):
        """The message box is up: answer it and check that it was the only message."""
        self.launcher.wait_windows(self.x, run, count=windows)
        self.launcher.answer_message(self.x)
        status, stderr = self.finish(run)
        self.assertEqual(status, 1, stderr)
        stderr = apart_from_conditions(stderr)
        self.assertEqual(len(stderr), 1, stderr)
        self.assertIn(expected_text, stderr[0])
        self.assertFalse([line for line in stderr if "Unhandled" in line])
        return stderr

    def test_a_library_lacking_an_entry_point_ends_the_program_with_one_message(self):
        run = self.launcher.start(self, "ostrel1", WITHOUT_RI)
        # The window, then at the first tick the message box over it.
        self.check_one_message(run, 2, f"The entry point RI is missing from the Port library "
                                       f"({self.launcher.library})")
        self.assertNotIn("CLOSECOM", self.calls())
        self.assertEqual(self.calls()[-1], "DCD = 1")

    def test_a_corrupt_library_is_named_in_the_one_message(self):
        corrupt = self.folder / "corrupt"
        corrupt.mkdir()
        (corrupt / self.launcher.library).write_bytes(b"")
        run = self.launcher.start(self, "ostrel1", corrupt)
        stderr = self.check_one_message(run, 1, f"Cannot load the Port library ({self.launcher.library}): ")
        self.assertIn(self.launcher.library, stderr[0].split("): ", 1)[1])
        self.assertNotIn("%1", stderr[0])

    def test_a_library_only_in_the_current_folder_is_not_loaded(self):
        # No library where the search looks; one in the current folder, which it must not take.
        run = self.launcher.start(self, "ostrel1", None, cwd=LOOPBACK)
        self.check_one_message(run, 1, self.launcher.cannot_load)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
