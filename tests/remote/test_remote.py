"""The serial library's remote ports (PORT_COM1=rfc2217://...) against RFC
2217 servers that others wrote: ser2net and sredird serving a pty into which
the fake modem is preloaded, and pyserial's server side over a fake port
object; against servers that do not speak RFC 2217; and on hosts with
addresses of one family only. The serial probe drives the
library as the programs do, natively or, in the cross build, under wine."""

import ctypes
import os
import re
import select
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

import serial.rfc2217
from harness.ptys import PrivateDevpts
from scripted_server import CTS as SCRIPTED_CTS
from scripted_server import ScriptedServer

from harness.design import Design
from harness.preload import preloading
from harness.programs import installed
from harness.waiting import wait_for

PROBE = os.environ["VORLAN_PROBE"]
FAKE_MODEM = os.environ["VORLAN_FAKE_MODEM"]
WINE_RUN = os.environ.get("VORLAN_WINE_RUN")
PREFIX = os.environ.get("VORLAN_WINEPREFIX")
UNKNOWN = [2, 2, 2, 2]
# The TIOCM_* bits of the inputs, as the fake modem reads them.
CTS, DCD, RI, DSR = 0x020, 0x040, 0x080, 0x100
ALL_OFF = [0, 0, 0, 0]
# The probe's poll interval: well under the programs' tick, so that a
# change is seen soon after it happens.
POLL = 0.1
# The programs' tick, at which the tests that time a refresh poll.
TICK = Design().tick
RFC2217_H = Path(__file__).resolve().parents[2] / "port" / "remote" / "Rfc2217.h"


def stated(name):
    """A remote port's deadline or pace as port/remote/Rfc2217.h states
    it (the first, of a list), in seconds."""
    found = re.search(r"std::chrono::(seconds|milliseconds)\b[^;\n]*?\b" + name + r"\{(?:std::chrono::\w+\{)?(\d+)\}",
                      RFC2217_H.read_text())
    assert found, f"no {name} in {RFC2217_H}"
    return int(found[2]) / (1000 if found[1] == "milliseconds" else 1)


# How long a server may leave the keep-alive unanswered.
SILENCE_LIMIT = stated("silenceLimit")
# How long before the caller's next refresh the inputs are asked for.
PROBE_LEAD = stated("probeLead")
# The least wait of a client that a server closed twice in a row just after
# it worked, as ser2net's kickolduser does.
TAKEN_OVER_WAIT = stated("takenOverWaits")
# The library takes the caller's pace from its last two refreshes, which a
# loaded machine moves some tens of ms off the tick: a change the server
# knew of only just the lead before a refresh may miss it.
PACE_MARGIN = 0.1


def assert_said_once(test, lines, line):
    """`line` is the whole trace: written once, then, when it came again,
    once more with its count at the end (as at CLOSECOM)."""
    test.assertEqual(lines[:1], [line], lines)
    if len(lines) > 1:
        test.assertEqual(len(lines), 2, lines)
        test.assertRegex(lines[1], "^" + re.escape(line) + r" \(failed \d+ times in \d+ s\)$")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Probe:
    """The serial probe on COM1 = `url`, with PORT_TRACE on."""

    def __init__(self, test, url, settings="COM1,2400,E,7,2"):
        command = [PROBE, settings]
        if WINE_RUN:
            command = [WINE_RUN, f"--prefix={PREFIX}"] + command
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors,
                                        text=True, env=dict(os.environ, PORT_TRACE="1", PORT_COM1=url))
        test.addCleanup(lambda: (self.process.stdin.close(), self.process.stdout.close()))
        test.addCleanup(lambda: self.process.poll() is None and self.process.kill())
        test.addCleanup(self.errors.close)
        self.opened = self.process.stdout.readline().split()
        self.inputs = self.read_inputs()

    def read_inputs(self):
        words = self.process.stdout.readline().split()
        assert words[:1] == ["inputs"], words
        return [int(word) for word in words[1:]]

    def poll(self, outputs="1 1 0"):
        """Reads the inputs, then drives DTR RTS TXD as given."""
        self.process.stdin.write(outputs + "\n")
        self.process.stdin.flush()
        self.inputs = self.read_inputs()
        return self.inputs

    def status(self):
        """What STATUS says now."""
        self.process.stdin.write("status\n")
        self.process.stdin.flush()
        words = self.process.stdout.readline().rstrip("\n").split(" ", 1)
        assert words[0] == "status", words
        return words[1]

    def wait_for(self, inputs, limit, outputs="1 1 0", interval=POLL):
        """Polls until the inputs read `inputs`; gives how long that took."""
        started = time.monotonic()
        while self.poll(outputs) != inputs:
            if time.monotonic() - started > limit:
                raise AssertionError(f"inputs {self.inputs}, not {inputs}, after {limit} s")
            time.sleep(interval)
        return time.monotonic() - started

    def slowest(self):
        """The longest call of the library since the last asking, in us."""
        self.process.stdin.write("slowest\n")
        self.process.stdin.flush()
        words = self.process.stdout.readline().split()
        assert words[:1] == ["slowest"], words
        return int(words[1])

    def close(self):
        """CLOSECOM; gives the library's trace lines (wine may add its own)."""
        out, _ = self.process.communicate("", timeout=30)
        assert out.split() == ["closed"], out
        self.errors.seek(0)
        return "".join(line for line in self.errors if line.startswith("Port: "))


