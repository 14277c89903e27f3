"""The serial Port.dll under wine against pseudo-terminals: the test prefix's
COM1 is a link to a pty, and what the library does is read from the pty's far
side. A pty has no modem lines, so every input reads 2."""

import ctypes
import os
import re
import shutil
import subprocess
import tempfile
import termios
import time
import unittest
from pathlib import Path

from harness.preload import preloading
from harness.ptys import wine_com_on_a_pty
from harness.record import read_back

PROBE = os.environ["VORLAN_PROBE"]
WINE_RUN = os.environ["VORLAN_WINE_RUN"]
PREFIX = os.environ["VORLAN_WINEPREFIX"]
CFLAG, LFLAG, ISPEED, OSPEED = 2, 3, 4, 5
UNKNOWN = ["inputs", "2", "2", "2", "2"]


def probe(settings, env=None, **kwargs):
    """The probe program, which opens the port through the Port.dll beside it."""
    return subprocess.Popen([WINE_RUN, f"--prefix={PREFIX}", PROBE, settings], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=dict(os.environ, PORT_TRACE="1", **(env or {})),
                            **kwargs)


def speed(fd):
    attributes = termios.tcgetattr(fd)
    return attributes[ISPEED], attributes[OSPEED]


class SerialOnPtyTest(unittest.TestCase):
    def setUp(self):
        # The prefix's COM1 is the fixed path <prefix>/ports/com1.
        self.link = Path(PREFIX) / "ports" / "com1"
        self.link.parent.mkdir(parents=True, exist_ok=True)
        self.addCleanup(self.link.unlink, missing_ok=True)
        self.open_fds = set()
        self.addCleanup(lambda: [os.close(fd) for fd in self.open_fds])
        self.master, self.slave = self.plug_in()

    def plug_in(self):
        """A new pty as COM1, at settings unlike those asked for: 9600 baud,
        two stop bits, cooked. Gives its master and slave."""
        master, slave = os.openpty()
        self.open_fds |= {master, slave}
        attributes = termios.tcgetattr(slave)
        attributes[ISPEED] = attributes[OSPEED] = termios.B9600
        attributes[CFLAG] |= termios.CSTOPB
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.link.unlink(missing_ok=True)
        self.link.symlink_to(os.ttyname(slave))
        return master, slave

    def unplug(self, master, slave):
        for fd in (master, slave):
            os.close(fd)
            self.open_fds.discard(fd)

    def start_holder(self):
        holder = probe("COM1,1200,N,8,1", stdin=subprocess.PIPE)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "1"])
        self.assertEqual(holder.stdout.readline().split(), UNKNOWN)
        return holder

    def poll(self, holder):
        holder.stdin.write("\n")
        holder.stdin.flush()
        return holder.stdout.readline().split()

    def status(self, holder):
        holder.stdin.write("status\n")
        holder.stdin.flush()
        return holder.stdout.readline().rstrip("\n")

    def test_status_says_the_port_and_its_settings_then_that_it_has_no_modem_lines(self):
        holder = probe("COM1,1200,N,8,1", env={"SERIAL_PROBE_STATUS": "1"}, stdin=subprocess.PIPE)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "1"])
        self.assertEqual(holder.stdout.readline().rstrip("\n"), "status COM1 is open, 1200 baud, 8N1")
        # The probe reads the inputs: a pty has no modem lines.
        self.assertEqual(holder.stdout.readline().split(), UNKNOWN)
        self.assertEqual(self.status(holder),
                         "status COM1 is open, 1200 baud, 8N1, but it has no modem-control lines")
        out, err = holder.communicate("", timeout=20)
        self.assertEqual(holder.returncode, 0, err)

    def test_opencom_applies_1200_8n1_raw_and_closecom_restores(self):
        holder = self.start_holder()
        seen = termios.tcgetattr(self.master)
        self.assertEqual(speed(self.master), (termios.B1200, termios.B1200))
        self.assertEqual(seen[CFLAG] & termios.CSIZE, termios.CS8)
        self.assertFalse(seen[CFLAG] & (termios.PARENB | termios.CSTOPB))
        self.assertFalse(seen[LFLAG] & (termios.ICANON | termios.ECHO | termios.ISIG))
        # Windows refuses a second open of a port that is held; wine does not
        # (its serial devices ignore the share mode), so that is not tested here.

        out, err = holder.communicate("", timeout=20)
        self.assertEqual(holder.returncode, 0, err)
        self.assertEqual(out.split(), ["closed"])
        self.assertEqual(speed(self.master), (termios.B9600, termios.B9600))
        self.assertTrue(termios.tcgetattr(self.master)[CFLAG] & termios.CSTOPB)

    def test_a_program_that_ends_without_closecom_gets_the_settings_restored(self):
        holder = self.start_holder()
        self.assertEqual(speed(self.master), (termios.B1200, termios.B1200))
        out, err = holder.communicate("exit\n", timeout=20)
        self.assertEqual(holder.returncode, 0, err)
        self.assertEqual(out.split(), [])
        self.assertNotIn("Unhandled", err)
        self.assertEqual(speed(self.master), (termios.B9600, termios.B9600))
        self.assertTrue(termios.tcgetattr(self.master)[CFLAG] & termios.CSTOPB)

    def test_an_unplugged_port_reads_unknown_and_is_opened_again_when_back(self):
        holder = self.start_holder()
        self.unplug(self.master, self.slave)
        self.assertEqual(self.poll(holder), UNKNOWN)
        self.assertEqual(self.poll(holder), UNKNOWN)

        master, _ = self.plug_in()
        started = time.monotonic()
        while speed(master) != (termios.B1200, termios.B1200):
            self.assertLess(time.monotonic() - started, 3, "the port was not opened again")
            self.assertEqual(self.poll(holder), UNKNOWN)
            time.sleep(0.1)
        out, err = holder.communicate("", timeout=20)
        self.assertEqual(holder.returncode, 0, err)
        self.assertNotIn("Unhandled", err)
        self.assertIn("Port: \\\\.\\COM1: CTS (GetCommModemStatus): ", err)

    def test_status_of_a_port_with_no_device(self):
        # A device name that nothing has: under wine a COM number of the
        # prefix without its device opens, and then fails as no serial port.
        holder = probe("COM2,1200,N,8,1", env={"PORT_COM2": "\\\\.\\VorlanNoSuchPort"}, stdin=subprocess.PIPE)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "0"])
        self.assertEqual(holder.stdout.readline().split(), UNKNOWN)
        self.assertEqual(self.status(holder), "status COM2 (VorlanNoSuchPort): no such device. It is taken when it "
                                              "appears; PORT_COM2 may name another")
        out, err = holder.communicate("", timeout=20)
        self.assertEqual(holder.returncode, 0, err)

    def test_what_cannot_be_opened_gives_0_and_unknown_inputs(self):
        # COM2 is a path of the prefix where no device is.
        for settings in ("COM2,1200,N,8,1", "COM1,1201,N,8,1", "COM1,1200,N,8", "COM1,1200,X,8,1", ""):
            with self.subTest(settings):
                out, err = probe(settings, stdin=subprocess.DEVNULL).communicate(timeout=20)
                self.assertEqual(out.split(), ["OPENCOM", "0"] + UNKNOWN + ["closed"], err)
                self.assertIn("Port: ", err)
                self.assertNotIn("Unhandled", err)
        self.assertEqual(speed(self.master), (termios.B9600, termios.B9600))


