"""The real ostrel1 under Xvfb with the serial Port library, on ptys of a
private devpts instance: another program's pty at the port's path is never
taken, a port that another program holds is taken once it is let go, the
serial programs of the system (minicom, picocom, tio) and ostrel1 never take
the port from each other, and a killed ostrel1 leaves its pty free to
others."""

import fcntl
import os
import signal
import subprocess
import termios
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness.design import Design
from harness.launchers import LauncherTestCase
from harness.ptys import PrivateDevpts, exclusive
from harness.waiting import end_process
from harness.xsession import wait_for

SERIAL = os.environ["VORLAN_SERIAL"]
TICK = Design().tick

# Each at 115200 baud, far from ostrel1's 1200: who set the port up shows.
PEERS = {
    "minicom": lambda path: ["minicom", "-D", path, "-b", "115200"],
    "picocom": lambda path: ["picocom", "-b", "115200", path],
    "tio": lambda path: ["tio", "-b", "115200", path],
}
# minicom takes no flock: only its lock file keeps it off a port.
LOCKED_BY = {"minicom": "LCK..", "picocom": "(flock)", "tio": "(flock)"}


def dead_pid():
    """The PID of a process that has gone."""
    process = subprocess.Popen(["true"])
    process.wait()
    return process.pid


def open_as_nobody(path):
    """Opens `path` as a user that is not root; gives what the open said."""
    opened = subprocess.run(["sh", "-c", 'exec 3<>"$1"', "sh", path], user=65534, group=65534,
                            capture_output=True, text=True)
    return "opened" if opened.returncode == 0 else opened.stderr.strip()


