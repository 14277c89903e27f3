"""How the real ostrel1 ends when it is not closed by its window: at a
signal it closes as the window would and gives the port back, and while an
error is shown it ends with 1; a signal ends it even while a Port call never
returns, then without calling the library again; a closed stderr does not
end it; with no display, a display that never answers, or on a platform
where nobody could answer a message, it writes one line and ends with 1; an
argument ends it with 2 before anything is opened; and it never loads a Port
library that the dynamic loader's own search would find in the current
folder, nor one that is not a regular file."""

import errno
import fcntl
import os
import signal
import socket
import subprocess
import termios
import time
import unittest
from pathlib import Path

from harness.build_version import assert_build_version
from harness.calls import tick_blocks
from harness.case import apart_from_conditions
from harness.design import Design
from harness.launchers import LauncherTestCase
from harness.ptys import cook, exclusive
from harness.xsession import wait_for

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
SERIAL = os.environ["VORLAN_SERIAL"]
WITHOUT = os.environ["VORLAN_LOOPBACKS_WITHOUT"]  # holds without-NAME/libPort.so, stalling-without-DTR/
STALLING = os.environ["VORLAN_STALLING"]
TICK = Design().tick
VERSION = object()  # stdout: "ostrel1 VERSION", the version as this build must say it


def let_go_of(fifo):
    """Lets the stalled call go, if it waits in its open of the FIFO: a signal
    handled on the thread that made the call takes it out of its open for a
    moment, before the open starts again."""
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError as error:
        if error.errno != errno.ENXIO:
            raise
        return False
    return True


def silent_display():
    """A display that takes the connection and never answers: a socket that
    listens as X display N of 127.0.0.1 (TCP port 6000 + N); gives it and N."""
    for number in range(100, 200):
        listener = socket.socket()
        try:
            listener.bind(("127.0.0.1", 6000 + number))
        except OSError:
            listener.close()
            continue
        listener.listen()
        return listener, number
    raise unittest.SkipTest("no free X display number on 127.0.0.1 (TCP ports 6100-6199 taken)")