# Built only where the build machine has the 32-bit C++ libraries.
FAKE_MODEM = os.environ.get("VORLAN_FAKE_MODEM", "")
FAKE_MODEM = FAKE_MODEM if os.path.exists(FAKE_MODEM) else ""
AT = r" since the last refresh, last at \d\d:\d\d:\d\d\.\d\d\d$"
# The TIOCM_* bits of the inputs, as the fake modem reads them.
CTS, DCD, RI, DSR = 0x020, 0x040, 0x080, 0x100


@unittest.skipUnless(FAKE_MODEM, "no fake modem for 32-bit wine: the build machine lacks the 32-bit C++ libraries "
                                 "(scripts/install-deps test --win32 installs them)")
class FakeModemCase(unittest.TestCase):
    """The fake modem preloaded into wine gives COM1's pty modem lines, which
    wine watches for WaitCommEvent. The probe starts with DCD on."""

    def setUp(self):
        self.master, slave = wine_com_on_a_pty(self, PREFIX)
        self.speed_found = speed(self.master)
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.inputs = self.folder / "inputs"
        self.set_inputs(DCD)
        self.holder = probe("COM1,1200,N,8,1", stdin=subprocess.PIPE,
                            env={**preloading(FAKE_MODEM), "FAKE_MODEM_DEVICE": os.ttyname(slave),
                                 "FAKE_MODEM_INPUTS": str(self.inputs), **self.environment()})
        self.addCleanup(lambda: self.holder.poll() is None and self.holder.kill())
        self.assertEqual(self.holder.stdout.readline().split(), ["OPENCOM", "1"])
        self.assertEqual(self.holder.stdout.readline().split(), ["inputs", "0", "0", "1", "0"])

    def environment(self):
        """What else the probe is started with."""
        return {}

    def set_inputs(self, bits):
        new = self.inputs.with_suffix(".new")
        new.write_text(f"{bits}\n")
        new.replace(self.inputs)

    def command(self, line):
        self.holder.stdin.write(line + "\n")
        self.holder.stdin.flush()
        return self.holder.stdout.readline().rstrip("\n")


