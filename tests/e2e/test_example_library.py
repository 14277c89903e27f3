"""The example Port library of the guide (examples/port-file.c) in the real
ostrel1, natively or under wine (VORLAN_LAUNCHER): the input lines written
in COM1-in.txt show in their boxes, and follow the file when it is edited;
a click on an output box reaches COM1-out.txt, which closing turns all off;
the library's condition is told on stderr."""

import os
import unittest

from harness.design import CHECK_MARK_WIDTH, Design
from harness.launchers import LauncherTestCase
from harness.xsession import wait_for

EXAMPLE = os.environ["VORLAN_EXAMPLE"]
DESIGN = Design()
TICK = DESIGN.tick
CONDITION = "ostrel1: COM1 is the files COM1-in.txt (inputs) and COM1-out.txt (outputs)"


class ExampleLibraryTest(LauncherTestCase):
    def marks(self, window):
        """Each input box's check mark, as the colours of its pixels."""
        area = self.launcher.client_area(self.x, window)
        marks = {}
        for line, (left, top, _, height) in DESIGN.boxes("input").items():
            marks[line] = [area.colour(left + x, top + y) for x in range(CHECK_MARK_WIDTH) for y in range(height)]
        return marks

    def wait_marks(self, window, holds, what):
        wait_for(lambda: holds(self.marks(window)), 4 * TICK, what, interval=0.2)

    def test_the_lines_in_the_file_show_and_the_outputs_reach_the_other(self):
        inputs, outputs = self.folder / "COM1-in.txt", self.folder / "COM1-out.txt"
        inputs.write_text("CTS=1\nDSR=0\nDCD=0\nRI=0\n")
        run = self.launcher.start(self, "ostrel1", EXAMPLE, cwd=self.folder)
        window = self.launcher.wait_windows(self.x, run)[0]

        # DCD stays off throughout: the look of an empty box.
        self.wait_marks(window, lambda m: m["CTS"] != m["DCD"] and m["DSR"] == m["DCD"] == m["RI"],
                        "CTS checked, the others empty")
        # Edited while the program runs; a line it no longer names is unknown.
        inputs.write_text("CTS=0\r\nDSR=1\r\nDCD=0\r\n")
        self.wait_marks(window, lambda m: m["DSR"] != m["DCD"] and m["CTS"] == m["DCD"]
                        and m["RI"] not in (m["DCD"], m["DSR"]), "DSR checked and RI grayed")

        wait_for(lambda: outputs.exists() and outputs.read_text() == "TXD=0\nDTR=0\nRTS=0\n", 3 * TICK,
                 "the outputs as their boxes start")
        area = self.launcher.client_area(self.x, window)
        rts = DESIGN.mark("RTS")
        self.x.click(None, area.left + rts[0], area.top + rts[1])
        wait_for(lambda: outputs.read_text() == "TXD=0\nDTR=0\nRTS=1\n", 3 * TICK, "RTS on in the file")

        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(outputs.read_text(), "TXD=0\nDTR=0\nRTS=0\n")
        self.assertEqual([line for line in stderr if line.startswith("ostrel1: ")], [CONDITION])


if __name__ == "__main__":
    unittest.main(verbosity=2)
