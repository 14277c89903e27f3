"""scripts/wine-run refuses to start wine wherever the machine's serial
devices (/dev/ttyS*, its consoles) would not be masked: a mask that cannot
be set, a mask that claims success but sets nothing, the prefix script run
on its own, and a wineserver of the prefix started outside the mask. Each
time the program does not run and no prefix is made.

Every case runs where each /dev/ttyS* is already /dev/zero, in a namespace
of the case's own: what wine-run takes for an unmasked device is never a
real one, even if a refusal were to fail."""

import glob
import os
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness.serial_mask import why_not_masked

WINE_RUN = Path(os.environ["VORLAN_WINE_RUN"])
WINE_PREFIX = WINE_RUN.parent / "wine-prefix"
SERIAL_DEVICES = glob.glob("/dev/ttyS*")
STAND_IN = 'for device in /dev/ttyS*; do mount --bind /dev/zero "$device" || exit 77; done; exec "$@"'


def with_stand_in_devices(command):
    """`command` in a mount namespace of its own in which each /dev/ttyS* is /dev/zero."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        namespace.append("--map-current-user")
    return namespace + ["sh", "-c", STAND_IN, "stand-in"] + [str(part) for part in command]


def fake_mount(folder, status):
    """A folder holding a `mount` that does nothing and exits with `status`."""
    folder.mkdir()
    mount = folder / "mount"
    mount.write_text(f"#!/bin/sh\nexit {status}\n")
    mount.chmod(mount.stat().st_mode | stat.S_IXUSR)
    return folder


@unittest.skipUnless(SERIAL_DEVICES, "no /dev/ttyS* on this machine: there is nothing to mask")
@unittest.skipIf(why_not_masked(), why_not_masked())
class WineRunRefusesUnmaskedTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="vorlan-wine-run-")
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.prefix = self.folder / "prefix"

    def assert_refused(self, command, said):
        run = subprocess.run(with_stand_in_devices(command), capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertNotEqual(run.returncode, 77, f"cannot set up the stand-in devices: {run.stderr}")
        self.assertIn(said, run.stderr)
        self.assertNotIn("ran", run.stdout)
        self.assertFalse((self.prefix / ".vorlan-ready").exists())

    def test_refuses_without_a_mask(self):
        run_program = [WINE_RUN, f"--prefix={self.prefix}", "cmd", "/c", "echo ran"]
        path = os.environ["PATH"]
        cases = (
            ("a mask that cannot be set", ["env", f"PATH={fake_mount(self.folder / 'failing', 32)}:{path}"]
             + run_program, "cannot mask /dev/ttyS"),
            ("a mask that sets nothing", ["env", f"PATH={fake_mount(self.folder / 'idle', 0)}:{path}"]
             + run_program, "is not masked"),
            ("the prefix script on its own", [WINE_PREFIX, self.prefix, "echo", "ran"], "is not masked"),
        )
        for name, command, said in cases:
            with self.subTest(name):
                self.assert_refused(command, said)
                self.assertFalse(self.prefix.exists())

    def test_refuses_a_wineserver_that_sees_the_devices(self):
        self.prefix.mkdir()
        server = subprocess.Popen(with_stand_in_devices(["wineserver", "-f", "-p"]),
                                  env=dict(os.environ, WINEPREFIX=str(self.prefix)), stderr=subprocess.PIPE, text=True)
        try:
            _, said = server.communicate(timeout=1)
        except subprocess.TimeoutExpired:
            self.addCleanup(server.communicate, timeout=10)
            self.addCleanup(server.terminate)
        else:
            self.skipTest(f"cannot start a wineserver on the stand-in devices: {said.strip()}")
        self.assert_refused([WINE_RUN, f"--prefix={self.prefix}", "cmd", "/c", "echo ran"],
                            f"the wineserver {server.pid} of {self.prefix} sees the real serial devices")


if __name__ == "__main__":
    unittest.main()