class LineEventsTest(FakeModemCase):
    """A change and its reverse between two reads shows in STATUS."""

    def test_a_change_and_its_reverse_between_two_reads_are_told_until_the_next(self):
        opened = "status COM1 is open, 1200 baud, 8N1"
        current = "0 0 1 0"
        # Wine looks at the lines every millisecond or so while a wait is on.
        for why, pulses, inputs, told in (
                ("DCD dropped for a moment", [0, DCD], "0 0 1 0", "; DCD dropped and came back once"),
                ("an RI pulse", [DCD | RI, DCD], "0 0 1 0", "; RI rose and fell once"),
                ("DSR and CTS pulsed together", [DCD | DSR | CTS, DCD], "0 0 1 0",
                 "; CTS rose and fell once" + AT[:-1] + "; DSR rose and fell once"),
                ("DCD dropped: seen at the read", [0], "0 0 0 0", None),
                ("DCD back: seen at the read", [DCD], "0 0 1 0", None)):
            with self.subTest(why):
                self.assertEqual(self.command(""), "inputs " + current)
                self.assertEqual(self.command("status"), opened)
                for bits in pulses:
                    self.set_inputs(bits)
                    time.sleep(0.15)
                self.assertEqual(self.command(""), "inputs " + inputs)
                status = self.command("status")
                if told is None:
                    self.assertEqual(status, opened)
                else:
                    self.assertRegex(status, "^" + re.escape(opened) + told + AT)
                current = inputs
        out, err = self.holder.communicate("", timeout=20)
        self.assertEqual(out.split(), ["closed"])
        self.assertEqual([line for line in err.splitlines() if line.startswith("Port: ")], [])


def changes_in(record):
    """{line: [(microseconds since the record's start, level)]} of the
    record as sigrok-cli reads it, after the start, whose unknown it reads
    as 0."""
    names, changes = read_back(record)
    lines = {name: [] for name in names}
    for at, name, level in changes:
        lines[name].append((round(at * 1e6), str(level)))
    return lines


class RecordTest(FakeModemCase):
    """While a record is made, the Port.dll times the lines' events of
    WaitCommEvent as they come: a change between two refreshes is in the
    record at its own time, not at the refresh that found it. Each refresh
    drives DTR the other way, so that DTR's changes in the record are the
    refreshes' times."""

    def environment(self):
        # Not COM1.vcd: Windows takes COMn with any extension for the port.
        self.record = self.folder / "lines.vcd"
        return {"PORT_COM1_RECORD": "Z:" + str(self.record).replace("/", "\\")}

    def refreshes(self, between):
        """The times of two refreshes with `between` done between them, and
        every line's changes in the record; the probe is closed."""
        # Apart from the first refresh, which drove DTR on.
        time.sleep(0.1)
        self.assertEqual(self.command("0 1 0"), "inputs 0 0 1 0")
        between()
        self.assertEqual(self.command("1 1 0"), "inputs 0 0 1 0")
        self.status = self.command("status")
        out, err = self.holder.communicate("", timeout=20)
        self.assertEqual(out.split(), ["closed"])
        self.assertNotIn("Unhandled", err)
        changes = changes_in(self.record)
        # After the first refresh's DTR on, which may be at the start.
        (before, dtr_off), (after, dtr_on) = changes["DTR"][-2:]
        self.assertEqual((dtr_off, dtr_on), ("0", "1"), changes)
        return before, after, changes

    def test_a_pulse_of_cts_between_two_refreshes_is_recorded_at_its_times(self):
        def pulse():
            for bits in (DCD | CTS, DCD):
                time.sleep(0.3)
                self.set_inputs(bits)
            time.sleep(0.3)
        before, after, changes = self.refreshes(pulse)
        (rose, on), (fell, off) = changes["CTS"]
        self.assertEqual((on, off), ("1", "0"), changes)
        # 0.3 s apart each: a change stamped when it is taken, rather than
        # when it came, would be at the refresh's time.
        for earlier, later in ((before, rose), (rose, fell), (fell, after)):
            self.assertGreater(later - earlier, 150_000, changes)
        # The thread that times the events counts them for STATUS too.
        self.assertRegex(self.status, "; CTS rose and fell once" + AT[:-1] + r"\. Recording the lines to ")

    def test_a_chattering_line_keeps_the_first_64_changes_timed_and_says_that_more_came(self):
        def chatter():
            # Wine looks at the lines every millisecond or so: each change
            # its own event.
            for toggle in range(100):
                self.set_inputs(DCD | (CTS if toggle % 2 == 0 else 0))
                time.sleep(0.01)
        before, after, changes = self.refreshes(chatter)
        chattered = [at for at, _ in changes["CTS"] if before < at < after]
        self.assertGreater(len(chattered), 0, changes["CTS"])
        self.assertLessEqual(len(chattered), 64, changes["CTS"])
        self.assertIn("_more_changes_of_the_inputs_came_before_this_than_are_timed", self.record.read_text())

    def test_a_program_that_ends_without_closecom_while_timing_gets_the_settings_restored(self):
        # The thread that times the events has started at the first read, and
        # its wait is pending: the program's end stops wine's own thread that
        # serves the wait before the DLL lets the device go.
        self.assertEqual(self.command(""), "inputs 0 0 1 0")
        self.assertEqual(speed(self.master), (termios.B1200, termios.B1200))
        out, err = self.holder.communicate("exit\n", timeout=20)
        self.assertEqual(self.holder.returncode, 0, err)
        self.assertNotIn("Unhandled", err)
        self.assertEqual(speed(self.master), self.speed_found)


