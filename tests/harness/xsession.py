"""A private X display for tests and demos: Xvfb, and openbox where a window
has to be closed as a user would (Qt gets no close event without a window
manager). Clicks and keys go through xdotool, closing through wmctrl, and
screenshots through ImageMagick's import."""

import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from harness.waiting import end_process, wait_for

STOCK_OPENBOX_RC = Path("/etc/xdg/openbox/rc.xml")


class Image:
    """A screenshot's pixels, read from binary PPM."""

    def __init__(self, ppm):
        # The header is four whitespace-separated fields and one whitespace
        # byte; the pixels that follow may start with a "whitespace" byte.
        header = re.match(rb"(P6)\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not header or header.group(4) != b"255":
            raise ValueError("not an 8-bit binary PPM image")
        self.width, self.height = int(header.group(2)), int(header.group(3))
        self.pixels = ppm[header.end():]

    def at(self, x, y):
        """The (red, green, blue) of a pixel."""
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def row(self, y):
        return self.pixels[3 * y * self.width:3 * (y + 1) * self.width]


class XSession:
    def __init__(self, size=(800, 600), window_manager=True, key_bindings=True):
        """`key_bindings=False` runs openbox without its stock key bindings,
        which take Alt+F4 for themselves instead of passing it on.

        The server never resets when its last client leaves, as a desktop's
        never does. Without a window manager each xdotool that looks for a
        window is the last client as it leaves, and a program that connects
        while the server resets is refused ("could not connect to display")."""
        self.size = size
        self.window_manager = window_manager
        self.key_bindings = key_bindings
        self._processes = []
        self._runtime = None
        self.display = None
        self.env = None

    def __enter__(self):
        # Without a window manager there is nothing for wmctrl to ask, and
        # xdotool alone places windows right.
        tools = ("Xvfb", "xdotool", "import") + (("openbox", "wmctrl", "xwininfo") if self.window_manager else ())
        for tool in tools:
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is missing: run scripts/install-deps test")
        read_end, write_end = os.pipe()
        width, height = self.size
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self._processes.append(xvfb)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        self._runtime = tempfile.TemporaryDirectory(prefix="xsession-")
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self._runtime.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        if self.window_manager:
            command = ["openbox"]
            if not self.key_bindings:
                rc = Path(self._runtime.name) / "openbox-rc.xml"
                rc.write_text(re.sub(r"<keyboard>.*</keyboard>", "<keyboard></keyboard>",
                                     STOCK_OPENBOX_RC.read_text(), flags=re.S))
                command += ["--config-file", str(rc)]
            self._processes.append(subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                                    stderr=subprocess.DEVNULL))
            wait_for(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0, 30, "openbox")
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            end_process(process)
        self._processes.clear()
        if self._runtime:
            self._runtime.cleanup()
            self._runtime = None
        return False

    def run(self, args, check=True, **kwargs):
        return subprocess.run(args, env=kwargs.pop("env", self.env), check=check, capture_output=True,
                              text=True, **kwargs)

    def popen(self, args, env=None, **kwargs):
        """Starts a program on this display; `env` adds to the session's environment."""
        return subprocess.Popen(args, env=dict(self.env, **(env or {})), **kwargs)

    def windows(self, name, pid=None):
        """The ids of the visible windows titled exactly `name`, and, given
        `pid`, owned by that process."""
        # Without --all, xdotool matches a window that meets either condition.
        command = ["xdotool", "search", "--onlyvisible"] + (["--all", "--pid", str(pid)] if pid else []) + [
            "--name", f"^{name}$"]
        result = self.run(command, check=False)
        return [int(line) for line in result.stdout.split()]

    def wait_window(self, name, pid=None, timeout=30, count=1, process=None):
        """Waits until `count` windows titled `name` are visible; gives their ids.
        Given the `process` that should show them, fails at once with what it
        said on stderr (when piped) if it ends first."""
        found = []

        def ready():
            if process is not None and process.poll() is not None:
                said = process.stderr.read() if process.stderr else ""
                raise AssertionError(f"{process.args[0]} ended with {process.returncode} before a window titled "
                                     f"{name!r} appeared: {said.strip() if isinstance(said, str) else said!r}")
            found[:] = self.windows(name, pid)
            return len(found) >= count

        wait_for(ready, timeout, f"a window titled {name!r}")
        return found

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        # Not xdotool's getwindowgeometry: for a window inside a window
        # manager's frame it adds the offset in the frame twice.
        info = dict(re.findall(r"^\s*([\w -]+):\s+(-?\d+)$", self.run(["xwininfo", "-id", str(window)]).stdout,
                               re.M))
        return tuple(int(info[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                                "Height"))

    def click(self, window, x, y):
        """A real mouse click at (x, y) inside `window`, or on the screen when
        `window` is None."""
        self.run(["xdotool", "mousemove"] + (["--window", str(window)] if window else []) +
                 [str(x), str(y), "click", "1"])

    def key(self, *keys, window=None):
        command = ["xdotool", "key"] + (["--window", str(window)] if window else []) + list(keys)
        self.run(command)

    def close(self, name):
        """Asks the window manager to close the window titled `name`."""
        self.run(["wmctrl", "-c", name])

    def screenshot(self, path, window=None):
        self.run(["import", "-window", str(window) if window else "root", str(path)])

    def image(self, window=None):
        """A screenshot of a window, or of the whole screen, in memory."""
        return Image(subprocess.run(["import", "-window", str(window) if window else "root", "-depth", "8",
                                     "ppm:-"], env=self.env, check=True, capture_output=True).stdout)