class SerialReconnectTest(LauncherTestCase):
    launcher_name = "native"

    @classmethod
    def setUpClass(cls):
        cls.devpts = PrivateDevpts()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.devpts.remove()

    def pty(self):
        made = self.devpts.pty()
        self.addCleanup(made.close)
        return made

    def start_on(self, path):
        run = self.launcher.start(self, "ostrel1", SERIAL, env={"PORT_COM1": path, "PORT_TRACE": "1"})
        window = self.launcher.wait_windows(self.x, run)[0]
        return run, window

    def close_window(self, run, window):
        """Gives the trace."""
        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)
        return "\n".join(stderr)

    def start_peer(self, name, path):
        """`name` on the port at `path`, on a console pty of its own whose
        output is read as it comes, so that the peer never blocks on it."""
        console = self.pty()
        slave = os.open(console.path, os.O_RDWR | os.O_NOCTTY)
        home = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=self.folder))
        peer = subprocess.Popen(PEERS[name](path), stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                                env=dict(os.environ, TERM="xterm", HOME=str(home)))
        os.close(slave)
        peer.said = b""

        def read():
            try:
                while chunk := os.read(console.master, 4096):
                    peer.said += chunk
            except OSError:
                pass
        threading.Thread(target=read, daemon=True).start()

        self.addCleanup(lambda: peer.poll() is None and end_process(peer))
        return peer

    def lock_file(self, port):
        return os.path.join(self.devpts.locks, "LCK.." + os.path.basename(port.path))

    def assert_left_alone(self, stranger):
        """Three ticks later, the stranger's settings are its own and its slave
        is free: no lock, no exclusive flag."""
        time.sleep(3 * TICK)
        self.assertEqual(termios.tcgetattr(stranger.master), stranger.original, "the stranger's settings changed")
        slave = os.open(stranger.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.assertFalse(exclusive(slave), "the stranger was made exclusive")
        finally:
            os.close(slave)

    def stranger_at(self, path):
        stranger = self.pty()
        self.assertEqual(stranger.path, path, "the pty number was not reused")
        return stranger

    def test_a_pty_that_vanished_is_not_taken_back_when_another_gets_its_number(self):
        mine = self.pty()
        run, window = self.start_on(mine.path)
        wait_for(lambda: mine.speed() == termios.B1200, 5, "the port to be opened")
        mine.close()
        time.sleep(1.5 * TICK)  # a tick sees it vanish and lets it go: the number is free
        stranger = self.stranger_at(mine.path)
        self.assert_left_alone(stranger)
        self.close_window(run, window)

    def test_a_pty_that_appears_after_the_start_is_not_taken(self):
        gone = self.pty()
        gone.close()
        run, window = self.start_on(gone.path)
        stranger = self.stranger_at(gone.path)
        self.assert_left_alone(stranger)
        self.close_window(run, window)

    def test_a_port_that_another_program_holds_is_taken_once_let_go(self):
        held = self.pty()
        holder = os.open(held.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run, window = self.start_on(held.path)
        time.sleep(1.5 * TICK)
        self.assertEqual(held.speed(), termios.B9600, "the held port was touched")
        os.close(holder)
        started = time.monotonic()
        wait_for(lambda: held.speed() == termios.B1200, 3, "the port to be taken once let go")
        self.assertLess(time.monotonic() - started, 1.5 * TICK)
        self.close_window(run, window)
        self.assertEqual(termios.tcgetattr(held.master), held.original, "closing did not restore the port")


    def test_ostrel1_and_the_systems_serial_programs_never_take_the_port_from_each_other(self):
        for name in PEERS:
            with self.subTest(name, first=name):
                port = self.pty()
                peer = self.start_peer(name, port.path)
                wait_for(lambda: port.speed() == termios.B115200, 5, f"{name} to set the port up")
                run, window = self.start_on(port.path)
                time.sleep(2 * TICK + 0.5)  # the open and two ticks
                self.assertEqual(port.speed(), termios.B115200, f"ostrel1 took the port from {name}")
                trace = self.close_window(run, window)
                self.assertIn(f"in use by {name} (PID {peer.pid})", trace)
                self.assertIn(LOCKED_BY[name], trace)
                self.assertEqual(port.speed(), termios.B115200, f"closing ostrel1 touched {name}'s port")
                self.assertIsNone(peer.poll(), f"{name} ended")
            with self.subTest(name, first="ostrel1"):
                port = self.pty()
                run, window = self.start_on(port.path)
                wait_for(lambda: port.speed() == termios.B1200, 5, "ostrel1 to open the port")
                peer = self.start_peer(name, port.path)
                try:
                    peer.wait(3)
                except subprocess.TimeoutExpired:
                    pass
                self.assertEqual(port.speed(), termios.B1200, f"{name} took the port: {peer.said[-300:]!r}")
                self.assertIsNotNone(peer.poll(), f"{name} runs on ostrel1's port")
                self.assertNotEqual(peer.returncode, 0)
                self.assertEqual(int(open(self.lock_file(port)).read()), run.pid)
                self.close_window(run, window)
                self.assertEqual(termios.tcgetattr(port.master), port.original, "closing did not restore the port")
                self.assertFalse(os.path.exists(self.lock_file(port)), "the lock file was left behind")

    def test_a_killed_ostrel1_leaves_its_pty_to_others_and_to_its_next_start(self):
        port = self.pty()
        os.chmod(port.path, 0o666)
        run, window = self.start_on(port.path)
        wait_for(lambda: port.speed() == termios.B1200, 5, "the port to be opened")
        os.kill(run.pid, signal.SIGKILL)
        self.finish(run)
        slave = os.open(port.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.assertFalse(exclusive(slave), "the pty was left exclusive")
        os.close(slave)
        self.assertEqual(open_as_nobody(port.path), "opened")
        # The lock file names the killed process; the next start removes it.
        self.assertEqual(int(open(self.lock_file(port)).read()), run.pid)
        again, window = self.start_on(port.path)
        wait_for(lambda: port.speed() == termios.B1200, 5, "the port to be taken again")
        self.assertEqual(int(open(self.lock_file(port)).read()), again.pid)
        self.close_window(again, window)
        self.assertFalse(os.path.exists(self.lock_file(port)))

    def test_a_pty_left_exclusive_is_taken_back_only_from_a_holder_that_is_gone(self):
        for name, stale_lock, taken in (("a stale lock", True, True), ("no lock", False, False)):
            with self.subTest(name):
                port = self.pty()
                # As a holder that set TIOCEXCL and was killed would leave it.
                slave = os.open(port.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                fcntl.ioctl(slave, termios.TIOCEXCL)
                os.close(slave)
                if stale_lock:
                    with open(self.lock_file(port), "w") as lock:
                        lock.write(f"{dead_pid():10d}\n")
                run, window = self.start_on(port.path)
                if taken:
                    wait_for(lambda: port.speed() == termios.B1200, 5, "the port to be taken back")
                else:
                    time.sleep(2 * TICK + 0.5)
                    self.assertEqual(port.speed(), termios.B9600, "the port was taken from its holder")
                slave = os.open(port.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                self.assertEqual(exclusive(slave), not taken)
                os.close(slave)
                trace = self.close_window(run, window)
                if not taken:
                    self.assertIn("in use by another program (TIOCEXCL)", trace)


if __name__ == "__main__":
    unittest.main(verbosity=2)
