"""A private X display for tests and demos: Xvfb, and openbox where a window
has to be closed as a user would (Qt gets no close event without a window
manager). Clicks and keys go through xdotool, closing through wmctrl, and
screenshots through ImageMagick's import."""

import os
import shutil
import subprocess
import tempfile
import time


class XSession:
    def __init__(self, size=(800, 600), window_manager=True, openbox_rc=None):
        self.size = size
        self.window_manager = window_manager
        self.openbox_rc = openbox_rc
        self._processes = []
        self.display = None
        self.env = None

    def __enter__(self):
        for tool in ("Xvfb", "xdotool", "wmctrl", "import") + (("openbox",) if self.window_manager else ()):
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is missing: run scripts/install-deps")
        read_end, write_end = os.pipe()
        width, height = self.size
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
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
            command = ["openbox"] + (["--config-file", self.openbox_rc] if self.openbox_rc else [])
            self._processes.append(subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                                    stderr=subprocess.DEVNULL))
            self._wait(lambda: self.run(["wmctrl", "-m"], check=False).returncode == 0, 10, "openbox")
        return self

    def __exit__(self, *exc):
        for process in reversed(self._processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self._processes.clear()
        if hasattr(self, "_runtime"):
            self._runtime.cleanup()
        return False

    def run(self, args, check=True, **kwargs):
        return subprocess.run(args, env=kwargs.pop("env", self.env), check=check, capture_output=True,
                              text=True, **kwargs)

    def popen(self, args, env=None, **kwargs):
        """Starts a program on this display; `env` adds to the session's environment."""
        return subprocess.Popen(args, env=dict(self.env, **(env or {})), **kwargs)

    def windows(self, name, pid=None):
        """The ids of the visible windows titled exactly `name`."""
        command = ["xdotool", "search", "--onlyvisible"] + (["--pid", str(pid)] if pid else []) + [
            "--name", f"^{name}$"]
        result = self.run(command, check=False)
        return [int(line) for line in result.stdout.split()]

    def wait_window(self, name, pid=None, timeout=10, count=1):
        """Waits until `count` windows titled `name` are visible; gives their ids."""
        found = []

        def ready():
            found[:] = self.windows(name, pid)
            return len(found) >= count

        self._wait(ready, timeout, f"a window titled {name!r}")
        return found

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        values = dict(line.split("=") for line in
                      self.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout.split())
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def click(self, window, x, y):
        """A real mouse click at (x, y) inside `window`."""
        self.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"])

    def key(self, *keys, window=None):
        command = ["xdotool", "key"] + (["--window", str(window)] if window else []) + list(keys)
        self.run(command)

    def close(self, name):
        """Asks the window manager to close the window titled `name`."""
        self.run(["wmctrl", "-c", name])

    def screenshot(self, path, window=None):
        self.run(["import", "-window", str(window) if window else "root", str(path)])

    @staticmethod
    def _wait(condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise TimeoutError(f"timed out waiting for {what}")
            time.sleep(0.05)


def wait_for(condition, timeout, what):
    """Polls `condition` every 50 ms until it holds; raises TimeoutError after `timeout` s."""
    XSession._wait(condition, timeout, what)

