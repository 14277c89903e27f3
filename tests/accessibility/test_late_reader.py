"""A screen reader that starts after ostrel1 finds it on the accessibility
bus, on X11 and on Wayland alike: the program runs with no reader and no
QT_LINUX_ACCESSIBILITY_ALWAYS_ON, absent from the bus; then the bus's
IsEnabled turns on, as Orca turns it on when it starts, and the program
joins. (Qt 6.4 reaches the bus differently on the two: on X11 through the
address on the root window, on Wayland by asking the bus itself.)

Needs Debian's python3 with python3-pyatspi; the Wayland case needs weston
and skips, saying so, without it."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness.screen_reader import BUS_LAUNCHER
from harness.xsession import XSession, wait_for

BIN = os.environ["VORLAN_BIN"]
SCRIPTED = os.environ["VORLAN_SCRIPTED"]


# In a process of its own each time: Atspi keeps the first bus it found.
LIST_APPLICATIONS = """
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    child = desktop.get_child_at_index(i)
    if child is not None:
        print(child.get_name())
"""


def on_the_bus(env):
    names = subprocess.run([sys.executable, "-c", LIST_APPLICATIONS], env=env, capture_output=True, text=True,
                           check=True).stdout.split()
    return "ostrel1" in names


def set_enabled(env):
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:true"], env=env, check=True, capture_output=True)


class LateReaderTest(unittest.TestCase):
    def setUp(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise RuntimeError("run under dbus-run-session")
        self.home = tempfile.TemporaryDirectory(prefix="late-reader-")
        # Accessibility turned on stays in memory, not in the user's dconf.
        self.lines = Path(self.home.name) / "lines"
        self.lines.write_text("")
        self.env = dict(os.environ, HOME=self.home.name, XDG_CONFIG_HOME=self.home.name, GSETTINGS_BACKEND="memory",
                        XDG_RUNTIME_DIR=self.home.name, LD_LIBRARY_PATH=SCRIPTED, PORT_LINES=str(self.lines))
        self.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        self.processes = []

    def tearDown(self):
        for process in reversed(self.processes):
            os.killpg(process.pid, signal.SIGTERM)
            process.wait()
        self.home.cleanup()

    def start(self, command, env):
        process = subprocess.Popen(command, env=env, start_new_session=True, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def joins_later(self, env):
        """Starts the bus and the program on the display that `env` names."""
        self.start([BUS_LAUNCHER, "--launch-immediately"], env)
        program = self.start([os.path.join(BIN, "ostrel1")], env)
        ticks = Path(str(self.lines) + ".ticks")
        # Its window is up and Timer1 has run twice.
        wait_for(lambda: ticks.exists() and len(ticks.read_text().splitlines()) >= 2, 20, "two ticks")
        self.assertIsNone(program.poll())
        self.assertFalse(on_the_bus(env), "on the bus before a reader started")
        set_enabled(env)
        wait_for(lambda: on_the_bus(env), 30, "ostrel1 on the accessibility bus")

    def test_on_x11(self):
        with XSession(window_manager=False) as x:
            env = dict(self.env, DISPLAY=x.display)
            self.joins_later(env)

    def test_on_wayland(self):
        if shutil.which("weston") is None:
            self.skipTest("weston is not installed (scripts/install-deps test installs it)")
        env = dict(self.env, WAYLAND_DISPLAY="vorlan-late-reader", QT_QPA_PLATFORM="wayland")
        env.pop("DISPLAY", None)
        self.start(["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=vorlan-late-reader"], env)
        wait_for(lambda: os.path.exists(os.path.join(self.home.name, "vorlan-late-reader")), 10, "weston")
        self.joins_later(env)


if __name__ == "__main__":
    unittest.main(verbosity=2)
