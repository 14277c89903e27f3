"""The ports files of the serial library, through the library itself: the
serial probe opens COM200 (whose own device, /dev/ttyS199 or \\\\.\\COM200,
is nowhere) with PORT_TRACE on, and the trace says which device the library
tried. Every name points at a pty or at a path where nothing is, so no case
can reach a real serial device. Natively, the user's file lives in a private
XDG_CONFIG_HOME or HOME and the system's /etc/vorlan/ports in an overlay of
/etc in a private mount namespace; under wine, the file is the test prefix's
%APPDATA%\\Vorlan\\ports.ini."""

import os
import shutil
import socket
import subprocess
import tempfile
import termios
import time
import unittest
from pathlib import Path

PROBE = os.environ["VORLAN_PROBE"]
WINE_RUN = os.environ.get("VORLAN_WINE_RUN")
PREFIX = os.environ.get("VORLAN_WINEPREFIX")
SERIAL_LIBRARY = os.environ.get("VORLAN_SERIAL_LIBRARY")
SETTINGS = "COM200,1200,N,8,1"
OWN_DEVICE = "\\\\.\\COM200" if WINE_RUN else "/dev/ttyS199"
BY_ID = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
NOWHERE = "/nonexistent/vorlan"


def tried(stderr):
    """The devices that the trace says the library tried, in order."""
    devices = []
    for line in stderr.splitlines():
        if line.startswith("Port: ") and (": no device" in line or ": connecting" in line or ": open" in line):
            devices.append(line[len("Port: "):].split(": ")[0])
    return devices


def problems(stderr):
    return [line for line in stderr.splitlines()
            if "line ignored" in line or "cannot be read" in line or ": not read" in line]


def broken(port, where):
    """The port's condition when the ports file that was to name it cannot."""
    return f"{port}: not opened: {where}. Mend the ports file, or name the port with PORT_{port}"


class Files:
    """A private place for the ports files and the environment that points
    the library at it."""

    def __init__(self, test):
        self.folder = Path(tempfile.mkdtemp(prefix="vorlan-ports-"))
        test.addCleanup(shutil.rmtree, self.folder)
        self.env = {key: value for key, value in os.environ.items() if not key.startswith("PORT_COM")}
        self.env["PORT_TRACE"] = "1"
        if WINE_RUN:
            roaming = sorted((Path(PREFIX) / "drive_c/users").glob("*/AppData/Roaming"))
            roaming = [folder for folder in roaming if folder.parent.parent.name != "Public"]
            if not roaming:
                test.fail(f"no AppData\\Roaming folder in the prefix {PREFIX}")
            self.user = roaming[0] / "Vorlan" / "ports.ini"
            # As the library names it: %APPDATA% as wine sets it.
            self.shown = f"C:\\users\\{roaming[0].parent.parent.name}\\AppData\\Roaming\\Vorlan\\ports.ini"
            self.user.parent.mkdir(exist_ok=True)
            # The prefix is shared: a run that was killed may have left one.
            self.user.unlink(missing_ok=True)
            test.addCleanup(self.user.unlink, missing_ok=True)
        else:
            self.env["XDG_CONFIG_HOME"] = str(self.folder / "config")
            self.env["HOME"] = str(self.folder / "home")
            self.user = self.folder / "config" / "vorlan" / "ports"
            self.user.parent.mkdir(parents=True)
            self.shown = str(self.user)

    def write(self, text, path=None):
        path = path or self.user
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode())


def probe(env, prefix=(), timeout=60):
    command = [PROBE, SETTINGS]
    if WINE_RUN:
        command = [WINE_RUN, f"--prefix={PREFIX}"] + command
    run = subprocess.run(list(prefix) + command, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                         timeout=timeout)
    if run.returncode != 0:
        raise AssertionError(f"the probe ended with {run.returncode}: {run.stderr}")
    return run.stdout.split(), run.stderr


class PortsFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not WINE_RUN and os.path.exists(OWN_DEVICE):
            raise unittest.SkipTest(f"{OWN_DEVICE} exists here: COM200 would reach a real device")
        if os.path.exists(BY_ID):
            raise unittest.SkipTest(f"{BY_ID} exists here")

    def test_a_file_names_the_port_and_the_environment_wins(self):
        cases = [
            # (what, the file or None for none, PORT_COM200, the device tried)
            ("no file: the port's own device", None, None, OWN_DEVICE),
            ("an empty file", "", None, OWN_DEVICE),
            ("a device path", f"COM200={NOWHERE}/a\n", None, f"{NOWHERE}/a"),
            ("a by-id path", f"COM200={BY_ID}\n", None, BY_ID),
            ("the environment wins", f"COM200={NOWHERE}/file\n", f"{NOWHERE}/environment", f"{NOWHERE}/environment"),
            ("an empty variable does not", f"COM200={NOWHERE}/file\n", "", f"{NOWHERE}/file"),
            ("a blank variable does not", f"COM200={NOWHERE}/file\n", " \t ", f"{NOWHERE}/file"),
            ("the variable's blanks are not part of its name", None, f"  {NOWHERE}/spaced \t", f"{NOWHERE}/spaced"),
            ("comments, blanks, other ports, CRLF, spaces",
             f"# COM200={NOWHERE}/commented\r\n\r\n   # indented\r\nCOM1={NOWHERE}/other\r\n"
             f"  com200 =  {NOWHERE}/b  \r\n", None, f"{NOWHERE}/b"),
            ("a byte order mark, as Notepad writes", f"\ufeffCOM200={NOWHERE}/marked", None, f"{NOWHERE}/marked"),
            ("a name with '#' in it", f"COM200={NOWHERE}/#2\n", None, f"{NOWHERE}/#2"),
        ]
        if WINE_RUN:
            cases.append(("a COM name", "COM200=COM201\n", None, "\\\\.\\COM201"))
        for what, text, variable, expected in cases:
            with self.subTest(what):
                files = Files(self)
                if text is not None:
                    files.write(text)
                if variable is not None:
                    files.env["PORT_COM200"] = variable
                files.env["SERIAL_PROBE_STATUS"] = "1"
                out, err = probe(files.env)
                self.assertEqual(tried(err)[:1], [expected], err)
                self.assertEqual(problems(err), [], err)
                # No device is there: the words name what to change.
                namer = ("PORT_COM200" if variable and variable.strip() else
                         files.shown if expected != OWN_DEVICE else None)
                status = " ".join(out)
                if namer:
                    self.assertIn(f"It is taken when it appears; {namer} may name another", status)
                else:
                    self.assertIn("Name your port with PORT_COM200", status)

    def test_a_malformed_line_is_reported_and_ignored(self):
        cases = [
            # (the line, the reason given)
            (f"COM200 {NOWHERE}/x", "not of the form COMn=NAME"),
            (f"PORT200={NOWHERE}/x", "not a port name (COM1 to COM256) before '='"),
            (f"COM0={NOWHERE}/x", "not a port name"),
            (f"COM257={NOWHERE}/x", "not a port name"),
            ("COM200=", "no name after '='"),
            (f"COM200={NOWHERE}/x  # the bench adapter", "a comment goes on a line of its own"),
            ("[ports]", "not of the form COMn=NAME"),
            ("; an ini comment", "not of the form COMn=NAME"),
        ]
        for line, reason in cases:
            with self.subTest(line):
                files = Files(self)
                files.env["SERIAL_PROBE_STATUS"] = "1"
                # The malformed line first: it must not stand in for the good one.
                files.write(f"{line}\nCOM200={NOWHERE}/good\n")
                out, err = probe(files.env)
                # The port's condition in words says it too.
                self.assertIn(f"{files.shown}:1: {reason}", " ".join(out))
                self.assertEqual(tried(err)[:1], [f"{NOWHERE}/good"], err)
                self.assertEqual(len(problems(err)), 1, err)
                self.assertIn(f"{files.shown}:1: {reason}", problems(err)[0])
                self.assertTrue(problems(err)[0].endswith(f"line ignored: {line}"), err)

        with self.subTest("a second line for the port"):
            files = Files(self)
            files.write(f"COM200={NOWHERE}/first\nCOM200={NOWHERE}/second\n")
            out, err = probe(files.env)
            self.assertEqual(tried(err)[:1], [f"{NOWHERE}/first"], err)
            self.assertEqual(len(problems(err)), 1, err)
            self.assertIn(":2: COM200 is named on line 1 already, line ignored", err)

        with self.subTest("a malformed line of another port alone: the port's own device"):
            files = Files(self)
            files.write(f"COM201:{NOWHERE}/x\n")
            out, err = probe(files.env)
            self.assertEqual(tried(err)[:1], [OWN_DEVICE], err)
            self.assertEqual(len(problems(err)), 1, err)

    def test_a_file_that_was_to_name_the_port_and_cannot_opens_nothing(self):
        big = f"COM200={NOWHERE}/big\n" + "#" * (64 * 1024) + "\n"
        cases = [
            # (what, the file's text, where the condition says it is wrong, the problem reported)
            ("its line malformed", f"# the bench\nCOM200:{NOWHERE}/x\n",
             "line 2: not of the form COMn=NAME", ":2: not of the form COMn=NAME, line ignored: COM200:"),
            ("its line with no name", f"COM1={NOWHERE}/other\n  com200 =  \n",
             "line 2: no name after '='", ":2: no name after '=', line ignored: com200 ="),
            ("its line with a comment after the name", f"COM200={NOWHERE}/x # bench\n",
             "line 1: a comment goes on a line of its own", ":1: a comment goes on a line of its own"),
            ("larger than is read", big, "larger than 64 KiB: not read", ": larger than 64 KiB: not read"),
        ]
        for what, text, where, problem in cases:
            with self.subTest(what):
                files = Files(self)
                files.env["SERIAL_PROBE_STATUS"] = "1"
                files.write(text)
                out, err = probe(files.env)
                self.assertNotIn(OWN_DEVICE, err)
                self.assertEqual(tried(err), [], err)
                self.assertEqual(len(problems(err)), 1, err)
                self.assertIn(f"{files.shown}{problem}", problems(err)[0])
                joined = " ".join(out)
                self.assertIn(broken("COM200", f"{files.shown}, {where}" if where.startswith("line ")
                                     else f"{files.shown}: {where}"), joined)
                # Told once, in the condition: not again after it.
                self.assertEqual(joined.count(files.shown), 1, joined)
                self.assertIn("inputs 2 2 2 2", joined)

        with self.subTest("PORT_COM200 still names it"):
            files = Files(self)
            files.write(f"COM200:{NOWHERE}/x\n")
            files.env["PORT_COM200"] = f"{NOWHERE}/environment"
            out, err = probe(files.env)
            self.assertEqual(tried(err)[:1], [f"{NOWHERE}/environment"], err)

    @unittest.skipIf(WINE_RUN, "Linux only: file modes")
    def test_an_unreadable_file_opens_nothing(self):
        if os.getuid() == 0:
            self.skipTest("root reads a file of any mode")
        files = Files(self)
        files.env["SERIAL_PROBE_STATUS"] = "1"
        files.write(f"COM200={NOWHERE}/x\n")
        files.user.chmod(0)
        out, err = probe(files.env)
        self.assertNotIn(OWN_DEVICE, err)
        self.assertEqual(len(problems(err)), 1, err)
        self.assertIn(f"{files.shown}: cannot be read: Permission denied", err)
        self.assertIn(broken("COM200", f"{files.shown}: cannot be read: Permission denied"), " ".join(out))

    @unittest.skipIf(WINE_RUN, "Linux only: FIFOs, links and ptys")
    def test_only_a_regular_file_is_read_and_nothing_hangs(self):
        def link_to_dotfiles(path, folder):
            (folder / "dotfiles").write_text(f"COM200={NOWHERE}/linked\n")
            path.symlink_to(folder / "dotfiles")

        # The test's own terminal, never a serial device.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        cases = [
            # (what, how it is planted at the path, what the path leads to, or None when it is read)
            ("a FIFO", lambda path, _: os.mkfifo(path), "a FIFO"),
            ("a link to a terminal", lambda path, _: path.symlink_to(os.ttyname(slave)), "a character device"),
            ("a folder", lambda path, _: path.mkdir(), "a folder"),
            ("a link to a regular file, as dotfiles are", link_to_dotfiles, None),
        ]
        for what, plant, kind in cases:
            with self.subTest(what):
                files = Files(self)
                files.env["SERIAL_PROBE_STATUS"] = "1"
                plant(files.user, files.folder)
                # A read that waits fails here rather than blocking the test.
                out, err = probe(files.env, timeout=10)
                if kind is None:
                    self.assertEqual(tried(err)[:1], [f"{NOWHERE}/linked"], err)
                    self.assertEqual(problems(err), [], err)
                    continue
                not_read = f"{files.shown}: not a regular file ({kind}): not read"
                self.assertEqual(problems(err), [f"Port: {not_read}"], err)
                self.assertNotIn(OWN_DEVICE, err)
                self.assertIn(broken("COM200", not_read), " ".join(out))

    def test_a_url_names_a_remote_port(self):
        with socket.create_server(("127.0.0.1", 0)) as server:
            server.settimeout(0.1)
            files = Files(self)
            files.write(f"COM200=rfc2217://127.0.0.1:{server.getsockname()[1]}\n")
            command = [PROBE, SETTINGS]
            if WINE_RUN:
                command = [WINE_RUN, f"--prefix={PREFIX}"] + command
            holder = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, env=files.env)
            self.addCleanup(lambda: holder.poll() is None and holder.kill())
            self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "1"])
            # The library connects as it is called, at each poll.
            started = time.monotonic()
            while True:
                holder.stdout.readline()
                try:
                    server.accept()[0].close()
                    break
                except TimeoutError:
                    self.assertLess(time.monotonic() - started, 10, "the library did not connect to the server")
                holder.stdin.write("\n")
                holder.stdin.flush()
            out, err = holder.communicate("", timeout=20)
            self.assertEqual(holder.returncode, 0, err)
            self.assertEqual(problems(err), [], err)

    @unittest.skipIf(WINE_RUN, "a pty as a COM port is the serial_win32_pty test's")
    def test_the_named_pty_is_opened(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        files = Files(self)
        files.write(f"COM200={os.ttyname(slave)}\n")
        command = [PROBE, SETTINGS]
        holder = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, env=files.env)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().split(), ["OPENCOM", "1"])
        holder.stdout.readline()
        attributes = termios.tcgetattr(master)
        self.assertEqual((attributes[4], attributes[5]), (termios.B1200, termios.B1200))
        out, err = holder.communicate("", timeout=20)
        self.assertEqual(holder.returncode, 0, err)

    @unittest.skipIf(WINE_RUN, "Linux only: the file in HOME when XDG_CONFIG_HOME is unset or relative")
    def test_without_xdg_config_home_the_file_is_in_home(self):
        for config in (None, "relative/config"):
            with self.subTest(XDG_CONFIG_HOME=config):
                files = Files(self)
                files.write(f"COM200={NOWHERE}/config\n")
                files.write(f"COM200={NOWHERE}/home\n", Path(files.env["HOME"]) / ".config/vorlan/ports")
                if config is None:
                    del files.env["XDG_CONFIG_HOME"]
                else:
                    files.env["XDG_CONFIG_HOME"] = config
                out, err = probe(files.env)
                self.assertEqual(tried(err)[:1], [f"{NOWHERE}/home"], err)

    @unittest.skipIf(WINE_RUN, "Linux only: /etc/vorlan/ports")
    def test_the_system_file_after_the_users(self):
        if os.getuid() != 0:
            self.skipTest("needs root: /etc/vorlan/ports is an overlay of /etc in a private mount namespace")
        files = Files(self)
        upper, work = files.folder / "etc", files.folder / "work"
        work.mkdir()
        files.write(f"COM200={NOWHERE}/system\nCOM201 {NOWHERE}/malformed\n", upper / "vorlan" / "ports")
        overlay = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   f'mount -t overlay overlay -o "lowerdir=/etc,upperdir={upper},workdir={work}" /etc && exec "$@"',
                   "overlay"]
        cases = [
            ("no file of the user's", None, f"{NOWHERE}/system", 1),
            ("the user's names another port", f"COM1={NOWHERE}/user\n", f"{NOWHERE}/system", 1),
            # The system's file is not read, so its malformed line is not reported.
            ("the user's names this port", f"COM200={NOWHERE}/user\n", f"{NOWHERE}/user", 0),
        ]
        for what, text, expected, reported in cases:
            with self.subTest(what):
                files.user.unlink(missing_ok=True)
                if text is not None:
                    files.write(text)
                out, err = probe(files.env, overlay)
                self.assertEqual(tried(err)[:1], [expected], err)
                self.assertEqual(len(problems(err)), reported, err)
                if reported:
                    self.assertIn("/etc/vorlan/ports:2: not of the form COMn=NAME", err)

    @unittest.skipIf(WINE_RUN or not SERIAL_LIBRARY, "in-process: the native library")
    def test_a_problem_is_reported_once_however_often_the_port_is_opened(self):
        cases = [
            # (the file, the device tried at each OPENCOM, or None for none)
            (f"COM200 {NOWHERE}/x\nCOM200={NOWHERE}/good\n", f"{NOWHERE}/good"),
            (f"COM200 {NOWHERE}/x\n", None),
        ]
        script = ("import ctypes, sys\n"
                  "port = ctypes.CDLL(sys.argv[1])\n"
                  "for _ in range(3):\n"
                  f"    print(port.OPENCOM(b'{SETTINGS}'), port.CTS(), port.DSR(), port.DCD(), port.RI())\n"
                  "    port.CLOSECOM()\n")
        for text, device in cases:
            with self.subTest(text):
                files = Files(self)
                files.write(text)
                run = subprocess.run([os.environ.get("VORLAN_PYTHON", "python3"), "-c", script, SERIAL_LIBRARY],
                                     capture_output=True, text=True, env=files.env, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)
                if device:
                    self.assertEqual(tried(run.stderr).count(device), 3, run.stderr)
                else:
                    self.assertEqual(tried(run.stderr), [], run.stderr)
                    self.assertNotIn(OWN_DEVICE, run.stderr)
                # Neither device is there: OPENCOM fails, and the inputs are unknown.
                self.assertEqual(run.stdout.split("\n")[:3], ["0 2 2 2 2"] * 3, run.stdout)
                self.assertEqual(len(problems(run.stderr)), 1, run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
