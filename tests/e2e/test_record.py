"""The record of the lines (--record, --record-replace) made by the real
ostrel1 under Xvfb and openbox with the serial Port library on a pty into
which the fake modem is preloaded, and read back by sigrok-cli, a client
that others wrote: each change driven (an input through the fake modem, an
output by a click on its box) is in it, in order, at the refresh that saw
it, or, where the fake modem times changes as a UART's driver does, at its
own time; a file that exists is kept; a folder gets a new file; a full disk
and a removed folder end the record, said once, and the program runs on.

The refreshes are seen as they happen: at each one the program drives the
outputs, and the fake modem then rewrites its outputs file."""

import ctypes
import datetime
import errno
import os
import re
import shutil
import tempfile
import threading
import time
import unittest
from contextlib import contextmanager
from pathlib import Path

from harness.case import SessionTestCase
from harness.design import Design
from harness.preload import preloading
from harness.record import read_back
from harness.waiting import wait_for

BIN = Path(os.environ["VORLAN_BIN"])
SERIAL = os.environ["VORLAN_SERIAL"]
FAKE_MODEM = os.environ["VORLAN_FAKE_MODEM"]
DESIGN = Design()
TITLE = DESIGN.title
TICK = DESIGN.tick
# The TIOCM_* bits of the inputs, as the fake modem reads them.
INPUT_BITS = {"CTS": 0x020, "DCD": 0x040, "RI": 0x080, "DSR": 0x100}
# The record's signals, in its order.
SIGNALS = ["DCD", "DSR", "CTS", "RI", "TXD", "DTR", "RTS"]
# How far apart two clocks' readings of one moment may be: the record's
# start is given to the millisecond, a file's time to the kernel's tick.
CLOCKS = 0.03
# At load the program sets DTR; its first refresh drives it from its box,
# which starts unchecked.
AT_THE_START = [("DTR", 1), ("DTR", 0)]
RECORDING = re.compile(r"ostrel1: COM1 is \S+, 1200 baud, 8N1(?:; .*)?\. Recording the lines to (.+)")
STOPPED = "The record of the lines stopped at"
CLONE_NEWNS, MS_REC, MS_PRIVATE, MNT_DETACH = 0x20000, 0x4000, 0x40000, 2


def started(record):
    """When the record started, on this machine's clock: its $date."""
    date = re.search(r"\$date (\S+ \S+) \$end", Path(record).read_text(errors="replace")).group(1)
    return datetime.datetime.strptime(date, "%Y-%m-%d %H:%M:%S.%f").timestamp()


def levels(changes, channel=None):
    return [(name, level) for _, name, level in changes if channel in (None, name)]


