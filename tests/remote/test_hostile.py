"""The serial library's remote ports against servers that go wrong in every
way the scripted server knows: each call stays short, memory and
descriptors stay bounded, what a session is worth shows in the inputs and
the trace, and a good server is taken back as soon as it returns. The
serial probe drives the library natively or, in the cross build, under
wine (where the library's memory and descriptors are wine's, and only the
time of each call is checked)."""

import os
import time
import unittest

import re
import socket
import subprocess

from harness.design import Design
from scripted_server import CTS, DSR, ScriptedServer
from test_remote import UNKNOWN, WINE_RUN, OwnNetwork, Probe, assert_changes_show_by_the_lead

# What one call of the library may take, whatever the server does. By
# design a call reads for 1 ms at most, and takes 1-5 ms on an idle machine
# against the worst of these servers; the limit leaves room for a machine
# busy with other work (under wine the probe can only time a call by the
# clock, preemption included) and for a build under the sanitizers, which
# runs two to three times slower (22 ms seen), and still fails a call that
# waits for the server or works through a backlog without bound (100 ms and
# more).
CALL_LIMIT_US = 50000
# What a session against a hostile server may add to the probe's memory.
# Natively only: under wine the memory is wine's, and under AddressSanitizer
# every lookup's thread gets a stack of its own.
MEMORY_LIMIT_KB = 4096
MEASURE_MEMORY = not WINE_RUN and "ASAN_OPTIONS" not in os.environ
# The programs' tick, at which the probe polls where it stands for them.
TICK = Design().tick
# How soon a line change behind a data flood shows, polled at the programs'
# tick: at the next tick.
FLOOD_DELAY_LIMIT = 1.5 * TICK
# The probe's inputs as the scripted server's CTS shows them.
CTS_ON = [1, 0, 0, 0]
DSR_ON = [0, 1, 0, 0]


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


# Each behaviour, how long it is watched and how often the probe calls
# meanwhile, what the inputs read (None: whatever they read) and the trace
# line it must give. The storm is watched with calls every 10 ms, so that a
# client that answers all it reads shows its growing queue.
CASES = [
    ("silent", 5, 0.1, UNKNOWN, "has not agreed to the Com Port option (RFC 2217) within 3 s"),
    ("endless subnegotiation before DO", 4, 0.1, UNKNOWN, "a subnegotiation longer than 256 bytes"),
    ("endless subnegotiation after DO", 4, 0.1, UNKNOWN, "a subnegotiation longer than 256 bytes"),
    ("DONT", 4, 0.1, UNKNOWN, "the server refuses the Com Port option (RFC 2217)"),
    ("storm without reading", 7, 0.01, None, "connection lost: no answer for 4 s"),
    ("byte by byte", 7, 0.1, None, "connection lost: no answer for 4 s"),
    ("resets", 4, 0.01, UNKNOWN, "connection "),
]


# A failure that repeats at every attempt stays one condition: each case,
# how long it is watched (polled at 0.2 s, the condition read at each poll),
# the condition it must end in, and the most changes of condition it may
# show meanwhile (looking up, connecting and negotiating once, the lines'
# first reads, then the failure).
REPEATS = [
    ("refuses the option", 5, r"the server does not speak RFC 2217 \(it refuses the Com Port option\)", 4),
    ("silent", 8, r"connection lost: the server has not agreed to the Com Port option \(RFC 2217\) within 3 s; "
                  r"reconnecting$", 4),
    ("closes after each command", 5, r"connection lost: closed by the server; reconnecting$", 4),
    ("says why", 4, r'connection lost: closed by the server, which said "Port already in use"; reconnecting$', 4),
    ("fakes keep-alives", 10, r"connection lost: the server has not confirmed (DTR on|RTS on|break off \(TXD\)) "
                              r"within 4 s; reconnecting$", 6),
    ("spoiled subnegotiation", 4, r"connection lost: the server sent a subnegotiation longer than 256 bytes; "
                                  r"reconnecting$", 6),
    ("notification storm", 6, r", 2400 baud, 7E2; CTS is changing many times a second$", 9),
]


