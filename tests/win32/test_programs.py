"""ostrel1.exe and ostrel2.exe under wine, in wine's virtual desktop on a
private Xvfb display, with the loopback Port.dll beside them recording every
call: what a user does reaches the port, closing makes one CLOSECOM, and a
missing library or entry point is shown once and ends the program with 1."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from xsession import XSession, wait_for  # noqa: E402

BIN = Path(os.environ["VORLAN_BIN"])
LOOPBACK = Path(os.environ["VORLAN_LOOPBACK"]) / "Port.dll"
WITHOUT_RI = Path(os.environ["VORLAN_LOOPBACK_WITHOUT_RI"]) / "Port.dll"
SERIAL = Path(os.environ["VORLAN_SERIAL"]) / "Port.dll"
WINE_RUN = os.environ["VORLAN_WINE_RUN"]
PREFIX = os.environ["VORLAN_WINEPREFIX"]
TXD_BOX = (40, 144)  # inside Check5, in client-area coordinates
WINDOW_GREY = (224, 224, 224)
INPUT_GREY = (192, 192, 192)
TICK = 1.0


def tick_blocks(calls):
    """The calls after load, seven to a tick."""
    after_load = calls[2:]
    return [after_load[i:i + 7] for i in range(0, len(after_load) - 6, 7)]


def end_wine_session():
    """Ends the prefix's wineserver and with it the desktop of an earlier display."""
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=PREFIX),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=PREFIX),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def openbox_without_key_bindings(folder):
    """A copy of openbox's configuration without its key bindings, which would
    take Alt+F4 for the desktop window instead of passing it to wine."""
    stock = Path("/etc/xdg/openbox/rc.xml").read_text()
    path = Path(folder) / "rc.xml"
    path.write_text(re.sub(r"<keyboard>.*</keyboard>", "<keyboard></keyboard>", stock, flags=re.S))
    return str(path)


