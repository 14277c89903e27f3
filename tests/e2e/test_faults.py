"""The real ostrel1 under Xvfb and openbox with Port libraries that each lack
one entry point: the program shows one message, writes one line to stderr,
and ends with status 1, whether the entry point is first called at load or
at unload."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from session_case import SessionTestCase, wait_for

PROGRAM = Path(os.environ["VORLAN_BIN"]) / "ostrel1"
LIBRARIES = Path(os.environ["VORLAN_LOOPBACKS_WITHOUT"])  # holds without-NAME/libPort.so


class FaultTest(SessionTestCase):
    def run_without(self, entry_point, windows, then=None):
        with tempfile.TemporaryDirectory(prefix="vorlan-faults-") as folder:
            log = Path(folder) / "calls.log"
            env = {"LD_LIBRARY_PATH": str(LIBRARIES / f"without-{entry_point}"), "PORT_LOG": str(log)}
            process = self.x.popen([str(PROGRAM)], env=env, stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda: process.poll() is None and process.kill())
            if then:
                then(process, log)
            # The message box, over the window when the window is up.
            self.x.wait_window("Vorlan", pid=process.pid, count=windows)
            self.x.key("Return")
            status, lines = self.finish(process)
            self.assertEqual(status, 1, lines)
            self.assertEqual(lines, [f"The entry point {entry_point} is missing from the Port library "
                                     f"(libPort.so): {LIBRARIES}/without-{entry_point}/libPort.so: "
                                     f"undefined symbol: {entry_point}"])
            return log.read_text().splitlines() if log.exists() else []

    def test_an_entry_point_missing_at_load_ends_the_program_before_its_window_shows(self):
        self.assertEqual(self.run_without("OPENCOM", windows=1), [])
        self.assertEqual(self.run_without("DTR", windows=1), ["OPENCOM COM1,1200,N,8,1 = 1"])

    def test_an_entry_point_missing_at_unload_is_reported_as_the_window_closes(self):
        def close_after_a_tick(process, log):
            self.x.wait_window("Vorlan", pid=process.pid)
            wait_for(lambda: log.exists() and "RTS 0" in log.read_text(), 3, "the first tick")
            self.x.close("Vorlan")

        # The message box comes up over the window, which is still closing.
        calls = self.run_without("CLOSECOM", windows=2, then=close_after_a_tick)
        self.assertEqual(calls[:2], ["OPENCOM COM1,1200,N,8,1 = 1", "DTR 1"])
        self.assertEqual(calls[-1], "RTS 0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