class InputReads:
    """When a server first read each inputs file that the test gave the fake
    modem, seen by inotify: the fake modem opens the file at each of the
    server's line requests, and the test renames a new one over it. The
    events come in the order they happened; each is timed when this thread
    reads it, a little after it happened."""

    IN_OPEN, IN_MOVED_TO = 0x20, 0x80

    def __init__(self, test, inputs_file):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        test.addCleanup(os.close, self.fd)
        if libc.inotify_add_watch(self.fd, os.fsencode(inputs_file.parent), self.IN_OPEN | self.IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.name = os.fsencode(inputs_file.name)
        self.first_reads = []  # for each file in turn, when it was first read (None: not yet)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()
        test.addCleanup(self.stop)

    def watch(self):
        while not self.stopping.is_set():
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            seen = time.monotonic()
            events = os.read(self.fd, 65536)
            offset = 0
            while offset < len(events):
                _, mask, _, length = struct.unpack_from("iIII", events, offset)
                name = events[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if name != self.name:
                    continue
                if mask & self.IN_MOVED_TO:
                    self.first_reads.append(None)
                elif self.first_reads and self.first_reads[-1] is None:
                    self.first_reads[-1] = seen

    def first_read(self, file):
        """When the `file`-th inputs file (from 0) was first read, or None."""
        return self.first_reads[file] if file < len(self.first_reads) else None

    def stop(self):
        self.stopping.set()
        self.thread.join()


def assert_changes_show_by_the_lead(test, probe, server, changes):
    """Each change (where in a tick after a refresh, the server's bits, the
    inputs then) is made between two of the probe's refreshes at the tick:
    each refresh before the one that shows it came less than the lead after
    the server learned of it (server.learned()), at once or at its next look
    at the device (ser2net's, once a second)."""
    refreshes = Refreshes(probe)
    # The library takes the caller's pace from them.
    for _ in range(3):
        refreshes.refresh()
    for offset, bits, inputs in changes:
        with test.subTest(offset=offset, inputs=inputs):
            refreshes.refresh()
            refreshes.sleep_after_last(offset * TICK)
            server.set_inputs(bits)
            first = len(refreshes.seen)
            while refreshes.refresh() != inputs:
                test.assertLess(len(refreshes.seen) - first, 4, refreshes.seen[first:])
            learned = server.learned()
            missed = [when - learned for when, _ in refreshes.seen[first:-1]]
            test.assertTrue(all(late < PROBE_LEAD + PACE_MARGIN for late in missed), missed)


class FakeModemServer:
    """A server over a pty into which the fake modem is preloaded: the far
    side's inputs are set, and its outputs and settings read, on the pty."""

    def __init__(self, test, master, slave_path):
        self.master = master
        self.port = free_port()
        self.folder = Path(tempfile.mkdtemp())
        self.inputs_file = self.folder / "inputs"
        self.outputs_file = self.folder / "outputs"
        self.reads = InputReads(test, self.inputs_file)
        self.inputs_set = 0
        self.set_inputs(0)
        self.env = dict(os.environ, **preloading(FAKE_MODEM), FAKE_MODEM_DEVICE=slave_path,
                        FAKE_MODEM_INPUTS=str(self.inputs_file), FAKE_MODEM_OUTPUTS=str(self.outputs_file))

    def set_inputs(self, bits):
        """Sets the far side's inputs; gives when (time.monotonic())."""
        new = self.inputs_file.with_suffix(".new")
        new.write_text(f"{bits}\n")
        new.replace(self.inputs_file)
        self.inputs_set += 1
        return time.monotonic()

    def learned(self, limit=3):
        """When the server first read the inputs last set: it knows them from
        then on."""
        last = self.inputs_set - 1
        wait_for(lambda: self.reads.first_read(last) is not None, limit, "the server reading its inputs", interval=0.02)
        return self.reads.first_read(last)

    def outputs(self):
        """DTR, RTS and break as last set on the pty."""
        try:
            return tuple(int(word) for word in self.outputs_file.read_text().split())
        except FileNotFoundError:
            return None

    def settings(self):
        attributes = termios.tcgetattr(self.master)
        return {"baudrate": attributes[4], "stopbits": 2 if attributes[2] & termios.CSTOPB else 1}

    def listening(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0


class Ser2net(FakeModemServer):
    """ser2net on 127.0.0.1 serving a pty through a telnet accepter, with or
    without RFC 2217, the fake modem preloaded into it."""

    def __init__(self, test, pty, rfc2217=True):
        master, slave_path = pty
        super().__init__(test, master, slave_path)
        accepter = "telnet(rfc2217)" if rfc2217 else "telnet"
        self.command = [installed("ser2net"), "-n", "-u", "-P", str(self.folder / "pid"), "-Y",
                        f"connection: &port#  accepter: {accepter},tcp,127.0.0.1,{self.port}#"
                        f"  connector: serialdev,{slave_path},9600n81#  options:#    kickolduser: true"]
        self.process = None
        test.addCleanup(self.stop)
        self.start()

    def start(self):
        self.process = subprocess.Popen(self.command, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(self.listening, 5, "ser2net listening", interval=0.02)

    def stop(self):
        if self.process is None:
            return
        self.process.send_signal(signal.SIGCONT)
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process = None

    def pause(self, paused):
        self.process.send_signal(signal.SIGSTOP if paused else signal.SIGCONT)


class Listener:
    """A listening socket on 127.0.0.1, served by a thread of the test that
    hands each connection to `accept` (and closes it after) until stopped."""

    def __init__(self, port, accept):
        self.socket = socket.create_server(("127.0.0.1", port))
        self.stopping = threading.Event()
        self.accept = accept
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping.is_set():
            if select.select([self.socket], [], [], 0.05)[0]:
                connection, _ = self.socket.accept()
                with connection:
                    self.accept(connection)

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self.socket.close()


@dataclass
class RelayedSession:
    """What a Relay notes of one session, in time.monotonic()'s times."""

    began: float
    told_lines: float | None = None  # when the server's first NOTIFY-MODEMSTATE was passed on
    ended_by_server: bool | None = None  # None while it lasts


class Relay:
    """A TCP relay on 127.0.0.1 to the server at `server_port`, one session
    at a time, which notes each session: when it began, when the server
    first told the lines, and which side ended it."""

    # IAC SB COM-PORT-OPTION NOTIFY-MODEMSTATE, from the server.
    LINES_TOLD = bytes([255, 250, 44, 107])

    def __init__(self, test, server_port):
        self.server_port = server_port
        self.sessions = []
        self.listener = Listener(0, self.relay)
        self.port = self.listener.socket.getsockname()[1]
        test.addCleanup(self.listener.stop)

    @property
    def url(self):
        return f"rfc2217://127.0.0.1:{self.port}"

    def relay(self, client):
        session = RelayedSession(time.monotonic())
        self.sessions.append(session)
        try:
            server = socket.create_connection(("127.0.0.1", self.server_port))
        except OSError:
            session.ended_by_server = True
            return
        # The end of what the server sent, where a NOTIFY-MODEMSTATE split
        # across two reads begins.
        tail = b""
        with server:
            while not self.listener.stopping.is_set():
                for source in select.select([client, server], [], [], 0.05)[0]:
                    try:
                        data = source.recv(4096)
                        if data:
                            (client if source is server else server).sendall(data)
                    except OSError:
                        data = b""
                    if not data:
                        session.ended_by_server = source is server
                        return
                    if source is server and session.told_lines is None:
                        if self.LINES_TOLD in tail + data:
                            session.told_lines = time.monotonic()
                        tail = (tail + data)[-len(self.LINES_TOLD) + 1:]


class Refreshes:
    """The probe's refreshes at the programs' tick, each at its place on a
    grid, as Timer1's come, and noted with when it began and what it read.
    The grid starts at `first`, a refresh already made (when, inputs), or
    now."""

    def __init__(self, probe, first=None):
        self.probe = probe
        self.seen = [first] if first else []
        self.started = first[0] if first else time.monotonic()

    def refresh(self):
        time.sleep(max(0.0, self.started + len(self.seen) * TICK - time.monotonic()))
        self.seen.append((time.monotonic(), self.probe.poll()))
        return self.seen[-1][1]

    def sleep_after_last(self, seconds):
        time.sleep(max(0.0, self.seen[-1][0] + seconds - time.monotonic()))


class Sredird(FakeModemServer):
    """Debian's sredird serving a pty, started as inetd would for each
    connection to 127.0.0.1 (the connection its stdin and stdout), the fake
    modem preloaded into it."""

    def __init__(self, test, pty):
        super().__init__(test, pty.master, pty.path)
        self.command = [installed("sredird"), "5", pty.path, str(self.folder / "LCK..pty")]
        self.listener = None
        self.sessions = []
        test.addCleanup(self.stop)
        self.start()

    def start(self):
        self.listener = Listener(self.port, self.session)

    def session(self, connection):
        self.sessions.append(subprocess.Popen(self.command, stdin=connection, stdout=connection,
                                              stderr=subprocess.DEVNULL, env=self.env))

    def stop(self):
        if self.listener is None:
            return
        self.listener.stop()
        self.listener = None
        for session in self.sessions:
            session.kill()
            session.wait()
        self.sessions = []


class FakePort:
    """What pyserial's PortManager sets and reads on a serial port."""

    def __init__(self):
        self.baudrate, self.bytesize, self.parity, self.stopbits = 9600, 8, "N", 1
        self.dtr = self.rts = self.break_condition = False
        self.cts = self.dsr = self.ri = self.cd = False


class PyserialServer:
    """pyserial's RFC 2217 server side on 127.0.0.1, over a FakePort, in a
    thread of the test."""

    def __init__(self, test):
        self.port = free_port()
        self.serial = FakePort()
        self.looked = None  # when the server first looked at the lines after they were last set
        self.listener = None
        test.addCleanup(self.stop)
        self.start()

    def start(self):
        self.listener = Listener(self.port, self.talk)

    def stop(self):
        if self.listener is None:
            return
        self.listener.stop()
        self.listener = None

    def talk(self, connection):
        class Writer:
            write = connection.sendall

        manager = serial.rfc2217.PortManager(self.serial, Writer())
        try:
            while not self.listener.stopping.is_set():
                if select.select([connection], [], [], 0.02)[0]:
                    data = connection.recv(1024)
                    if not data:
                        return
                    list(manager.filter(data))
                manager.check_modem_lines()
                if self.looked is None:
                    self.looked = time.monotonic()
        except OSError:
            return

    def set_inputs(self, bits):
        """Sets the far side's inputs; gives when (time.monotonic())."""
        self.serial.cts, self.serial.dsr = bool(bits & CTS), bool(bits & DSR)
        self.serial.cd, self.serial.ri = bool(bits & DCD), bool(bits & RI)
        self.looked = None
        return time.monotonic()

    def learned(self, limit=3):
        """When the server first looked at the inputs last set: it knows them
        from then on."""
        wait_for(lambda: self.looked is not None, limit, "the server looking at its inputs", interval=0.02)
        return self.looked

    def outputs(self):
        return int(self.serial.dtr), int(self.serial.rts), int(self.serial.break_condition)

    def settings(self):
        s = self.serial
        return {"baudrate": s.baudrate, "bytesize": s.bytesize, "parity": s.parity, "stopbits": s.stopbits}


class MissedChangesTest(unittest.TestCase):
    # NOTIFY-MODEMSTATE's bits: the lines, and their change bits below them.
    M_CTS, M_DSR, M_RI, M_DCD = 0x10, 0x20, 0x40, 0x80
    D_CTS, D_DSR, TERI, D_DCD = 0x01, 0x02, 0x04, 0x08
    AT = r" since the last refresh, last at \d\d:\d\d:\d\d\.\d\d\d"

    def test_a_change_and_its_reverse_between_two_ticks_are_told_until_the_next_tick(self):
        server = ScriptedServer(self)
        server.set_inputs(self.M_DCD)
        url = f"rfc2217://127.0.0.1:{server.port}"
        probe = Probe(self, url)
        probe.wait_for([0, 0, 1, 0], 3)
        opened = f"COM1 is {url}, 2400 baud, 7E2"
        self.assertEqual(probe.status(), opened)
        cases = (
            ("DCD dropped and came back, each change notified", self.M_DCD,
             [self.D_DCD, self.M_DCD | self.D_DCD], [0, 0, 1, 0], "DCD dropped and came back once"),
            ("the server saw both in one look: a change bit, the level as it was", self.M_DCD,
             [self.M_DCD | self.D_DCD], [0, 0, 1, 0], "DCD dropped and came back once"),
            ("the same notification twice, as ser2net sends one as a session starts", self.M_DCD,
             [self.M_DCD | self.D_DCD, self.M_DCD | self.D_DCD], [0, 0, 1, 0], "DCD dropped and came back once"),
            ("an RI pulse, its end by the trailing-edge bit", 0, [self.M_RI, self.TERI], [0, 0, 0, 0],
             "RI rose and fell once"),
            ("two CTS pulses, then CTS on", 0,
             [self.M_CTS | self.D_CTS, self.D_CTS, self.M_CTS | self.D_CTS, self.D_CTS, self.M_CTS | self.D_CTS],
             [1, 0, 0, 0], "CTS dropped and came back 2 times"),
            ("DSR and DCD at once", self.M_DSR,
             [self.M_DCD | self.D_DSR | self.D_DCD, self.M_DSR | self.D_DSR | self.D_DCD], [0, 1, 0, 0],
             "DSR dropped and came back once" + self.AT + "; DCD rose and fell once"),
            ("a change seen at the tick", self.M_DSR, [self.M_DCD | self.D_DSR | self.D_DCD], [0, 0, 1, 0], None),
        )
        for why, before, notifications, inputs, told in cases:
            with self.subTest(why):
                server.send_notifications(before)
                time.sleep(0.2)
                probe.poll()
                self.assertEqual(probe.status(), opened)
                server.send_notifications(*notifications)
                time.sleep(0.2)
                self.assertEqual(probe.poll(), inputs)
                status = probe.status()
                if told is None:
                    self.assertEqual(status, opened)
                else:
                    self.assertRegex(status, "^" + re.escape(opened + "; ") + told + self.AT + "$")
                probe.poll()
                self.assertEqual(probe.status(), opened, "told after the next tick")
        self.assertEqual(probe.close(), "")


class RemotePortCases:
    """What every RFC 2217 server must see; a subclass makes self.server."""

    expected_settings = None
    # Whether the server holds a break while TXD is on (sredird sends one
    # timed break instead).
    holds_break = True

    def expected_outputs(self, dtr, rts, txd):
        return dtr, rts, txd if self.holds_break else 0

    @property
    def url(self):
        return f"rfc2217://127.0.0.1:{self.server.port}"

    def connected_probe(self):
        self.server.set_inputs(CTS)
        probe = Probe(self, self.url)
        self.assertEqual(probe.opened, ["OPENCOM", "1"])
        probe.wait_for([1, 0, 0, 0], 3)
        self.assertEqual(probe.status(), f"COM1 is {self.url}, 2400 baud, 7E2")
        return probe

    def test_settings_arrive_and_each_output_is_driven_both_ways(self):
        probe = self.connected_probe()
        # A server may tell the inputs before it has applied the settings.
        wait_for(lambda: probe.poll() and self.server.settings() == self.expected_settings, 1, "settings", interval=0.02)
        for outputs in ("1 0 0", "0 1 0", "0 0 1", "1 1 1", "0 0 0"):
            with self.subTest(outputs=outputs):
                want = self.expected_outputs(*(int(word) for word in outputs.split()))
                wait_for(lambda: probe.poll(outputs) and self.server.outputs() == want, 1.5, f"outputs {want}", interval=0.02)
        probe.close()

    def test_each_input_is_read_both_ways_within_a_second(self):
        probe = self.connected_probe()
        for bits, inputs in ((0, ALL_OFF), (CTS, [1, 0, 0, 0]), (DSR, [0, 1, 0, 0]), (DCD, [0, 0, 1, 0]),
                             (RI, [0, 0, 0, 1]), (CTS | DSR | DCD | RI, [1, 1, 1, 1]), (0, ALL_OFF)):
            with self.subTest(inputs=inputs):
                self.server.set_inputs(bits)
                self.assertLess(probe.wait_for(inputs, 1.5), 1.2)
                # A change seen at a tick is no missed change.
                self.assertEqual(probe.status(), f"COM1 is {self.url}, 2400 baud, 7E2")
        probe.close()

    def test_a_pulse_between_two_ticks_is_told_at_the_next(self):
        probe = self.connected_probe()
        self.server.set_inputs(CTS)
        time.sleep(self.pulse)
        self.server.set_inputs(CTS | DCD)
        time.sleep(self.pulse)
        self.server.set_inputs(CTS)
        time.sleep(self.pulse)
        self.assertEqual(probe.poll(), [1, 0, 0, 0])
        self.assertRegex(probe.status(), re.escape(f"COM1 is {self.url}, 2400 baud, 7E2; DCD rose and fell once ") +
                         r"since the last refresh, last at \d\d:\d\d:\d\d\.\d\d\d$")
        probe.poll()
        self.assertEqual(probe.status(), f"COM1 is {self.url}, 2400 baud, 7E2")
        probe.close()

    def test_a_change_the_server_knows_of_shows_at_the_first_refresh_the_lead_after_it(self):
        probe = self.connected_probe()
        assert_changes_show_by_the_lead(self, probe, self.server, ((0.15, CTS | DSR, [1, 1, 0, 0]),
                                                                   (0.4, CTS, [1, 0, 0, 0]),
                                                                   (0.65, CTS | DCD, [1, 0, 1, 0]),
                                                                   (0.9, CTS, [1, 0, 0, 0])))
        probe.close()

    def test_a_new_session_shows_the_lines_at_the_first_refresh_after_the_server_tells_them(self):
        # At the open, and when the server comes back: through a relay that
        # notes when the server first told the lines. A refresh that comes
        # within the relay's own hop after it may not have them yet.
        self.server.set_inputs(CTS)
        relay = Relay(self, self.server.port)
        started = time.monotonic()
        probe = Probe(self, relay.url)
        refreshes = Refreshes(probe, (started, probe.inputs))
        for back in (False, True):
            with self.subTest(back=back):
                if back:
                    stopped = time.monotonic()
                    self.server.stop()
                    while refreshes.refresh() != UNKNOWN:
                        self.assertLess(time.monotonic() - stopped, SILENCE_LIMIT + TICK)
                    self.server.start()
                first = len(refreshes.seen) - 1
                while refreshes.seen[-1][1] != [1, 0, 0, 0]:
                    self.assertLess(len(refreshes.seen) - first, 6, refreshes.seen[first:])
                    refreshes.refresh()
                told = relay.sessions[-1].told_lines
                self.assertIsNotNone(told)
                missed = [when - told for when, _ in refreshes.seen[first:-1]]
                self.assertTrue(all(late < 0.05 for late in missed), missed)
        probe.close()

    def test_a_server_down_at_start_lost_and_back_is_followed(self):
        self.server.stop()
        self.server.set_inputs(DSR)
        probe = Probe(self, self.url)
        self.assertEqual([probe.opened, probe.inputs], [["OPENCOM", "1"], UNKNOWN])
        # Set while no server is there: sent when one is.
        for _ in range(5):
            self.assertEqual(probe.poll("0 1 1"), UNKNOWN)
            time.sleep(POLL)
        status = probe.status()
        self.assertTrue(status.startswith(f"COM1 ({self.url}): cannot connect: ") and status.endswith("; trying again"),
                        status)
        self.server.start()
        probe.wait_for([0, 1, 0, 0], 3, outputs="0 1 1")
        wait_for(lambda: self.server.outputs() == self.expected_outputs(0, 1, 1), 1,
                   "outputs set while no server was there", interval=0.02)

        self.server.stop()
        probe.wait_for(UNKNOWN, 2, outputs="1 0 0")
        self.assertRegex(probe.status(), rf"^COM1 \({self.url}\): (connection lost: .*; reconnecting|cannot connect: .*)")
        self.server.start()
        probe.wait_for([0, 1, 0, 0], 3, outputs="1 0 0")
        wait_for(lambda: probe.poll("1 0 0") and self.server.outputs() == (1, 0, 0), 1.5, "outputs after return", interval=0.02)
        trace = probe.close()
        self.assertIn(f"Port: {self.url}: connect: ", trace)


class Ser2netTest(RemotePortCases, unittest.TestCase):
    # The pty driver keeps only the speed and the stop bits of these.
    expected_settings = {"baudrate": termios.B2400, "stopbits": 2}
    # ser2net looks at the lines once a second.
    pulse = 1.5

    @classmethod
    def setUpClass(cls):
        master, slave = os.openpty()
        cls.pty = master, os.ttyname(slave)
        cls.fds = master, slave

    @classmethod
    def tearDownClass(cls):
        for fd in cls.fds:
            os.close(fd)

    def setUp(self):
        self.server = Ser2net(self, self.pty)

    def test_a_server_that_stops_answering_is_let_go_and_taken_back(self):
        probe = self.connected_probe()
        refreshes = Refreshes(probe)
        for _ in range(3):
            refreshes.refresh()
        # Paused just after the keep-alive's answer came, the lead before a
        # refresh: the deadline, counted from that answer, then ends as long
        # after the pause as it can, and just before a refresh.
        refreshes.sleep_after_last(TICK - PROBE_LEAD / 2)
        paused = time.monotonic()
        self.server.pause(True)
        while refreshes.refresh() != UNKNOWN:
            self.assertEqual(refreshes.seen[-1][1], [1, 0, 0, 0])
            self.assertLess(refreshes.seen[-1][0] - paused, 2 * SILENCE_LIMIT, "never let go")
        self.assertLessEqual(refreshes.seen[-1][0] - paused, SILENCE_LIMIT + TICK)
        self.server.pause(False)
        probe.wait_for([1, 0, 0, 0], 4)
        self.assertIn(f"connection lost: no answer for {SILENCE_LIMIT:g} s", probe.close())

    # Under AddressSanitizer each client's calls are slow enough that the two
    # kick each other more often at the start than the bound allows (8 of 6
    # seen once in two runs): the bound is for the programs as shipped.
    @unittest.skipIf("ASAN_OPTIONS" in os.environ, "timing under AddressSanitizer")
    def test_two_clients_of_a_port_that_kicks_the_old_user_take_it_in_turns_slowly_and_say_why(self):
        # Kicked once, a client takes the port back at once; kicked again
        # just after, it waits the first wait at least, and so does each
        # one kicked after that: past the first three, kicks come that far
        # apart, however long both stay. Each client through a relay of its
        # own, which tells the sessions that ser2net ended.
        self.server.set_inputs(CTS)
        relays = [Relay(self, self.server.port) for _ in range(2)]
        first = Probe(self, relays[0].url)
        first.wait_for([1, 0, 0, 0], 3)
        second = Probe(self, relays[1].url)
        conditions = ([], [])
        window = 3 * TAKEN_OVER_WAIT
        started = time.monotonic()
        while time.monotonic() - started < window:
            for probe, seen in zip((first, second), conditions):
                probe.poll()
                if (status := probe.status()) not in seen:
                    seen.append(status)
            time.sleep(TICK)
        kicks = [round(session.began - started, 1) for relay in relays for session in relay.sessions
                 if session.ended_by_server]
        self.assertLessEqual(len(kicks), 3 + window // TAKEN_OVER_WAIT,
                             f"sessions ended by ser2net, begun at {kicks} s")
        # The one that waits says why. The other may never be kicked twice in
        # a row: a client whose session lasted takes the port back at once.
        told = []
        for probe, relay, seen in zip((first, second), relays, conditions):
            taken_over = re.compile(re.escape(f"COM1 ({relay.url}): the server closed the connection, as it does "
                                              "when another client takes the port; taking it back in ") + r"\d+ s$")
            if any(taken_over.match(status) for status in seen):
                told.append(relay.url)
                self.assertIn("again just after it worked: another client may hold the port; trying again in ",
                              probe.close())
        self.assertTrue(told, conditions)


class SredirdTest(RemotePortCases, unittest.TestCase):
    expected_settings = {"baudrate": termios.B2400, "stopbits": 2}
    holds_break = False
    # Longer than a tick, whatever sredird's own polling.
    pulse = 1.5 * Design().tick

    @classmethod
    def setUpClass(cls):
        cls.devpts = PrivateDevpts()
        cls.pty = cls.devpts.pty()

    @classmethod
    def tearDownClass(cls):
        cls.pty.close()
        cls.devpts.remove()

    def setUp(self):
        self.server = Sredird(self, self.pty)

    def test_a_session_lasts(self):
        # sredird used to stop answering after a malformed request for the
        # inputs, and the session was let go every few seconds.
        probe = self.connected_probe()
        started = time.monotonic()
        while time.monotonic() - started < 12:
            self.assertEqual(probe.poll(), [1, 0, 0, 0])
            time.sleep(POLL)
        self.assertNotIn("connection lost", probe.close())
        self.assertEqual(len(self.server.sessions), 1)

    def test_all_inputs_off_at_connect_are_known(self):
        # sredird tells only changes, from all four off: its silence at the
        # start says that they are off.
        self.server.set_inputs(0)
        probe = Probe(self, self.url)
        self.assertLess(probe.wait_for(ALL_OFF, 3), 2.5)
        probe.close()


class PyserialTest(RemotePortCases, unittest.TestCase):
    expected_settings = {"baudrate": 2400, "bytesize": 7, "parity": "E", "stopbits": 2}
    pulse = 0.2

    def setUp(self):
        self.server = PyserialServer(self)


class EchoServer:
    """Plain TCP that sends back what it gets: no Telnet at all."""

    def __init__(self, test):
        self.listener = Listener(0, self.echo)
        self.port = self.listener.socket.getsockname()[1]
        test.addCleanup(self.listener.stop)

    def echo(self, connection):
        # The client lets such a server go, by a reset when it has not read
        # all that was echoed.
        try:
            while not self.listener.stopping.is_set():
                if select.select([connection], [], [], 0.05)[0]:
                    data = connection.recv(1024)
                    if not data:
                        return
                    connection.sendall(data)
        except OSError:
            return


class ServersWithoutRfc2217Test(unittest.TestCase):
    def assert_unknown_for_a_while(self, url, status=None):
        probe = Probe(self, url)
        self.assertEqual(probe.opened, ["OPENCOM", "1"])
        for _ in range(15):
            self.assertEqual(probe.poll(), UNKNOWN)
            time.sleep(POLL)
        if status is not None:
            self.assertEqual(probe.status(), status)
        return probe.close()

    def test_a_telnet_server_that_refuses_the_com_port_option_gives_unknown_inputs(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        server = Ser2net(self, (master, os.ttyname(slave)), rfc2217=False)
        server.set_inputs(CTS)
        url = f"rfc2217://127.0.0.1:{server.port}"
        trace = self.assert_unknown_for_a_while(url, f"COM1 ({url}): the server does not speak RFC 2217 (it refuses "
                                                     "the Com Port option), so the lines cannot be reached")
        assert_said_once(self, trace.splitlines(), f"Port: {url}: the server refuses the Com Port option (RFC 2217): "
                                                   "the lines cannot be reached")

    def test_a_plain_tcp_echo_gives_unknown_inputs(self):
        server = EchoServer(self)
        self.assert_unknown_for_a_while(f"rfc2217://127.0.0.1:{server.port}")


CLONE_NEWNET = 0x40000000


class OwnNetwork:
    """A network namespace of this test's own, for the calling thread and
    what it starts, with the loopback up and one more interface that has
    only the `address` given (IPv4 or IPv6); left by leave()."""

    def __init__(self, address):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.home = os.open("/proc/self/ns/net", os.O_RDONLY)
        if self.libc.unshare(CLONE_NEWNET) != 0:
            os.close(self.home)
            raise unittest.SkipTest(f"no network namespace of our own (needs root): "
                                    f"{os.strerror(ctypes.get_errno())}")
        family = "-6" if ":" in address else "-4"
        for command in (["ip", "link", "set", "lo", "up"],
                        ["ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"],
                        ["ip", "link", "set", "v0", "up"],
                        ["ip", family, "addr", "add", address, "dev", "v0", "nodad"]):
            if subprocess.run(command, capture_output=True).returncode != 0:
                self.leave()
                raise unittest.SkipTest(f"cannot set up the namespace's network: {' '.join(command)}")

    def leave(self):
        self.libc.setns(self.home, CLONE_NEWNET)
        os.close(self.home)


@unittest.skipIf(WINE_RUN, "the Windows library's lookups never asked for AI_ADDRCONFIG")
class LoopbackNamesTest(unittest.TestCase):
    """The loopback names resolve on a host with addresses of one family
    only: ::1 without any other IPv6 address, 127.0.0.1 and localhost
    without any other IPv4 one."""

    def test_each_loopback_name_reaches_a_server_whatever_the_host_has(self):
        for address in ("10.9.9.9/24", "fd00::9/64"):
            network = OwnNetwork(address)
            try:
                for host in ("[::1]", "127.0.0.1", "localhost"):
                    with self.subTest(address=address, host=host):
                        server = ScriptedServer(self, host=host.strip("[]") if host != "localhost" else "127.0.0.1")
                        server.set_inputs(SCRIPTED_CTS)
                        probe = Probe(self, f"rfc2217://{host}:{server.port}")
                        probe.wait_for([1, 0, 0, 0], 3)
                        probe.close()
                        server.stop()
            finally:
                network.leave()


class BadUrlTest(unittest.TestCase):
    def test_a_bad_url_fails_the_open_with_one_trace_line(self):
        for url, reason in (("rfc2217://127.0.0.1", "no :port after the host"),
                            ("rfc2217://127.0.0.1:99999", "the port is not in 1..65535"),
                            ("rfc2217://127.0.0.1:x", "the port is not a number"),
                            ("rfc2217://:2217", "no host"),
                            ("rfc2217://" + "a" * 300 + ":1", "longer than 280 characters"),
                            ("tcp://127.0.0.1:2217", "not an rfc2217:// URL")):
            with self.subTest(url=url):
                probe = Probe(self, url)
                self.assertEqual([probe.opened, probe.inputs], [["OPENCOM", "0"], UNKNOWN])
                self.assertEqual(probe.poll(), UNKNOWN)
                self.assertEqual(probe.status(),
                                 f"COM1 ({url}): not a usable URL: {reason}. Write it as rfc2217://host:port")
                trace = probe.close()
                self.assertEqual(trace.splitlines(), [f"Port: {url}: not a usable URL: {reason}"])

    def test_an_unresolvable_host_gives_unknown_inputs_and_one_trace_line(self):
        url = "rfc2217://no-such-host.invalid:2217"
        probe = Probe(self, url)
        for _ in range(15):
            self.assertEqual(probe.poll(), UNKNOWN)
            time.sleep(POLL)
        status = probe.status()
        self.assertTrue(status.startswith(f'COM1 ({url}): cannot resolve "no-such-host.invalid": '), status)
        self.assertTrue(status.endswith("; trying again"), status)
        lines = probe.close().splitlines()
        self.assertTrue(lines and lines[0].startswith(f'Port: {url}: cannot resolve "no-such-host.invalid": '), lines)
        assert_said_once(self, lines, lines[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