class RecordAtADeviceNameTest(unittest.TestCase):
    """A record named as a device (COM3, or COM3 with an extension, which
    Windows takes for the port in any folder) is refused before anything is
    opened: COM3, on a pty of the test's own, keeps its settings."""

    def opened(self, path):
        """A function that says whether `path` was opened since (inotify)."""
        libc = ctypes.CDLL(None, use_errno=True)
        watch = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        self.assertGreaterEqual(watch, 0, os.strerror(ctypes.get_errno()))
        self.addCleanup(os.close, watch)
        self.assertGreaterEqual(libc.inotify_add_watch(watch, os.fsencode(path), 0x20), 0)  # IN_OPEN

        def since():
            try:
                return len(os.read(watch, 4096)) > 0
            except BlockingIOError:
                return False
        return since

    def test_a_device_name_is_refused_and_the_device_left_alone(self):
        wine_com_on_a_pty(self, PREFIX, 1)
        other, other_slave = wine_com_on_a_pty(self, PREFIX, 3)
        found = speed(other)
        opened = self.opened(os.ttyname(other_slave))
        folder = "Z:" + tempfile.gettempdir().replace("/", "\\")
        for name in ("COM3", "com3.vcd", folder + "\\COM3.vcd", folder + "\\Com3 .txt", "\\\\.\\COM3"):
            for variable in ("PORT_COM1_RECORD", "PORT_COM1_RECORD_REPLACE"):
                with self.subTest(name, variable=variable):
                    holder = probe("COM1,1200,N,8,1", env={variable: name}, stdin=subprocess.PIPE)
                    self.addCleanup(lambda: holder.poll() is None and holder.kill())
                    self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "1"])
                    holder.stdin.write("status\n")
                    holder.stdin.flush()
                    holder.stdout.readline()  # the first refresh's inputs
                    said = holder.stdout.readline()
                    out, err = holder.communicate("", timeout=20)
                    self.assertEqual(holder.returncode, 0, err)
                    self.assertFalse(opened(), "the device was opened")
                    self.assertEqual(speed(other), found)
                    self.assertTrue(said.endswith(
                        f"No record of the lines is made: {name}: a name that Windows keeps for a device\n"), said)


class OtherComNumberTest(unittest.TestCase):
    """An adapter that Windows numbered COM3 is COM1's port through PORT_COM1,
    by its COM name or by its device name."""

    def test_port_com1_names_another_com_port(self):
        master, slave = wine_com_on_a_pty(self, PREFIX, 3)
        for name in ("COM3", "com3", "\\\\.\\COM3"):
            with self.subTest(name):
                holder = probe("COM1,1200,N,8,1", env={"PORT_COM1": name}, stdin=subprocess.PIPE)
                self.addCleanup(lambda: holder.poll() is None and holder.kill())
                self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "1"])
                self.assertEqual(speed(master), (termios.B1200, termios.B1200))
                out, err = holder.communicate("", timeout=20)
                self.assertEqual(holder.returncode, 0, err)
                self.assertNotEqual(speed(master), (termios.B1200, termios.B1200))


if __name__ == "__main__":
    unittest.main(verbosity=2)