class Program:
    """One run of a program under wine, its stderr collected as it comes."""

    def __init__(self, x, exe, log, cwd):
        self.process = x.popen([WINE_RUN, f"--prefix={PREFIX}", str(exe)], env={"PORT_LOG": str(log)},
                               cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.stderr = []
        self._reader = threading.Thread(target=lambda: self.stderr.extend(self.process.stderr), daemon=True)
        self._reader.start()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def finish(self, timeout=10):
        """The exit status and the non-empty stderr lines."""
        self.process.wait(timeout)
        self._reader.join(5)
        self.process.stderr.close()
        return self.process.returncode, [line.rstrip() for line in self.stderr if line.strip()]


class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.config = tempfile.TemporaryDirectory(prefix="vorlan-openbox-")
        end_wine_session()
        cls.x = XSession(size=(1024, 768), openbox_rc=openbox_without_key_bindings(cls.config.name)).__enter__()

    @classmethod
    def tearDownClass(cls):
        end_wine_session()
        cls.x.__exit__(None, None, None)
        cls.config.cleanup()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vorlan-wine-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.log = self.folder / "calls.log"

    def install(self, program, library, folder=None):
        """The program, and the library beside it unless None, in a folder of their own."""
        folder = folder or self.folder / "program"
        folder.mkdir(exist_ok=True)
        shutil.copy(BIN / f"{program}.exe", folder)
        if library is not None:
            shutil.copy(library, folder / "Port.dll")
        return folder / f"{program}.exe"

    def start(self, exe, cwd=None):
        program = Program(self.x, exe, self.log, cwd or exe.parent)
        self.addCleanup(program.stop)
        return program

    def calls(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def client_area(self):
        """The window's client area on the screen, (left, top, width, height),
        found as the extent of its grey, and a function giving the colour of
        a point of it."""
        shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.x.env, check=True,
                              capture_output=True).stdout
        magic, width, height, maxval, pixels = shot.split(maxsplit=4)
        self.assertEqual((magic, maxval), (b"P6", b"255"))
        width, height = int(width), int(height)

        def colour(x, y):
            at = (y * width + x) * 3
            return tuple(pixels[at:at + 3])

        def grey_in_row(y):
            """The first and last x of window grey in row y, or None."""
            row = pixels[y * width * 3:(y + 1) * width * 3]
            found = [x for x in range(width) if row[x * 3:x * 3 + 3] == bytes(WINDOW_GREY)] \
                if bytes(WINDOW_GREY) in row else []
            return (found[0], found[-1]) if found else None

        rows = {y: extent for y in range(height) if (extent := grey_in_row(y))}
        self.assertTrue(rows, "no window grey on the screen")
        left, right = min(x for x, _ in rows.values()), max(x for _, x in rows.values())
        top, bottom = min(rows), max(rows)
        return (left, top, right - left + 1, bottom - top + 1), lambda x, y: colour(left + x, top + y)

    def test_a_user_drives_the_port_and_alt_f4_closes_the_window(self):
        for program, port in (("ostrel1", "COM1"), ("ostrel2", "COM2")):
            with self.subTest(program):
                self.log.unlink(missing_ok=True)
                run = self.start(self.install(program, LOOPBACK, self.folder / program))
                try:
                    self.drive_and_close(run, program, port)
                finally:
                    run.stop()  # a failed case leaves no window for the next one

    def drive_and_close(self, run, program, port):
        self.x.wait_window("Vorlan")
        self.assertEqual(self.calls()[:2], [f"OPENCOM {port},1200,N,8,1 = 1", "DTR 1"])

        # The first tick sees DTR still on from load, then drives it from its box.
        wait_for(lambda: len(tick_blocks(self.calls())) >= 1, 3 * TICK, "the first tick")
        self.assertEqual(tick_blocks(self.calls())[0],
                         ["CTS = 0", "DSR = 1", "DCD = 1", "RI = 0", "TXD 0", "DTR 0", "RTS 0"])

        (left, top, width, height), colour = self.client_area()
        # 4710 x 3030 twips at 96 dpi; an input box's own grey inside Check4.
        self.assertEqual((width, height), (314, 202))
        self.assertEqual(colour(8 + 232 + 40, 8 + 32 + 3), INPUT_GREY)
        self.x.run(["xdotool", "mousemove", str(left + TXD_BOX[0]), str(top + TXD_BOX[1]), "click", "1"])
        ticks_before = len(tick_blocks(self.calls()))
        wait_for(lambda: len(tick_blocks(self.calls())) >= ticks_before + 2, 4 * TICK, "two ticks")
        blocks = tick_blocks(self.calls())[ticks_before:]
        self.assertEqual(blocks[0][4:], ["TXD 1", "DTR 0", "RTS 0"])
        self.assertEqual(blocks[1][3], "RI = 1")

        if program == "ostrel1" and os.environ.get("VORLAN_SCREENSHOT"):
            self.x.screenshot(os.environ["VORLAN_SCREENSHOT"])
        self.x.key("alt+F4")
        status, stderr = run.finish()
        self.assertEqual(status, 0, stderr)
        self.assertEqual(self.calls().count("CLOSECOM"), 1)
        self.assertEqual(self.calls()[-1], "CLOSECOM")

    def test_the_keyboard_moves_through_the_boxes_in_tab_order(self):
        run = self.start(self.install("ostrel1", LOOPBACK))
        self.x.wait_window("Vorlan")
        wait_for(lambda: len(tick_blocks(self.calls())) >= 1, 3 * TICK, "the first tick")
        # The focus starts on TXD; Tab goes on to DTR and RTS.
        self.x.key("space", "Tab", "space", "Tab", "space")
        self.assertEqual(self.next_tick()[4:], ["TXD 1", "DTR 1", "RTS 1"])
        # Four more stops, the inputs, and Tab is back on TXD.
        self.x.key("Tab", "Tab", "Tab", "Tab", "Tab", "space")
        self.assertEqual(self.next_tick()[4:], ["TXD 0", "DTR 1", "RTS 1"])
        self.x.key("alt+F4")
        self.assertEqual(run.finish()[0], 0)

    def next_tick(self):
        """The calls of the first tick that starts from now."""
        ticks_before = len(tick_blocks(self.calls()))
        wait_for(lambda: len(tick_blocks(self.calls())) >= ticks_before + 2, 4 * TICK, "two ticks")
        return tick_blocks(self.calls())[ticks_before + 1]

    def test_the_serial_library_holds_a_pty_at_1200_baud_while_the_window_is_open(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        attributes = termios.tcgetattr(slave)
        attributes[4] = attributes[5] = termios.B9600
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        # The test prefix's COM1 is the fixed path <prefix>/ports/com1.
        link = Path(PREFIX) / "ports" / "com1"
        link.unlink(missing_ok=True)
        link.symlink_to(os.ttyname(slave))
        self.addCleanup(link.unlink, missing_ok=True)
        speed = lambda: termios.tcgetattr(master)[4]  # noqa: E731

        run = self.start(self.install("ostrel1", SERIAL))
        self.x.wait_window("Vorlan")
        wait_for(lambda: speed() == termios.B1200, 3, "the port at 1200 baud")
        time.sleep(1.5 * TICK)  # a tick on a port without modem lines
        self.x.key("alt+F4")
        status, stderr = run.finish()
        self.assertEqual(status, 0, stderr)
        self.assertEqual(stderr, [])
        self.assertEqual(speed(), termios.B9600)

    def check_one_message(self, run, windows, expected_text):
        """The message box is up: answer it and check that it was the only message."""
        self.x.wait_window("Vorlan", count=windows)
        time.sleep(0.3)  # until the box has the keyboard focus
        self.x.key("Return")
        status, stderr = run.finish()
        self.assertEqual(status, 1, stderr)
        self.assertEqual(len(stderr), 1, stderr)
        self.assertIn(expected_text, stderr[0])
        self.assertFalse([line for line in stderr if "Unhandled" in line])

    def test_a_library_lacking_an_entry_point_ends_the_program_with_one_message(self):
        run = self.start(self.install("ostrel1", WITHOUT_RI))
        # The window, then at the first tick the message box over it.
        self.check_one_message(run, 2, "The entry point RI is missing from the Port library (Port.dll)")
        self.assertNotIn("CLOSECOM", self.calls())
        self.assertEqual(self.calls()[-1], "DCD = 1")

    def test_a_library_only_in_the_current_folder_is_not_loaded(self):
        current = self.folder / "current"
        current.mkdir()
        shutil.copy(LOOPBACK, current / "Port.dll")
        run = self.start(self.install("ostrel1", None), cwd=current)
        self.check_one_message(run, 1, "Cannot load the Port library (Port.dll): ")
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
