"""vorlan-check-port against Port libraries: those that keep the contract
(the loopback plug, the serial library on a pty of the test's own under the
serial mask, BrokenPort.cpp built plain) pass with status 0; each build of
BrokenPort.cpp that breaks it in one way is reported so, with status 1,
within the checker's own deadlines; what is not a library is a usage error.
Natively, or under wine when VORLAN_WINE_RUN is set, with the Windows builds."""

import os
import subprocess
import tempfile
import termios
import unittest
from pathlib import Path

from harness.ptys import cook, wine_com_on_a_pty
from harness.serial_mask import masked, why_not_masked

CHECKER = os.environ["VORLAN_CHECKER"]
WINE_RUN = os.environ.get("VORLAN_WINE_RUN")
PREFIX = os.environ.get("VORLAN_WINEPREFIX")
LIBRARY = "Port.dll" if WINE_RUN else "libPort.so"
BROKEN = {Path(folder).name.removeprefix("broken-"): Path(folder) / LIBRARY
          for folder in os.environ["VORLAN_BROKEN"].split(":")}
CORRECT = Path(os.environ["VORLAN_CORRECT"]) / LIBRARY
LOOPBACK = Path(os.environ["VORLAN_LOOPBACK"]) / LIBRARY
SERIAL = os.environ.get("VORLAN_SERIAL")
EXAMPLE = Path(os.environ["VORLAN_EXAMPLE"]) / LIBRARY
# Far beyond the checker's own deadlines (3 s a call, 10 s a load): a run
# that needs this long hangs.
HANG = 120

# Each broken build: what its breach lines may be about (every one names
# one of these), and lines the checker must say of it.
BREACHES = {
    "no_ri": (["RI"], ["breach: the entry point RI is missing"]),
    "input_range": (["CTS", "DSR", "DCD", "RI"],
                    ["breach: DSR() in refresh 1 returned 7: an input gives 0 (off), 1 (on) or 2 (unknown)",
                     "breach: RI() before OPENCOM returned 7"]),
    "opencom_result": (["OPENCOM"], ["breach: OPENCOM(settings) returned 5: OPENCOM gives 1 (opened) or 0 (not)"]),
    "slow_cts": (["CTS"], ["breach: CTS took ", " ms at its slowest in 5 refreshes, more than 5 ms (PORT_CALL_LIMIT_MS"]),
    "blocking_dcd": (["DCD"], ["breach: DCD() in refresh 1 did not return within 3 s: it blocks"]),
    "crash_before_open": (["RI() before OPENCOM"], ["breach: RI() before OPENCOM did not return: the process "]),
    "crash_after_close": (["STATUS"], ["breach: STATUS(text, 512) after CLOSECOM did not return: the process "]),
    "open_twice": (["OPENCOM"], ["breach: OPENCOM(settings) a second time did not return: the process "]),
    "status_overrun": (["STATUS"], ["breach: STATUS(text, 1) wrote past the end of its 1-byte buffer",
                                    "breach: STATUS(text, 8) wrote past the end of its 8-byte buffer"]),
    "status_no_nul": (["STATUS"], ["breach: STATUS(text, 1) left no NUL within its 1-byte buffer",
                                   "breach: STATUS(text, 512) in refresh 1 left no NUL"]),
    "status_count": (["STATUS"], ['breach: STATUS(text, 512) in refresh 1 returned 21 but wrote 18 bytes before the '
                                  'NUL: "BrokenPort is open"']),
    "status_null": (["STATUS"], ["breach: STATUS(NULL, 512) did not return: the process "]),
    "crash_on_load": (["loading"], ["breach: loading the library did not return: the process "]),
    "prints": (["standard output"],
               ['breach: the library wrote to standard output during OPENCOM(settings): "opening COM1,1200,N,8,1']),
    "decorated": (["exported only as"],
                  ["breach: the entry point CTS is missing: exported only as CTS@0; export it undecorated",
                   '(a .def file with "OPENCOM = OPENCOM@4", or link with -Wl,--kill-at)']),
    "cdecl": (["__cdecl"], ["breach: OPENCOM took 0 of its 4 bytes of arguments off the stack: it is built __cdecl",
                            "breach: DTR took 0 of its 4 bytes"]),
}
WINDOWS_ONLY = {"decorated", "cdecl"}
# Windows' loader catches a crash in a DLL's start-up code and refuses the
# DLL: the checker cannot load it, and says what Windows said.
REFUSED_BY_WINDOWS = {"crash_on_load": "No access to memory location (error 998)"}


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def check(library, *options, env=None, cwd=None):
    """The checker's run on `library`: (status, lines of its output, its errors)."""
    if WINE_RUN:
        command = [WINE_RUN, f"--prefix={PREFIX}", CHECKER, *options, windows_path(library)]
    else:
        command = [CHECKER, *options, str(library)]
    run = subprocess.run(command, capture_output=True, text=True, timeout=HANG, env=env, cwd=cwd)
    return run.returncode, run.stdout.splitlines(), run.stderr


