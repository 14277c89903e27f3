"""The real ostrel1 under Xvfb and openbox with Port libraries that each lack
one entry point: the program shows one message, writes one line to stderr,
and ends with status 1, whether the entry point is first called at load or
at unload."""

import os
import unittest
from pathlib import Path

from harness.case import apart_from_conditions
from harness.design import Design
from harness.launchers import LauncherTestCase
from harness.xsession import wait_for

LIBRARIES = Path(os.environ["VORLAN_LOOPBACKS_WITHOUT"])  # holds without-NAME/libPort.so
TICK = Design().tick


class FaultTest(LauncherTestCase):
    launcher_name = "native"

    def run_without(self, entry_point, windows, then=None):
        self.log.unlink(missing_ok=True)
        run = self.launcher.start(self, "ostrel1", LIBRARIES / f"without-{entry_point}")
        if then:
            then(run)
        # The message box, over the window when the window is up.
        self.launcher.wait_windows(self.x, run, count=windows)
        self.launcher.answer_message(self.x)
        status, lines = self.finish(run)
        self.assertEqual(status, 1, lines)
        self.assertEqual(apart_from_conditions(lines), [f"The entry point {entry_point} is missing from the Port library "
                                 f"(libPort.so): {LIBRARIES}/without-{entry_point}/libPort.so: "
                                 f"undefined symbol: {entry_point}"])
        return self.calls()

    def test_an_entry_point_missing_at_load_ends_the_program_before_its_window_shows(self):
        self.assertEqual(self.run_without("OPENCOM", windows=1), [])
        self.assertEqual(self.run_without("DTR", windows=1), ["OPENCOM COM1,1200,N,8,1 = 1"])

    def test_an_entry_point_missing_at_unload_is_reported_as_the_window_closes(self):
        def close_after_a_tick(run):
            window = self.launcher.wait_windows(self.x, run)[0]
            wait_for(lambda: "RTS 0" in self.calls(), 3 * TICK, "the first tick")
            self.launcher.close(self.x, window)

        # The message box comes up over the window, which is still closing.
        calls = self.run_without("CLOSECOM", windows=2, then=close_after_a_tick)
        self.assertEqual(calls[:2], ["OPENCOM COM1,1200,N,8,1 = 1", "DTR 1"])
        self.assertEqual(calls[-1], "RTS 0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
