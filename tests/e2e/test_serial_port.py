"""The real ostrel1 under Xvfb and openbox with the serial Port library on a
pty: the port is opened as asked, the input boxes show grayed because a pty
has no modem lines, and closing the window gives the pty its settings back."""

import os
import termios
import unittest

from harness.design import CHECK_MARK_WIDTH, Design
from harness.launchers import LauncherTestCase
from harness.ptys import cook
from harness.xsession import wait_for

SERIAL = os.environ["VORLAN_SERIAL"]
INPUT_BOXES = Design().boxes("input")
OUTPUT_BOXES = Design().boxes("output")
BLACK = (0, 0, 0)


def grayed(at, box):
    """Whether a box's check mark is the bar of the third (grayed) state: a
    row of at least five black pixels, which a tick never has."""
    left, top, width, height = box
    for y in range(top, top + height):
        run = 0
        for x in range(left, left + CHECK_MARK_WIDTH):
            run = run + 1 if at(x, y) == BLACK else 0
            if run >= 5:
                return True
    return False


class SerialProgramTest(LauncherTestCase):
    launcher_name = "native"

    def setUp(self):
        super().setUp()
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, self.master)
        self.original = cook(self.master)

    def test_the_window_shows_unknown_lines_grayed_and_closing_restores_the_port(self):
        self.assertTrue(self.path.startswith("/dev/pts/"), self.path)
        run = self.launcher.start(self, "ostrel1", SERIAL, env={"PORT_COM1": self.path})
        window = self.launcher.wait_windows(self.x, run)[0]
        opened = termios.tcgetattr(self.master)
        self.assertEqual(opened[4:6], [termios.B1200, termios.B1200])
        self.assertEqual(opened[3] & (termios.ICANON | termios.ECHO), 0)

        shot = []

        def inputs_grayed():
            shot[:] = [self.x.image(window)]
            return all(grayed(shot[0].at, box) for box in INPUT_BOXES.values())
        wait_for(inputs_grayed, 5, "the input boxes to show grayed")
        for name, box in OUTPUT_BOXES.items():
            self.assertFalse(grayed(shot[0].at, box), name)

        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertNotIn("Port:", "\n".join(stderr), "the library wrote a trace unasked")
        self.assertEqual(termios.tcgetattr(self.master), self.original)


if __name__ == "__main__":
    unittest.main(verbosity=2)