class BrokenLibrariesTest(unittest.TestCase):
    def test_each_breach_is_reported_and_nothing_else(self):
        self.assertEqual(set(BROKEN), set(BREACHES) if WINE_RUN else set(BREACHES) - WINDOWS_ONLY,
                         "a broken build without its case, or a case without its build")
        for name, library in BROKEN.items():
            about, expected = BREACHES[name]
            with self.subTest(name):
                status, lines, stderr = check(library)
                said = "\n".join(lines)
                if WINE_RUN and name in REFUSED_BY_WINDOWS:
                    self.assertEqual(status, 2, said + stderr)
                    self.assertIn("is not a Port library it can load: ", stderr)
                    self.assertIn(REFUSED_BY_WINDOWS[name], stderr)
                    continue
                self.assertEqual(status, 1, said + stderr)
                for text in expected:
                    self.assertIn(text, said)
                self.assertRegex(lines[-1], r"^verdict: .* breaks the Port contract: \d+ breach(es)?$")
                for line in lines:
                    if line.startswith("breach: "):
                        self.assertTrue(any(word in line for word in about), line)


    def test_the_settings_given_reach_opencom(self):
        status, lines, _ = check(BROKEN["prints"], "--settings", "COM2,9600,E,7,2")
        self.assertEqual(status, 1)
        self.assertIn('OPENCOM(settings): "opening COM2,9600,E,7,2', "\n".join(lines))
        self.assertIn('with OPENCOM("COM2,9600,E,7,2")', lines[0])


class KeptContractTest(unittest.TestCase):
    def assert_kept(self, library, *options, env=None, cwd=None):
        status, lines, stderr = check(library, *options, env=env, cwd=cwd)
        said = "\n".join(lines)
        self.assertEqual(status, 0, said + stderr)
        self.assertFalse([line for line in lines if line.startswith("breach")], said)
        self.assertRegex(lines[-1], r"^verdict: .* keeps the Port contract$")
        return lines

    def test_the_plain_build_and_the_loopback_plug_keep_it(self):
        for library in (CORRECT, LOOPBACK):
            with self.subTest(library):
                lines = self.assert_kept(library, "--refreshes", "3")
                self.assertIn("and 3 refreshes", lines[0])

    def test_the_example_library_keeps_it(self):
        # It reads its input lines from COM1-in.txt in the current folder
        # and writes its outputs beside it.
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "COM1-in.txt").write_text("CTS=1\nDSR=0\nDCD=0\nRI=1\n")
            self.assert_kept(EXAMPLE, cwd=folder)
            self.assertIn("RTS", (Path(folder) / "COM1-out.txt").read_text())

    @unittest.skipIf(WINE_RUN, "under wine the serial Port.dll is SerialUnderWineTest's")
    def test_the_serial_library_keeps_it_on_a_pty(self):
        if not SERIAL:
            self.skipTest("no serial library in this build")
        if why := why_not_masked():
            self.skipTest(why)
        master, slave = os.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, master)
        original = cook(master)
        self.assertTrue(path.startswith("/dev/pts/"), path)
        env = dict(os.environ, PORT_COM1=path)
        run = subprocess.run(masked([CHECKER, Path(SERIAL) / LIBRARY]), capture_output=True, text=True,
                             timeout=HANG, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertRegex(run.stdout.splitlines()[-1], r"^verdict: .* keeps the Port contract$")
        # The port opened: the refreshes ran on the pty, not on a port that
        # failed to open; and each CLOSECOM gave the pty its settings back.
        self.assertNotIn("did not open", run.stdout)
        self.assertEqual(termios.tcgetattr(master), original)


@unittest.skipUnless(WINE_RUN, "under wine only")
class SerialUnderWineTest(unittest.TestCase):
    def test_the_serial_port_dll_keeps_it_on_a_pty(self):
        # The prefix's COM1 on a pty of the test's own; wine-run masks /dev/ttyS*.
        wine_com_on_a_pty(self, PREFIX)
        status, lines, stderr = check(Path(SERIAL) / LIBRARY)
        said = "\n".join(lines)
        self.assertEqual(status, 0, said + stderr)
        self.assertRegex(lines[-1], r"^verdict: .* keeps the Port contract$")
        self.assertNotIn("did not open", said)


class UsageTest(unittest.TestCase):
    def test_what_is_not_a_library_is_a_usage_error(self):
        with tempfile.TemporaryDirectory() as folder:
            text = Path(folder) / LIBRARY
            text.write_text("not a library\n")
            cases = [(str(text),), (str(Path(folder) / "missing" / LIBRARY),), (), ("--refreshes", "0", str(CORRECT)),
                     ("--bogus", str(CORRECT)), (str(CORRECT), str(CORRECT))]
            for arguments in cases:
                with self.subTest(arguments):
                    if WINE_RUN:
                        arguments = tuple(windows_path(a) if a.startswith("/") else a for a in arguments)
                        command = [WINE_RUN, f"--prefix={PREFIX}", CHECKER, *arguments]
                    else:
                        command = [CHECKER, *arguments]
                    run = subprocess.run(command, capture_output=True, text=True, timeout=HANG)
                    self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                    self.assertNotIn("verdict", run.stdout)
                    self.assertIn("vorlan-check-port: ", run.stderr)

    def test_help(self):
        run = subprocess.run([WINE_RUN, f"--prefix={PREFIX}", CHECKER, "--help"] if WINE_RUN else [CHECKER, "--help"],
                             capture_output=True, text=True, timeout=HANG)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("usage: vorlan-check-port", run.stdout)
        self.assertIn("--settings", run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
