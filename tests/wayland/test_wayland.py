"""ostrel1 under a Wayland compositor, weston with its headless back end and
Qt's Wayland plugin: its window shows, pixel for pixel as on X11, carries
the desktop entry's name as its app_id, and is its designed size at scale
1. What the client asked for comes from its WAYLAND_DEBUG output, what it
showed from weston's screenshot."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import weston
from harness.calls import read_calls, tick_blocks
from harness.design import window_size
from harness.serial_mask import masked, why_not_masked
from harness.xsession import XSession, wait_for

BIN = Path(os.environ["VORLAN_BIN"])
LOOPBACK = os.environ["VORLAN_LOOPBACK"]
WINDOW = window_size(BIN)


def find(image, part):
    """Where `part` lies in `image`, pixel for pixel, as (left, top), or None."""
    first = part.row(0)
    for top in range(image.height - part.height + 1):
        row = image.row(top)
        left = row.find(first)
        while left >= 0:
            if left % 3 == 0 and all(image.row(top + y)[left:left + len(first)] == part.row(y)
                                     for y in range(part.height)):
                return left // 3, top
            left = row.find(first, left + 1)
    return None


class WaylandTest(unittest.TestCase):
    def setUp(self):
        if why_not_masked():
            self.skipTest(why_not_masked())
        folder = tempfile.TemporaryDirectory(prefix="vorlan-wayland-")
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def start(self, session, name, env=None):
        """ostrel1 on the loopback plug in `session`, its stderr in a file;
        gives the process once two ticks have passed, when the boxes show
        the plug's steady state."""
        log = self.folder / f"{name}.calls"
        stderr = (self.folder / f"{name}.stderr").open("w")
        self.addCleanup(stderr.close)
        program = session.popen(masked([BIN / "ostrel1"]), env=dict(
            {"LD_LIBRARY_PATH": LOOPBACK, "PORT_LOG": str(log), "PORT_COM1": "/dev/null"}, **(env or {})),
            stderr=stderr)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        wait_for(lambda: len(tick_blocks(read_calls(log))) >= 2 or program.poll() is not None, 15, "two ticks")
        self.assertIsNone(program.poll(), (self.folder / f"{name}.stderr").read_text())
        return program

    @staticmethod
    def end(program):
        """Ends the program before its display goes."""
        program.terminate()
        program.wait(10)

    def x11_window(self):
        """The window's pixels on X11, with no window manager."""
        with XSession(window_manager=False) as x:
            program = self.start(x, "x11")
            window, = x.wait_window("Vorlan")
            image = x.image(window)
            self.end(program)
        return image

    def client_messages(self, name):
        return list(weston.messages((self.folder / f"{name}.stderr").read_text().splitlines()))

    def test_the_window_shows_as_on_x11_with_the_desktop_entrys_app_id(self):
        on_x11 = self.x11_window()
        self.assertEqual((on_x11.width, on_x11.height), WINDOW)
        with weston.WestonSession(debug=True) as session:
            program = self.start(session, "wayland", {"WAYLAND_DEBUG": "client"})
            screen = session.image()
            self.end(program)
        self.assertIsNotNone(find(screen, on_x11), "the window's pixels differ from X11's, or it is not shown")
        requests = [(m.interface, m.name, m.arguments) for m in self.client_messages("wayland") if m.sent]
        self.assertIn(("xdg_toplevel", "set_app_id", '"vorlan"'), requests)
        self.assertIn(("xdg_toplevel", "set_title", '"Vorlan"'), requests)
        scales = {arguments for interface, name, arguments in requests if name == "set_buffer_scale"}
        self.assertLessEqual(scales, {"1"})

    def test_without_qts_title_bar_the_surface_is_the_window_at_scale_1(self):
        # Qt draws a title bar on a compositor that offers no server-side
        # decoration, as weston does not: the surface is then bigger than
        # the window by the bar and its border.
        with weston.WestonSession() as session:
            self.end(self.start(session, "bare", {"WAYLAND_DEBUG": "client",
                                                  "QT_WAYLAND_DISABLE_WINDOWDECORATION": "1"}))
        messages = self.client_messages("bare")
        self.assertIn("scale(1)", [f"{m.name}({m.arguments})" for m in messages if m.interface == "wl_output"])
        frames = weston.Frames()
        shown = [size for size in map(frames.committed, messages) if size]
        self.assertTrue(shown, "no frame was committed")
        self.assertEqual(set(shown), {WINDOW})
        geometries = {m.arguments for m in messages if m.name == "set_window_geometry"}
        self.assertEqual(geometries, {f"0, 0, {WINDOW[0]}, {WINDOW[1]}"})


if __name__ == "__main__":
    unittest.main()
