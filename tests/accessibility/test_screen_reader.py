"""What a screen reader learns from the real ostrel1 over AT-SPI, under Xvfb
with the accessibility bus of the session bus that dbus-run-session gives
this test: the tree of controls with their names, roles and descriptions,
and the state-changed events of "checked" and "indeterminate" for each
change of what CTS's box shows while a scripted Port library takes the line
unchecked -> checked -> grayed -> checked -> grayed -> unchecked. Lines that
do not change announce nothing. What Orca makes of it is
test_orca.py's.

Needs Debian's python3 with python3-pyatspi (gi's Atspi)."""

import os
import signal
import subprocess
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from harness.xsession import XSession, wait_for  # noqa: E402

BIN = os.environ["VORLAN_BIN"]
SCRIPTED = os.environ["VORLAN_SCRIPTED"]  # the folder of the scripted libPort.so
# One state per tick; the first equals what load shows, so changes nothing.
SCRIPT = "0,1,2,1,2,0"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def shows(line):
    return f"Shows the {line} line, refreshed every second. Grayed while the line is unknown."


def drives(line):
    return f"Checked turns the {line} line on, unchecked turns it off."


# (role, name, description) in the tree's order, depth by indentation.
TREE = [
    (0, "frame", "Vorlan", ""),
    (1, "panel", "Inputs", ""),
    (2, "check box", "DCD", shows("DCD")),
    (2, "check box", "DSR", shows("DSR")),
    (2, "check box", "CTS", shows("CTS")),
    (2, "check box", "RI", shows("RI")),
    (1, "panel", "Outputs", ""),
    (2, "check box", "TXD", drives("TXD")),
    (2, "check box", "DTR", drives("DTR")),
    (2, "check box", "RTS", drives("RTS")),
    # Hidden; its name is the last announcement, CTS's last change.
    (1, "notification", "CTS off", ""),
]


CHECKED, GRAYED, UNCHECKED = {"checked"}, {"indeterminate"}, set()
# (state, box, detail, the box's states then) for SCRIPT's five changes. A
# grayed box is partially checked and not checked; "indeterminate" comes
# first, so that a reader hearing "checked" go off finds the box grayed.
EVENTS = [
    ("checked", "CTS", 1, CHECKED),  # unchecked -> checked
    ("indeterminate", "CTS", 1, GRAYED), ("checked", "CTS", 0, GRAYED),  # -> grayed
    ("indeterminate", "CTS", 0, CHECKED), ("checked", "CTS", 1, CHECKED),  # -> checked
    ("indeterminate", "CTS", 1, GRAYED), ("checked", "CTS", 0, GRAYED),  # -> grayed
    ("checked", "CTS", 0, UNCHECKED), ("indeterminate", "CTS", 0, UNCHECKED),  # -> unchecked
]


def pump(condition, timeout):
    """Runs this process's GLib loop, which delivers AT-SPI events, until
    `condition` holds or `timeout` s have passed."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)
    return condition()


def states(accessible):
    return {state.value_nick for state in accessible.get_state_set().get_states()}


class ScreenReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise RuntimeError("run under dbus-run-session")
        cls.x = XSession(window_manager=False).__enter__()
        os.environ["DISPLAY"] = cls.x.display
        # A process group of its own: the bus it launches outlives it otherwise.
        cls.bus = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=cls.x.env, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.events = []  # (type, box, detail1, states of the box then)

        def heard(event):
            if event.type.startswith(("object:state-changed:checked", "object:state-changed:indeterminate")):
                cls.events.append((event.type, event.source.get_name(), event.detail1, states(event.source)))

        cls.listener = Atspi.EventListener.new(heard)
        cls.listener.register("object:state-changed")
        cls.program = cls.x.popen([os.path.join(BIN, "ostrel1")], env={
            "LD_LIBRARY_PATH": SCRIPTED, "PORT_CTS": SCRIPT, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        cls.application = None

        def application():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(i)
                if child is not None and child.get_name() == "ostrel1":
                    cls.application = child
            return cls.application is not None

        wait_for(application, 30, "ostrel1 on the accessibility bus")
        # Five changes at one a second, after the tick that changes nothing.
        pump(lambda: len(cls.events) >= len(EVENTS), 20)
        pump(lambda: False, 1.2)  # time for a stray sixth

    @classmethod
    def tearDownClass(cls):
        cls.program.kill()
        cls.program.wait()
        cls.listener.deregister("object:state-changed")
        os.killpg(cls.bus.pid, signal.SIGTERM)
        cls.bus.wait()
        cls.x.__exit__(None, None, None)

    def test_the_tree_names_each_control_by_its_caption_and_says_what_it_does(self):
        found = []

        def walk(accessible, depth):
            found.append((depth, accessible.get_role_name(), accessible.get_name(), accessible.get_description()))
            for i in range(accessible.get_child_count()):
                walk(accessible.get_child_at_index(i), depth + 1)

        for i in range(self.application.get_child_count()):
            walk(self.application.get_child_at_index(i), 0)
        self.assertEqual(found, TREE)

    def test_every_change_of_a_box_tells_each_state_that_changed_and_no_other(self):
        heard = [(kind.rsplit(":", 1)[1], box, detail, box_states & {"checked", "indeterminate"})
                 for kind, box, detail, box_states in self.events]
        self.assertEqual(heard, EVENTS, self.events)


if __name__ == "__main__":
    unittest.main(verbosity=2)
