"""The real ostrel1 under Xvfb and openbox with the serial Port library on a
pty: the port is opened as asked, the input boxes show grayed because a pty
has no modem lines, and closing the window gives the pty its settings back."""

import os
import subprocess
import sys
import tempfile
import termios
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from xsession import XSession, wait_for  # noqa: E402

BIN = Path(os.environ["VORLAN_BIN"])
SERIAL = os.environ["VORLAN_SERIAL"]
# (left, top, width, height) in window coordinates.
INPUT_BOXES = {"DCD": (24, 40, 49, 33), "DSR": (96, 40, 49, 33), "CTS": (168, 40, 49, 33),
               "RI": (240, 40, 49, 33)}
OUTPUT_BOXES = {"TXD": (32, 136, 49, 17), "DTR": (136, 136, 89, 17), "RTS": (232, 136, 65, 17)}
WHITE, GREY = (255, 255, 255), (192, 192, 192)


def read_image(path):
    """(width, height, pixel function) of an image, through ImageMagick."""
    data = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True,
                          check=True).stdout
    magic, size, _, pixels = data.split(b"\n", 3)
    assert magic == b"P6"
    width, height = map(int, size.split())

    def at(x, y):
        i = 3 * (y * width + x)
        return tuple(pixels[i:i + 3])
    return width, height, at


def dithered(at, box):
    """Whether a box's indicator has the white and grey checkerboard that the
    style paints for the third (grayed) state only."""
    left, top, width, height = box
    return sum(1 for y in range(top, top + height - 1) for x in range(left, left + width - 1)
               if at(x, y) == WHITE and at(x + 1, y) == GREY and at(x, y + 1) == GREY
               and at(x + 1, y + 1) == WHITE) >= 10


class SerialProgramTest(unittest.TestCase):
    def setUp(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, self.master)
        # Cooked at 9600 baud, far from what the program asks for.
        attributes = termios.tcgetattr(self.master)
        attributes[4] = attributes[5] = termios.B9600
        attributes[3] |= termios.ICANON | termios.ECHO
        termios.tcsetattr(self.master, termios.TCSANOW, attributes)
        self.original = termios.tcgetattr(self.master)
        self.folder = tempfile.TemporaryDirectory(prefix="vorlan-serial-")
        self.addCleanup(self.folder.cleanup)

    def test_the_window_shows_unknown_lines_grayed_and_closing_restores_the_port(self):
        self.assertTrue(self.path.startswith("/dev/pts/"), self.path)
        with XSession() as x:
            env = {"LD_LIBRARY_PATH": SERIAL, "PORT_COM1": self.path, "PORT_COM2": "/dev/null"}
            process = x.popen([str(BIN / "ostrel1")], env=env, stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda: process.poll() is None and process.kill())
            window = x.wait_window("Vorlan", pid=process.pid)[0]
            opened = termios.tcgetattr(self.master)
            self.assertEqual(opened[4:6], [termios.B1200, termios.B1200])
            self.assertEqual(opened[3] & (termios.ICANON | termios.ECHO), 0)

            shot = Path(self.folder.name) / "window.png"

            def inputs_grayed():
                x.screenshot(shot, window)
                _, _, at = read_image(shot)
                return all(dithered(at, box) for box in INPUT_BOXES.values())
            wait_for(inputs_grayed, 5, "the input boxes to show grayed")
            _, _, at = read_image(shot)
            for name, box in OUTPUT_BOXES.items():
                self.assertFalse(dithered(at, box), name)

            x.close("Vorlan")
            try:
                _, stderr = process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                self.fail("the program did not end")
            self.assertEqual(process.returncode, 0, stderr)
            self.assertNotIn("Port:", stderr, "the library wrote a trace unasked")
        self.assertEqual(termios.tcgetattr(self.master), self.original)


if __name__ == "__main__":
    unittest.main(verbosity=2)