class EndingTest(LauncherTestCase):
    launcher_name = "native"

    def assert_free(self, path):
        """Neither a lock nor the exclusive flag is left on the port: anyone
        may open it and take it."""
        other = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
        finally:
            os.close(other)

    def cooked_pty(self):
        """A pty for the program to open by its path, its far side held and
        cooked (see cook()): the far side, the path and those settings."""
        master, slave = os.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, master)
        return master, path, cook(master)

    def start_and_tick(self, library=LOOPBACK, env=None):
        run = self.launcher.start(self, "ostrel1", library, env=env)
        self.launcher.wait_windows(self.x, run)
        wait_for(lambda: len(tick_blocks(self.calls())) >= 1, 3 * TICK, "the first tick")
        return run

    def test_a_signal_closes_the_window_and_the_port_once(self):
        for name, signals in (("SIGTERM", [signal.SIGTERM]), ("SIGINT", [signal.SIGINT]),
                              ("SIGHUP", [signal.SIGHUP]), ("two signals", [signal.SIGTERM, signal.SIGINT])):
            with self.subTest(name):
                self.log.unlink(missing_ok=True)
                run = self.start_and_tick()
                for number in signals:
                    os.kill(run.pid, number)
                status, stderr = self.finish(run)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(apart_from_conditions(stderr), [])
                self.assertEqual(self.calls().count("CLOSECOM"), 1)
                self.assertEqual(self.calls()[-1], "CLOSECOM")

    def test_signals_that_keep_coming_while_it_ends_do_not_cut_the_ending_short(self):
        run = self.start_and_tick()
        os.kill(run.pid, signal.SIGTERM)
        # Until the program has ended, not reaping it, so that the number
        # signalled is never another process's.
        while os.waitid(os.P_PID, run.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
            os.kill(run.pid, signal.SIGINT)
            time.sleep(0.0005)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(self.calls().count("CLOSECOM"), 1)

    def test_a_signal_ends_the_program_though_a_port_call_never_returns(self):
        """The stalling library's chosen call waits in an open of a FIFO until
        the test opens it, which a signal does not end. Let go just after the
        signal, the call returns and the program closes the port as at any
        signal; never let go, the program ends without calling the library
        again, the call under way never returning."""
        stalling_without_dtr = os.path.join(WITHOUT, "stalling-without-DTR")
        # The library, the call that stalls, whether the test lets it go
        # after the signal, the status and the last call the library saw.
        for library, stalled, let_go, expected_status, last_call in (
                (STALLING, "OPENCOM", False, 0, "OPENCOM"),
                (STALLING, "DTR", False, 0, "DTR"),  # after OPENCOM has taken the port
                (STALLING, "DTR", True, 0, "CLOSECOM"),
                (STALLING, "CTS", False, 0, "CTS"),  # the first tick's first call
                (STALLING, "CLOSECOM", False, 0, "CLOSECOM"),  # the close that the signal began
                (STALLING, "exit", False, 0, "CLOSECOM"),  # the library's own end, after the port's close
                (stalling_without_dtr, "exit", False, 1, "OPENCOM")):  # the error's box up at the signal
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(os.path.basename(library), stalled=stalled, let_go=let_go,
                                  signal=signal.Signals(number).name):
                    self.log.unlink(missing_ok=True)
                    fifo = self.folder / "let-go"
                    fifo.unlink(missing_ok=True)
                    os.mkfifo(fifo)
                    run = self.launcher.start(self, "ostrel1", library,
                                              env={"PORT_STALL": stalled, "PORT_STALL_FIFO": str(fifo)})
                    if stalled == "exit" or stalled == "CLOSECOM":
                        self.launcher.wait_windows(self.x, run)  # the window, or the error's box
                    else:
                        wait_for(lambda: self.calls() and self.calls()[-1].split()[0] == stalled and
                                 Path(f"/proc/{run.pid}/wchan").read_text() == "wait_for_partner", 10,
                                 f"{stalled} to be under way")
                    os.kill(run.pid, number)
                    if let_go:
                        wait_for(lambda: let_go_of(fifo), 1, "the stalled call to wait again", interval=0.001)
                    status, stderr = self.finish(run, timeout=5)
                    self.assertEqual(status, expected_status, stderr)
                    self.assertEqual(len(stderr), expected_status, stderr)  # the error's line, if any
                    if stderr:
                        self.assertIn("The entry point DTR is missing", stderr[0])
                    calls = self.calls()
                    self.assertEqual(calls[-1].split()[0], last_call, calls)
                    self.assertEqual(calls.count("CLOSECOM"), int(last_call == "CLOSECOM"), calls)

    def test_a_signal_gives_the_serial_port_back(self):
        master, path, original = self.cooked_pty()

        run = self.launcher.start(self, "ostrel1", SERIAL, env={"PORT_COM1": path})
        window = self.launcher.wait_windows(self.x, run)[0]
        wait_for(lambda: termios.tcgetattr(master)[4] == termios.B1200, 3, "the port at 1200 baud")
        # TXD on holds a break until the port is let go.
        area = self.launcher.client_area(self.x, window)
        txd = Design().mark("TXD")
        self.x.click(None, area.left + txd[0], area.top + txd[1])
        time.sleep(TICK + 0.2)
        os.kill(run.pid, signal.SIGTERM)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(termios.tcgetattr(master), original)
        self.assert_free(path)

    def test_a_signal_while_an_error_shows_or_during_opencom_ends_the_program_as_at_any_end(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name, moment="the error box up"):
                self.log.unlink(missing_ok=True)
                run = self.launcher.start(self, "ostrel1", os.path.join(WITHOUT, "without-DTR"))
                self.launcher.wait_windows(self.x, run)  # the message box
                os.kill(run.pid, number)
                status, stderr = self.finish(run, timeout=5)
                self.assertEqual(status, 1, stderr)
                self.assertEqual(len(stderr), 1, stderr)
                self.assertIn("The entry point DTR is missing", stderr[0])
                self.assertEqual(self.calls(), ["OPENCOM COM1,1200,N,8,1 = 1"])
            with self.subTest(signal.Signals(number).name, moment="during OPENCOM"):
                # The plug's first call opens its record, which waits here
                # for a reader: OPENCOM is under way until the test reads.
                self.log.unlink(missing_ok=True)
                os.mkfifo(self.log)
                run = self.launcher.start(self, "ostrel1", LOOPBACK)
                wait_for(lambda: open(f"/proc/{run.pid}/wchan").read() == "wait_for_partner", 10, "OPENCOM to be under way")
                os.kill(run.pid, number)
                with open(self.log) as record:
                    calls = [line.rstrip("\n") for line in record]
                status, stderr = self.finish(run)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(apart_from_conditions(stderr), [])
                self.assertEqual(calls[:2], ["OPENCOM COM1,1200,N,8,1 = 1", "DTR 1"])
                self.assertEqual(calls.count("CLOSECOM"), 1)
                self.assertEqual(calls[-1], "CLOSECOM")
                self.log.unlink()

    def test_a_signal_while_an_error_shows_gives_the_serial_port_back(self):
        master, path, original = self.cooked_pty()
        lock = "/run/lock/LCK.." + path[len("/dev/"):].replace("/", "_")
        run = self.launcher.start(self, "ostrel1", os.path.join(WITHOUT, "serial-without-DTR"),
                                  env={"PORT_COM1": path})
        self.launcher.wait_windows(self.x, run)  # the message box
        self.assertEqual(termios.tcgetattr(master)[4], termios.B1200)
        self.assertEqual(int(open(lock).read()), run.pid)
        os.kill(run.pid, signal.SIGTERM)
        status, stderr = self.finish(run, timeout=5)
        self.assertEqual(status, 1, stderr)
        self.assertIn("The entry point DTR is missing", stderr[0])
        self.assertEqual(termios.tcgetattr(master), original)
        self.assertFalse(os.path.exists(lock), "the lock file was left behind")
        self.assert_free(path)

    def test_a_closed_stderr_does_not_end_the_program_nor_keep_the_port(self):
        master, path, original = self.cooked_pty()
        # A pty has no modem lines: each tick traces a line per input.
        run = self.x.popen([os.path.join(os.environ["VORLAN_BIN"], "ostrel1")], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env={"LD_LIBRARY_PATH": SERIAL, "PORT_COM1": path,
                                                        "PORT_TRACE": "1"})
        self.addCleanup(lambda: run.poll() is None and run.kill())
        self.assertTrue(run.stderr.readline().startswith(b"Port: "))
        run.stderr.close()  # as `| head -1` does
        time.sleep(2 * TICK + 0.5)
        self.assertIsNone(run.poll(), f"the program ended with {run.returncode}")
        os.kill(run.pid, signal.SIGTERM)
        self.assertEqual(run.wait(10), 0)
        self.assertEqual(termios.tcgetattr(master), original)
        self.assert_free(path)
        other = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            self.assertFalse(exclusive(other))
        finally:
            os.close(other)

    def test_an_argument_ends_the_program_before_anything_is_opened(self):
        usage = ("usage: ostrel1 [--record FILE|FOLDER | --record-replace FILE]; name the port in the environment: "
                 "PORT_COM1=/dev/ttyUSB0 ostrel1; --record keeps every change of the lines in a new VCD file, or in "
                 "a new COM1-YYYYMMDD-HHMMSS.vcd in FOLDER, for GTKWave, PulseView or sigrok-cli; --record-replace "
                 "may replace FILE")
        for arguments, expected_status, out, err in (
                (["/dev/ttyUSB0"], 2, [], [usage]),
                (["-platform", "offscreen", "/dev/ttyUSB0"], 2, [], [usage]),
                (["--help", "x"], 2, [], [usage]),
                (["--help"], 0, [usage], []),
                (["--version"], 0, VERSION, []),
                # Taken by the toolkit, not refused.
                (["-platform", "offscreen", "--version"], 0, VERSION, [])):
            for display in ({}, {"DISPLAY": ""}):
                if display and expected_status == 2:
                    continue  # with no display the toolkit says so first
                with self.subTest(arguments, display=display):
                    self.log.unlink(missing_ok=True)
                    run = self.x.popen([os.path.join(os.environ["VORLAN_BIN"], "ostrel1")] + arguments,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                       env=dict({"LD_LIBRARY_PATH": LOOPBACK, "PORT_LOG": str(self.log)}, **display))
                    stdout, stderr = run.communicate(timeout=10)
                    self.assertEqual(run.returncode, expected_status, stderr)
                    if out is VERSION:
                        program, version = stdout.split()
                        self.assertEqual(program, "ostrel1")
                        assert_build_version(self, version)
                    else:
                        self.assertEqual(stdout.splitlines(), out)
                    self.assertEqual([line for line in stderr.splitlines() if "XDG_RUNTIME_DIR" not in line], err)
                    self.assertEqual(self.calls(), [])

    def test_no_library_is_loaded_from_the_current_folder_through_an_empty_or_relative_entry(self):
        empty = self.folder / "empty"
        empty.mkdir()
        for entries in (f"{empty}:", f":{empty}", f"{empty}::/nonexistent", ".", "lib:."):
            with self.subTest(entries):
                run = self.launcher.start(self, "ostrel1", empty, cwd=LOOPBACK, env={"LD_LIBRARY_PATH": entries})
                self.launcher.wait_windows(self.x, run)
                self.launcher.answer_message(self.x)
                status, stderr = self.finish(run)
                self.assertEqual(status, 1, stderr)
                self.assertEqual(len(stderr), 1, stderr)
                self.assertIn("Cannot load the Port library (libPort.so): no libPort.so in ", stderr[0])
                self.assertNotIn(LOOPBACK, stderr[0])
                relative = [entry for entry in entries.replace(";", ":").split(":") if not entry.startswith("/")]
                self.assertIn("; skipped as relative in LD_LIBRARY_PATH: " +
                              ", ".join(f'"{entry}"' for entry in relative), stderr[0])
                self.assertEqual(self.calls(), [])

    def test_a_library_that_is_not_a_regular_file_is_skipped(self):
        fifo = self.folder / "fifo"
        fifo.mkdir()
        os.mkfifo(fifo / "libPort.so")
        folder = self.folder / "folder"
        (folder / "libPort.so").mkdir(parents=True)
        for name, library in (("a FIFO", fifo), ("a folder", folder)):
            with self.subTest(name):
                run = self.launcher.start(self, "ostrel1", library, env={"QT_QPA_PLATFORM": "offscreen"})
                status, stderr = self.finish(run, timeout=5)
                self.assertEqual(status, 1, stderr)
                self.assertEqual(len(stderr), 1, stderr)
                self.assertIn(f"; skipped as not a regular file: {library}/libPort.so", stderr[0])

    def test_with_no_display_one_line_and_status_1(self):
        silent, number = silent_display()
        self.addCleanup(silent.close)
        for name, env, reason in (("DISPLAY empty", {"DISPLAY": ""}, None), ("no server", {"DISPLAY": ":999"}, None),
                                  ("bad platform", {"QT_QPA_PLATFORM": "nonesuch"}, None),
                                  ("never answers", {"DISPLAY": f"127.0.0.1:{number}"}, "no answer within 10 s")):
            with self.subTest(name):
                run = self.launcher.start(self, "ostrel1", LOOPBACK, env=env)
                status, stderr = self.finish(run, timeout=20)
                self.assertEqual(status, 1, stderr)  # not SIGABRT
                self.assertEqual(len(stderr), 1, stderr)
                self.assertTrue(stderr[0].startswith("ostrel1: no display could be opened ("), stderr)
                if reason:
                    self.assertTrue(stderr[0].endswith(reason), stderr)
                self.assertEqual(self.calls(), [])

    def test_where_nobody_can_answer_an_error_is_one_line_and_status_1(self):
        for platform in ("offscreen", "minimal"):
            for missing, calls in (("DTR", ["OPENCOM COM1,1200,N,8,1 = 1"]), ("RI", None)):
                with self.subTest(platform=platform, missing=missing):
                    self.log.unlink(missing_ok=True)
                    run = self.launcher.start(self, "ostrel1", os.path.join(WITHOUT, f"without-{missing}"),
                                              env={"QT_QPA_PLATFORM": platform})
                    status, stderr = self.finish(run, timeout=5)
                    self.assertEqual(status, 1, stderr)
                    stderr = apart_from_conditions(stderr)
                    self.assertEqual(len(stderr), 1, stderr)
                    self.assertIn(f"The entry point {missing} is missing", stderr[0])
                    if calls is not None:
                        self.assertEqual(self.calls(), calls)
                    self.assertNotIn("CLOSECOM", self.calls())


if __name__ == "__main__":
    unittest.main(verbosity=2)
