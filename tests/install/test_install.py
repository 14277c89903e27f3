"""What `cmake --install` lays out, and how the installed programs find their
Port library: in their own library folder, which a folder on LD_LIBRARY_PATH
overrides."""

import os
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

BUILD = Path(os.environ["VORLAN_BUILD"])
LOOPBACK = BUILD / "port" / "loopback"


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vorlan-install-")
        cls.prefix = Path(cls.folder.name) / "prefix"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)], check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_programs_libraries_and_desktop_files_are_installed(self):
        for path in ("bin/ostrel1", "bin/ostrel2", "lib/vorlan/libPort.so", "lib/vorlan/loopback/libPort.so",
                     "share/applications/vorlan.desktop", "share/icons/hicolor/scalable/apps/vorlan.svg",
                     "share/metainfo/org.vorlan.Vorlan.metainfo.xml", "share/man/man1/ostrel1.1.gz",
                     "bin/vorlan-check-port", "share/man/man1/vorlan-check-port.1.gz"):
            self.assertTrue((self.prefix / path).is_file(), path)
        entry = (self.prefix / "share/applications/vorlan.desktop").read_text()
        self.assertIn("\nName=Vorlan\n", entry)

    def test_a_library_on_ld_library_path_wins(self):
        log = Path(self.folder.name) / "calls.log"
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LD_LIBRARY_PATH=str(LOOPBACK), PORT_LOG=str(log),
                   PORT_COM1="/dev/null", XDG_RUNTIME_DIR=self.folder.name)
        program = subprocess.Popen([str(self.prefix / "bin" / "ostrel1")], env=env, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not (log.exists() and "DTR 1" in log.read_text()) and time.monotonic() < deadline:
            time.sleep(0.05)
        program.send_signal(signal.SIGTERM)
        program.wait(10)
        self.assertEqual(log.read_text().splitlines()[:2], ["OPENCOM COM1,1200,N,8,1 = 1", "DTR 1"])

    def test_the_installed_library_is_the_serial_one(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        path = os.ttyname(slave)
        os.close(slave)
        self.assertTrue(path.startswith("/dev/pts/"), path)
        before = termios.tcgetattr(master)[4]
        # Found beside the program, by no setting at all.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", PORT_COM1=path, XDG_RUNTIME_DIR=self.folder.name)
        env.pop("LD_LIBRARY_PATH", None)
        program = subprocess.Popen([str(self.prefix / "bin" / "ostrel1")], env=env, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while termios.tcgetattr(master)[4] != termios.B1200 and time.monotonic() < deadline:
            time.sleep(0.05)
        opened = termios.tcgetattr(master)[4]
        program.send_signal(signal.SIGTERM)
        program.wait(10)
        self.assertEqual(opened, termios.B1200, "the installed library did not open the pty")
        self.assertEqual(termios.tcgetattr(master)[4], before, "the signal did not give the port back")


if __name__ == "__main__":
    unittest.main(verbosity=2)
