"""The serial Port.dll under wine against a pseudo-terminal: the test prefix's
COM1 is pointed at the pty, and what OPENCOM does is read from the pty's far
side. A pty has no modem lines, so every input reads 2."""

import os
import subprocess
import termios
import unittest
from pathlib import Path

PROBE = os.environ["VORLAN_PROBE"]
WINE_RUN = os.environ["VORLAN_WINE_RUN"]
PREFIX = os.environ["VORLAN_WINEPREFIX"]
LFLAG, ISPEED, OSPEED = 3, 4, 5
IFLAG, OFLAG, CFLAG = 0, 1, 2


def probe(settings, **kwargs):
    return subprocess.Popen([WINE_RUN, f"--prefix={PREFIX}", PROBE, settings], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=dict(os.environ, PORT_TRACE="1"), **kwargs)


class SerialOnPtyTest(unittest.TestCase):
    def setUp(self):
        self.master, self.slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        # Settings unlike those asked for: 9600 baud, two stop bits, cooked.
        attributes = termios.tcgetattr(self.slave)
        attributes[ISPEED] = attributes[OSPEED] = termios.B9600
        attributes[CFLAG] |= termios.CSTOPB
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.original = termios.tcgetattr(self.master)

        # The prefix's COM1 is the fixed path <prefix>/ports/com1: a link to this pty.
        self.link = Path(PREFIX) / "ports" / "com1"
        self.link.parent.mkdir(parents=True, exist_ok=True)
        self.link.unlink(missing_ok=True)
        self.link.symlink_to(os.ttyname(self.slave))
        self.addCleanup(self.link.unlink, missing_ok=True)

    def test_opencom_applies_1200_8n1_raw_and_closecom_restores(self):
        holder = probe("COM1,1200,N,8,1", stdin=subprocess.PIPE)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "1"])
        self.assertEqual(holder.stdout.readline().split(), ["inputs", "2", "2", "2", "2"])

        seen = termios.tcgetattr(self.master)
        self.assertEqual((seen[ISPEED], seen[OSPEED]), (termios.B1200, termios.B1200))
        self.assertEqual(seen[CFLAG] & termios.CSIZE, termios.CS8)
        self.assertFalse(seen[CFLAG] & (termios.PARENB | termios.CSTOPB))
        self.assertFalse(seen[LFLAG] & (termios.ICANON | termios.ECHO | termios.ISIG))

        # Windows refuses a second open of a port that is held; wine does not
        # (its serial devices ignore the share mode), so that is not seen here.

        out, err = holder.communicate("", timeout=20)
        self.assertEqual(holder.returncode, 0, err)
        self.assertEqual(out.split(), ["closed"])
        restored = termios.tcgetattr(self.master)
        self.assertEqual((restored[ISPEED], restored[OSPEED]), (termios.B9600, termios.B9600))
        self.assertTrue(restored[CFLAG] & termios.CSTOPB)

    def test_what_cannot_be_opened_gives_0_and_unknown_inputs(self):
        # COM2 is a path of the prefix where no device is.
        for settings in ("COM2,1200,N,8,1", "COM1,1201,N,8,1", "COM1,1200,N,8", "COM1,1200,X,8,1", ""):
            with self.subTest(settings):
                out, err = probe(settings, stdin=subprocess.DEVNULL).communicate(timeout=20)
                self.assertEqual(out.split(), ["OPENCOM", "0", "inputs", "2", "2", "2", "2", "closed"], err)
                self.assertIn("Port: ", err)
                self.assertNotIn("Unhandled", err)
        unchanged = termios.tcgetattr(self.master)
        self.assertEqual(unchanged[ISPEED], termios.B9600)


if __name__ == "__main__":
    unittest.main(verbosity=2)