class HostileServersTest(unittest.TestCase):
    def watch(self, probe, seconds, inputs, interval=0.1):
        """Polls for `seconds`; gives the slowest call in microseconds."""
        probe.slowest()
        ended = time.monotonic() + seconds
        while time.monotonic() < ended:
            read = probe.poll()
            if inputs is not None:
                self.assertEqual(read, inputs)
            time.sleep(interval)
        return probe.slowest()

    def test_every_hostile_server_is_let_go_quickly_and_a_good_one_taken_back(self):
        for behaviour, seconds, interval, inputs, trace in CASES:
            with self.subTest(behaviour=behaviour):
                server = ScriptedServer(self, behaviour)
                server.set_inputs(CTS)
                probe = Probe(self, f"rfc2217://127.0.0.1:{server.port}")
                self.watch(probe, 0.5, None)
                if not WINE_RUN:
                    memory, files = resident_kb(probe.process.pid), descriptors(probe.process.pid)
                slowest = self.watch(probe, seconds, inputs, interval)
                self.assertLessEqual(slowest, CALL_LIMIT_US)
                if MEASURE_MEMORY:
                    self.assertLess(resident_kb(probe.process.pid) - memory, MEMORY_LIMIT_KB)
                if not WINE_RUN:
                    self.assertLessEqual(descriptors(probe.process.pid), files)
                # However often the probe calls, attempts come about once a
                # second at most (0.9 s apart; a connect completes at the
                # probe's next call after its lookup, up to 0.1 s later).
                gaps = [b - a for a, b in zip(server.accepted, server.accepted[1:])]
                self.assertGreaterEqual(min(gaps, default=1), 0.75, gaps)
                self.assertGreaterEqual(len(server.accepted), 2, "no second attempt")

                server.become("good")
                probe.wait_for(CTS_ON, 4.5)
                self.assertIn(trace, probe.close())

    def test_a_failure_that_repeats_stays_one_condition(self):
        for behaviour, seconds, condition, most_changes in REPEATS:
            with self.subTest(behaviour=behaviour):
                server = ScriptedServer(self, behaviour)
                server.set_inputs(CTS)
                url = f"rfc2217://127.0.0.1:{server.port}"
                probe = Probe(self, url)
                probe.slowest()
                conditions = [probe.status()]
                ended = time.monotonic() + seconds
                while time.monotonic() < ended:
                    probe.poll()
                    if (status := probe.status()) != conditions[-1]:
                        conditions.append(status)
                    time.sleep(0.2)
                self.assertLessEqual(probe.slowest(), CALL_LIMIT_US)
                self.assertRegex(conditions[-1], "^" + re.escape(f"COM1 ({url})") + "|" + re.escape(f"COM1 is {url}"))
                self.assertRegex(conditions[-1], condition)
                self.assertLessEqual(len(conditions), most_changes + 1, conditions)
                if behaviour != "notification storm":
                    self.assertGreaterEqual(len(server.accepted), 2, "no second attempt")
                # Written once, and once more with its count at the close.
                failures = [line for line in probe.close().splitlines() if "refuses SET-CONTROL" not in line and "the server set" not in line]
                self.assertLessEqual(len(failures), 2, failures)

    @unittest.skipIf(WINE_RUN, "the network namespace is the native library's")
    def test_a_connect_that_cannot_go_out_says_why_in_words(self):
        network = OwnNetwork("10.9.9.9/24")
        try:
            for route, words in (("blackhole", "no route to the server"),
                                 ("unreachable", "no route to the server"),
                                 ("prohibit", "this machine's firewall or routes forbid reaching the server")):
                with self.subTest(route=route):
                    subprocess.run(["ip", "route", "replace", route, "10.77.0.0/16"], check=True)
                    url = "rfc2217://10.77.0.1:2217"
                    probe = Probe(self, url)
                    for _ in range(10):
                        self.assertEqual(probe.poll(), UNKNOWN)
                        time.sleep(0.1)
                    self.assertLessEqual(probe.slowest(), CALL_LIMIT_US)
                    self.assertEqual(probe.status(), f"COM1 ({url}): cannot connect: {words}; trying again")
                    self.assertIn(f"Port: {url}: connect: {words}: ", probe.close())
        finally:
            network.leave()

    def test_a_port_that_nothing_listens_at_is_said_in_words(self):
        # A port of this machine that was free a moment ago: the connect is
        # refused at once, natively and through Winsock under wine alike.
        with socket.socket() as unused:
            unused.bind(("127.0.0.1", 0))
            port = unused.getsockname()[1]
        url = f"rfc2217://127.0.0.1:{port}"
        probe = Probe(self, url)
        words = "nothing listens at that port on the server"
        for _ in range(10):
            self.assertEqual(probe.poll(), UNKNOWN)
            time.sleep(0.1)
        self.assertEqual(probe.status(), f"COM1 ({url}): cannot connect: {words}; trying again")
        self.assertIn(f"Port: {url}: connect: {words}: ", probe.close())

    def test_a_session_that_stops_answering_shows_unknown_inputs_within_the_silence_limit(self):
        # One byte every half second is no answer to the keep-alive.
        server = ScriptedServer(self, "byte by byte")
        server.set_inputs(CTS)
        probe = Probe(self, f"rfc2217://127.0.0.1:{server.port}")
        probe.wait_for(CTS_ON, 2)
        self.assertLess(probe.wait_for(UNKNOWN, 6), 5)
        probe.close()

    def test_a_line_change_behind_a_data_flood_is_seen_within_the_tick(self):
        server = ScriptedServer(self, "flood")
        server.set_inputs(CTS)
        probe = Probe(self, f"rfc2217://127.0.0.1:{server.port}")
        probe.wait_for(CTS_ON, 2 * FLOOD_DELAY_LIMIT, interval=TICK)
        for inputs, bits in ((DSR_ON, DSR), (CTS_ON, CTS)):
            with self.subTest(inputs=inputs):
                probe.slowest()
                server.set_inputs(bits)
                # Polled at the programs' tick, as they do.
                self.assertLess(probe.wait_for(inputs, 10, interval=TICK), FLOOD_DELAY_LIMIT)
                self.assertLessEqual(probe.slowest(), CALL_LIMIT_US)
        probe.close()

    # The Windows library asks for the inputs only in a refresh's own calls,
    # never the lead before it: there such a server's change shows a
    # refresh late.
    @(unittest.expectedFailure if WINE_RUN else lambda test: test)
    def test_a_change_that_a_server_tells_only_when_asked_shows_at_the_first_refresh_the_lead_after_it(self):
        # Asked for between two refreshes, the lead before the next.
        server = ScriptedServer(self, "tells only when asked")
        server.set_inputs(CTS)
        probe = Probe(self, f"rfc2217://127.0.0.1:{server.port}")
        probe.wait_for(CTS_ON, 3)
        assert_changes_show_by_the_lead(self, probe, server, ((0.15, DSR, DSR_ON), (0.4, CTS, CTS_ON),
                                                              (0.65, DSR, DSR_ON), (0.9, CTS, CTS_ON)))
        probe.close()

    def test_refused_settings_and_outputs_are_traced_once(self):
        server = ScriptedServer(self, "refusals")
        server.set_inputs(CTS)
        probe = Probe(self, f"rfc2217://127.0.0.1:{server.port}")
        probe.wait_for(CTS_ON, 3, outputs="1 1 0")
        for outputs in ("0 0 1", "1 1 0"):
            probe.poll(outputs)
            time.sleep(0.3)
        for _ in range(5):
            probe.poll("1 1 0")
            time.sleep(0.2)
        lines = probe.close().splitlines()
        url = f"Port: rfc2217://127.0.0.1:{server.port}: "
        for refused in ("the server set 9600 baud, not 2400", "the server set 8 data bits, not 7",
                        "the server set no parity, not even parity", "the server set 1 stop bits, not 2",
                        "the server refuses SET-CONTROL 8, answering 9",
                        "the server refuses SET-CONTROL 5, answering 6"):
            with self.subTest(refused=refused):
                self.assertEqual(lines.count(url + refused), 1, lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
