"""The port's condition as the real programs tell it, under Xvfb and openbox
with the scripted Port library: each change is one line on stderr, named
after the program, never repeated while the condition lasts; the pointer
resting on an input box brings the condition up as its tooltip; a library
without STATUS runs as before and writes nothing.

VORLAN_TOOLTIP_SCREENSHOT=FILE.png saves the screen with the tooltip up
(the README's picture)."""

import os
import time
import unittest

from harness.case import SessionTestCase
from harness.design import Design
from harness.xsession import wait_for

BIN = os.environ["VORLAN_BIN"]
SCRIPTED = os.environ["VORLAN_SCRIPTED"]
WITHOUT_STATUS = os.environ["VORLAN_SCRIPTED_WITHOUT_STATUS"]
DESIGN = Design()
TITLE = DESIGN.title
TICK = DESIGN.tick
# Inside DCD's box, past its check mark, in window coordinates.
DCD_BOX = (DESIGN.place("DCD")[0] + 24, DESIGN.place("DCD")[1] + 16)
TOOLTIP_BASE = (255, 255, 220)  # Qt's tooltip colour under the light theme
DENIED = ("COM1 (/dev/ttyUSB0): cannot open: permission denied. "
          "Add your user to the dialout group and log in again.")
WELL = "COM1 is /dev/ttyUSB0, 1200 baud, 8N1"


class ConditionTest(SessionTestCase):
    session_options = {"size": (1024, 768)}

    def run_program(self, program, library, status, ticks):
        """Runs `program` for about `ticks` ticks on `library`, whose STATUS
        follows `status` (one text per call, at load and at each tick), then
        closes it; gives its stderr lines."""
        env = {"LD_LIBRARY_PATH": library, "PORT_CTS": "2", "PORT_STATUS": "\n".join(status)}
        run = self.start([os.path.join(BIN, program)], env=env)
        self.x.wait_window(TITLE, pid=run.pid)
        time.sleep(ticks * TICK + 0.5)
        self.assertIsNone(run.process.poll(), "the program ended by itself")
        self.x.close(TITLE)
        status_code, stderr = self.finish(run)
        self.assertEqual(status_code, 0, stderr)
        return stderr

    def test_a_condition_that_lasts_ten_ticks_is_one_line_and_a_change_one_more(self):
        # At load and for ten ticks denied, then well.
        stderr = self.run_program("ostrel1", SCRIPTED, [DENIED] * 11 + [WELL], 13)
        self.assertEqual(stderr, [f"ostrel1: {DENIED}", f"ostrel1: {WELL}"])

    def test_each_program_names_itself(self):
        stderr = self.run_program("ostrel2", SCRIPTED, ["COM2 (/dev/ttyS1): no such device"], 2)
        self.assertEqual(stderr, ["ostrel2: COM2 (/dev/ttyS1): no such device"])

    def test_the_pointer_resting_on_an_input_box_brings_the_condition_up(self):
        env = {"LD_LIBRARY_PATH": SCRIPTED, "PORT_STATUS": DENIED,
               **{f"PORT_{line}": "2" for line in ("CTS", "DSR", "DCD", "RI")}}
        run = self.start([os.path.join(BIN, "ostrel1")], env=env)
        window = self.x.wait_window(TITLE, pid=run.pid)[0]
        time.sleep(TICK + 0.5)
        left, top, _, _ = self.x.geometry(window)
        x, y = left + DCD_BOX[0], top + DCD_BOX[1]
        before = self.tooltip_pixels(x, y)
        # A pointer that arrives and rests, as a hand's does.
        self.x.run(["xdotool", "mousemove", str(x - 4), str(y - 4)])
        time.sleep(0.2)
        self.x.run(["xdotool", "mousemove", str(x), str(y)])
        # The tooltip's long line of text, below the pointer.
        wait_for(lambda: self.tooltip_pixels(x, y) > before + 2000, 5, "the tooltip")
        if os.environ.get("VORLAN_TOOLTIP_SCREENSHOT"):
            self.x.screenshot(os.environ["VORLAN_TOOLTIP_SCREENSHOT"])
        self.x.close(TITLE)
        self.assertEqual(self.finish(run), (0, [f"ostrel1: {DENIED}"]))

    def tooltip_pixels(self, x, y):
        """How many pixels of tooltip colour lie in the rows below the point."""
        image = self.x.image()
        return sum(image.at(column, row) == TOOLTIP_BASE
                   for row in range(y + 10, min(y + 40, image.height))
                   for column in range(image.width))

    def test_a_library_without_status_runs_as_before_and_writes_nothing(self):
        self.assertEqual(self.run_program("ostrel1", WITHOUT_STATUS, [DENIED], 3), [])


if __name__ == "__main__":
    unittest.main()