def fill(disk):
    """Writes a file on `disk` until no room is left."""
    filler = os.open(disk / "filler", os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while True:
            os.write(filler, bytes(65536))
    except OSError as error:
        if error.errno != errno.ENOSPC:
            raise
    finally:
        os.close(filler)


class FarSide:
    """The fake modem's side of the pty: the inputs it answers, from a file
    it reads at each request, and the time of the program's last refresh,
    from the file it writes the outputs to."""

    def __init__(self, folder):
        self.inputs_file = folder / "inputs"
        self.outputs_file = folder / "outputs"
        self.bits = 0
        self.set_inputs(0)

    def set_inputs(self, bits):
        new = self.inputs_file.with_suffix(".new")
        new.write_text(f"{bits}\n")
        new.replace(self.inputs_file)
        self.bits = bits

    def set(self, line, on):
        self.set_inputs(self.bits | INPUT_BITS[line] if on else self.bits & ~INPUT_BITS[line])

    def last_refresh(self):
        try:
            return self.outputs_file.stat().st_mtime_ns / 1e9
        except FileNotFoundError:
            return None

    def next_refresh(self):
        """Waits for the program's next refresh; gives its time."""
        # A refresh drives three outputs, each rewriting the file: the
        # next refresh is the first write well after the last one, and its
        # time that of the last of its three.
        before = self.last_refresh() or 0
        wait_for(lambda: (self.last_refresh() or 0) > before + TICK / 2, 3 * TICK, "a refresh", interval=0.01)
        time.sleep(0.01)
        return self.last_refresh()


class RecordTest(SessionTestCase):
    session_options = {"size": (1024, 768)}

    @classmethod
    def setUpClass(cls):
        # A mount namespace of the test's own, for a small disk; made before
        # the session starts any thread.
        libc = ctypes.CDLL(None, use_errno=True)
        cls.no_namespace = None
        if libc.unshare(CLONE_NEWNS) != 0 or libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
            cls.no_namespace = f"no mount namespace of the test's own (needs root): {os.strerror(ctypes.get_errno())}"
        super().setUpClass()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vorlan-record-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.master, slave = os.openpty()
        self.pty = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, self.master)
        self.far = FarSide(self.folder)

    def start_program(self, *arguments, timed=False):
        """ostrel1 on the pty with `arguments`, its window up; with `timed`
        the fake modem times each change of the inputs as it comes."""
        env = dict(preloading(FAKE_MODEM, {"LD_LIBRARY_PATH": SERIAL}), PORT_COM1=self.pty, PORT_COM2="/dev/null",
                   FAKE_MODEM_DEVICE=self.pty, FAKE_MODEM_INPUTS=str(self.far.inputs_file),
                   FAKE_MODEM_OUTPUTS=str(self.far.outputs_file), FAKE_MODEM_TIMED="1" if timed else "0",
                   # Under AddressSanitizer the fake comes before its runtime.
                   ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                       "verify_asan_link_order=0"])))
        run = self.start([str(BIN / "ostrel1"), *[str(argument) for argument in arguments]], env=env)
        window = self.x.wait_window(TITLE, pid=run.pid, process=run.process)[0]
        return run, window

    def click(self, window, caption):
        left, top, _, _ = self.x.geometry(window)
        x, y = DESIGN.mark(caption)
        self.x.click(None, left + x, top + y)

    def close(self, run):
        """Closes the program, which must still run; gives its stderr lines."""
        self.assertIsNone(run.process.poll(), "the program ended by itself")
        self.x.close(TITLE)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        return stderr

    def run_briefly(self, *arguments):
        """ostrel1 with `arguments` for two refreshes; gives its stderr lines."""
        run, _ = self.start_program(*arguments)
        self.far.next_refresh()
        self.far.next_refresh()
        return self.close(run)

    def test_each_change_is_recorded_in_order_at_the_refresh_that_saw_it(self):
        record = self.folder / "lines.vcd"
        run, window = self.start_program("--record", record)
        steps = [("DCD", 1), ("DTR", 1), ("CTS", 1), ("RTS", 1), ("DSR", 1), ("TXD", 1), ("RI", 1), ("DCD", 0),
                 ("DTR", 0)]
        driven = []  # (when, the refresh after it)
        refresh = self.far.next_refresh()
        for line, on in steps:
            # Well between two refreshes.
            time.sleep(max(0.0, refresh + 0.3 * TICK - time.time()))
            when = time.time()
            if line in INPUT_BITS:
                self.far.set(line, on)
            else:
                self.click(window, line)
            refresh = self.far.next_refresh()
            driven.append((when, refresh))
        stderr = self.close(run)
        self.assertEqual(stderr, [f"ostrel1: COM1 is {self.pty}, 1200 baud, 8N1. Recording the lines to {record}"])

        names, changes = read_back(record)
        self.assertEqual(names, SIGNALS)
        self.assertEqual(levels(changes), AT_THE_START + steps)
        start = started(record)
        for (at, line, on), (when, refresh) in zip(changes[len(AT_THE_START):], driven):
            with self.subTest(line=line, on=on):
                self.assertGreater(start + at, when - CLOCKS, "recorded before it was driven")
                self.assertAlmostEqual(start + at, refresh, delta=CLOCKS, msg="not at the refresh after it")

    def test_a_pulse_between_two_refreshes_is_recorded_at_its_own_times(self):
        record = self.folder / "lines.vcd"
        run, _ = self.start_program("--record", record, timed=True)
        self.far.next_refresh()
        before = self.far.next_refresh()
        time.sleep(0.2 * TICK)
        on = time.time()
        self.far.set("DCD", True)
        time.sleep(0.3 * TICK)
        off = time.time()
        self.far.set("DCD", False)
        after = self.far.next_refresh()
        self.far.next_refresh()
        self.close(run)

        _, changes = read_back(record)
        start = started(record)
        pulse = [(start + at, level) for at, name, level in changes if name == "DCD"]
        self.assertEqual([level for _, level in pulse], [1, 0])
        (rise, _), (fall, _) = pulse
        self.assertLess(before, rise)
        self.assertLess(fall, after)
        self.assertAlmostEqual(rise, on, delta=CLOCKS)
        self.assertAlmostEqual(fall, off, delta=CLOCKS)

    def test_where_the_record_goes(self):
        kept = b"a record of last night\n"
        file = self.folder / "night.vcd"
        folder = self.folder / "records"
        with self.subTest("an existing file is kept, and no record is made"):
            file.write_bytes(kept)
            stderr = self.run_briefly("--record", file)
            self.assertEqual(len(stderr), 1, stderr)
            self.assertRegex(stderr[0], rf"^ostrel1: COM1 is {re.escape(self.pty)}, 1200 baud, 8N1\. "
                                        rf"No record of the lines is made: {re.escape(str(file))}: \S.*$")
            self.assertEqual(file.read_bytes(), kept)
        with self.subTest("--record-replace replaces a file"):
            file.write_bytes(kept * 1000)
            stderr = self.run_briefly("--record-replace", file)
            self.assertEqual(stderr, [f"ostrel1: COM1 is {self.pty}, 1200 baud, 8N1. Recording the lines to {file}"])
            self.assertNotIn(kept, file.read_bytes())
            names, changes = read_back(file)
            self.assertEqual(names, SIGNALS)
            self.assertEqual(levels(changes), AT_THE_START)
        with self.subTest("a folder gets a new file named after the port and the time"):
            folder.mkdir()
            (folder / "COM1-19990101-000000.vcd").write_bytes(kept)
            began = datetime.datetime.now().replace(microsecond=0)
            stderr = self.run_briefly("--record", folder)
            made = sorted(set(os.listdir(folder)) - {"COM1-19990101-000000.vcd"})
            self.assertEqual(len(made), 1, made)
            self.assertRegex(made[0], r"^COM1-\d{8}-\d{6}\.vcd$")
            self.assertLessEqual(began, datetime.datetime.strptime(made[0], "COM1-%Y%m%d-%H%M%S.vcd"))
            self.assertLessEqual(datetime.datetime.strptime(made[0], "COM1-%Y%m%d-%H%M%S.vcd"),
                                 datetime.datetime.now())
            self.assertEqual((folder / "COM1-19990101-000000.vcd").read_bytes(), kept)
            self.assertEqual(stderr, [f"ostrel1: COM1 is {self.pty}, 1200 baud, 8N1. "
                                      f"Recording the lines to {folder}/{made[0]}"])
            self.assertEqual(levels(read_back(folder / made[0])[1]), AT_THE_START)

    def assert_stopped_once(self, stderr, record, why):
        """The conditions that the program told say that it records to
        `record`, then that the record stopped, once: each condition after
        carries that same end."""
        stopped = next((index for index, line in enumerate(stderr) if STOPPED in line), None)
        self.assertIsNotNone(stopped, stderr)
        for line in stderr[:stopped]:
            self.assertEqual(RECORDING.fullmatch(line).group(1), str(record), stderr)
        ends = {line[line.find(STOPPED):] for line in stderr[stopped:]}
        self.assertEqual(len(ends), 1, stderr)
        self.assertRegex(ends.pop(), rf"^{STOPPED} \d\d:\d\d:\d\d\.\d\d\d: {re.escape(str(record))}: {why}$")

    def test_a_full_disk_ends_the_record_and_the_program_runs_on(self):
        if self.no_namespace:
            self.skipTest(self.no_namespace)
        disk = self.folder / "disk"
        disk.mkdir()
        if ctypes.CDLL(None, use_errno=True).mount(b"tmpfs", os.fsencode(disk), b"tmpfs", 0, b"size=256k") != 0:
            self.skipTest(f"no small tmpfs: {os.strerror(ctypes.get_errno())}")
        self.addCleanup(ctypes.CDLL(None).umount2, os.fsencode(disk), MNT_DETACH)
        record = disk / "lines.vcd"
        run, _ = self.start_program("--record", record, timed=True)
        self.far.next_refresh()
        self.far.next_refresh()
        fill(disk)
        # CTS chatters, each change timed: the record grows by a page in a
        # few refreshes, and stops when the page is full.
        with self.chattering("CTS"):
            size = [record.stat().st_size, time.monotonic()]

            def stopped_growing():
                if record.stat().st_size != size[0]:
                    size[:] = [record.stat().st_size, time.monotonic()]
                return time.monotonic() - size[1] > 2 * TICK
            wait_for(stopped_growing, 20 * TICK, "the record to stop on the full disk", interval=0.1)
        self.far.next_refresh()
        self.far.next_refresh()
        stderr = self.close(run)
        self.assert_stopped_once(stderr, record, "(?i:no space left on device)")
        names, changes = read_back(record)
        self.assertEqual(names, SIGNALS)
        self.assertEqual(levels(changes)[:2], AT_THE_START)
        self.assertGreater(len(levels(changes, "CTS")), 10)

    @contextmanager
    def chattering(self, line):
        """`line` changes every 2 ms while the block runs."""
        done = threading.Event()

        def chatter():
            while not done.is_set():
                self.far.set(line, not self.far.bits & INPUT_BITS[line])
                time.sleep(0.002)
        thread = threading.Thread(target=chatter)
        thread.start()
        try:
            yield
        finally:
            done.set()
            thread.join()
            self.far.set(line, False)

    def test_a_removed_folder_ends_the_record_and_the_program_runs_on(self):
        folder = self.folder / "records"
        folder.mkdir()
        run, _ = self.start_program("--record", folder)
        self.far.next_refresh()
        self.far.next_refresh()
        # A change after the start's, the last before the record stops: it
        # is read back, though the record was cut short.
        self.far.set("CTS", True)
        self.far.next_refresh()
        [record] = folder.iterdir()
        # Kept open, what was written stays readable.
        kept = os.open(record, os.O_RDONLY)
        self.addCleanup(os.close, kept)
        shutil.rmtree(folder)
        self.far.next_refresh()
        self.far.set("CTS", False)
        self.far.next_refresh()
        self.far.next_refresh()
        stderr = self.close(run)
        self.assertEqual(len(stderr), 2, stderr)
        self.assert_stopped_once(stderr, record, "the file was removed, or its folder")
        copy = self.folder / "kept.vcd"
        copy.write_bytes(os.pread(kept, 1 << 20, 0))
        names, changes = read_back(copy)
        self.assertEqual(names, SIGNALS)
        self.assertEqual(levels(changes)[:2], AT_THE_START)
        self.assertEqual(levels(changes, "CTS")[-1:], [("CTS", 1)], "the last change before the record stopped")


if __name__ == "__main__":
    unittest.main(verbosity=2)
