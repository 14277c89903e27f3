"""The port's condition as the real programs tell it, under Xvfb and openbox
with the scripted Port library: each change is one line on stderr, named
after the program, never repeated while the condition lasts; a library
without STATUS runs as before and writes nothing."""

import os
import time
import unittest

from harness.case import SessionTestCase

BIN = os.environ["VORLAN_BIN"]
SCRIPTED = os.environ["VORLAN_SCRIPTED"]
WITHOUT_STATUS = os.environ["VORLAN_SCRIPTED_WITHOUT_STATUS"]
TITLE = "Vorlan"
TICK = 1.0
DENIED = ("COM1 (/dev/ttyUSB0): cannot open: permission denied. "
          "Add your user to the dialout group and log in again.")
WELL = "COM1 is /dev/ttyUSB0, 1200 baud, 8N1"


class ConditionTest(SessionTestCase):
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

    def test_a_library_without_status_runs_as_before_and_writes_nothing(self):
        self.assertEqual(self.run_program("ostrel1", WITHOUT_STATUS, [DENIED], 3), [])


if __name__ == "__main__":
    unittest.main()
