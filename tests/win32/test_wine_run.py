"""scripts/wine-run refuses to start wine wherever the machine's serial
devices (/dev/ttyS*, its consoles) would not be masked: a mask that cannot
be set, a mask that claims success but leaves a device as it is, the prefix
script run on its own, and a wineserver of the prefix started outside the
mask. Each time the program does not run and no prefix is made."""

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

    def assert_refused(self, command, env, said):
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertIn(said, run.stderr)
        self.assertNotIn("ran", run.stdout)
        self.assertFalse((self.prefix / ".vorlan-ready").exists())

    def test_refuses_without_a_mask(self):
        path = os.environ["PATH"]
        cases = (
            ("a mask that cannot be set", [WINE_RUN, f"--prefix={self.prefix}", "cmd", "/c", "echo ran"],
             {"PATH": f"{fake_mount(self.folder / 'failing', 32)}:{path}"}, "cannot mask /dev/ttyS"),
            ("a mask that sets nothing", [WINE_RUN, f"--prefix={self.prefix}", "cmd", "/c", "echo ran"],
             {"PATH": f"{fake_mount(self.folder / 'idle', 0)}:{path}"}, "is not masked"),
            ("the prefix script on its own", [WINE_PREFIX, self.prefix, "echo", "ran"], {}, "is not masked"),
        )
        for name, command, env, said in cases:
            with self.subTest(name):
                self.assert_refused(command, dict(os.environ, **env), said)
                self.assertFalse(self.prefix.exists())

    def test_refuses_a_wineserver_that_sees_the_devices(self):
        # A stand-in for the real devices: /dev/zero over them, in a
        # namespace of the server's own, so that no real one is ever near.
        self.prefix.mkdir()
        namespace = ["unshare", "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            namespace.append("--map-current-user")
        stand_in = 'for device in /dev/ttyS*; do mount --bind /dev/zero "$device" || exit 77; done; exec wineserver -f -p'
        server = subprocess.Popen(namespace + ["sh", "-c", stand_in], env=dict(os.environ, WINEPREFIX=str(self.prefix)),
                                  stderr=subprocess.PIPE, text=True)
        try:
            _, said = server.communicate(timeout=1)
        except subprocess.TimeoutExpired:
            self.addCleanup(server.communicate, timeout=10)
            self.addCleanup(server.terminate)
        else:
            self.skipTest(f"cannot set up the stand-in devices in a namespace: {said.strip()}")
        self.assert_refused([WINE_RUN, f"--prefix={self.prefix}", "cmd", "/c", "echo ran"], None,
                            f"the wineserver {server.pid} of {self.prefix} sees the real serial devices")


if __name__ == "__main__":
    unittest.main()
