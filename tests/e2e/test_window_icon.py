"""The window's icon is its own and is there from the start: _NET_WM_ICON
holds the images of 16, 24, 32, 48 and 64 pixels as the window is mapped
(read by the bench's watcher on the MapNotify itself, before anything is
painted), with no icon theme installed and none searched, and neither the
SVG engine nor any image format plug-in loaded."""

import os
import re
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness.serial_mask import masked, why_not_masked
from harness.xsession import XSession

BIN = Path(os.environ["VORLAN_BIN"])
WATCHER = Path(os.environ["VORLAN_BENCH"]) / "vorlan_bench_window"
LOOPBACK = os.environ["VORLAN_LOOPBACK"]
SIZES = (16, 24, 32, 48, 64)


class WindowIconTest(unittest.TestCase):
    def setUp(self):
        if why_not_masked():
            self.skipTest(why_not_masked())

    def test_the_icon_is_set_before_the_window_is_mapped(self):
        with XSession(window_manager=False) as x:
            result = x.run(masked([WATCHER, "--hold", "0.5", BIN / "ostrel1"]),
                           env=dict(x.env, LD_LIBRARY_PATH=LOOPBACK, PORT_COM1="/dev/null"))
        pixels = int(re.search(r"^icon_at_map_pixels (\d+)$", result.stdout, re.M).group(1))
        self.assertEqual(pixels, sum(size * size for size in SIZES))

    def test_no_icon_theme_is_searched_and_no_image_plugin_loaded(self):
        with tempfile.TemporaryDirectory(prefix="vorlan-icon-") as folder, XSession(window_manager=False) as x:
            trace = Path(folder) / "trace"
            with open(Path(folder) / "stderr", "w+") as stderr:
                program = x.popen(["strace", "-f", "-qq", "-e", "trace=%file", "-o", str(trace)] +
                                  masked([BIN / "ostrel1"]),
                                  env={"LD_LIBRARY_PATH": LOOPBACK, "PORT_COM1": "/dev/null"}, stderr=stderr)
                try:
                    # Under strace and a loaded machine a start can take many times its usual second.
                    window, = x.wait_window("Vorlan", timeout=60, process=program)
                    # The program itself, which strace follows to its end.
                    os.kill(int(x.run(["xdotool", "getwindowpid", str(window)]).stdout), signal.SIGTERM)
                    program.wait(10)
                except (AssertionError, TimeoutError) as failure:
                    stderr.seek(0)
                    last = trace.read_text().splitlines()[-20:] if trace.exists() else []
                    raise AssertionError("\n".join([str(failure), "stderr:", stderr.read(), "last traced:"] + last))
                finally:
                    if program.poll() is None:
                        program.kill()
                        program.wait()
            paths = re.findall(r'"(/[^"]*)"', trace.read_text())
        self.assertTrue(any(path.endswith("libPort.so") for path in paths), "strace saw nothing")
        # The cursor theme is searched under /usr/share/icons too, by libXcursor.
        self.assertFalse([path for path in paths if re.search(r"/hicolor\b|/pixmaps/vorlan|icon-theme\.cache", path)])
        self.assertFalse([path for path in paths if re.search(r"/(imageformats|iconengines)/|libQt6Svg", path)])


if __name__ == "__main__":
    unittest.main()
