"""A private Wayland compositor for tests and the bench: weston with its
headless back end and the pixman renderer, as on a machine without a GPU or
a screen, under its desktop shell (background and panel, as a user sees
it). Screenshots go through weston-screenshooter, which weston offers only
with --debug. A client's requests and events come from its WAYLAND_DEBUG
output, which libwayland time-stamps in microseconds."""

import os
import re
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

from harness.waiting import end_process
from harness.xsession import Image, wait_for

SOCKET = "wayland-vorlan"
# "[ 558492.060]  -> wl_shm_pool@19.create_buffer(new id wl_buffer@20, 0, 314, 202, 1256, 0)"
_MESSAGE = re.compile(r"^\[\s*(\d+)\.(\d{3})\]\s+(-> )?\s*([\w-]+)@(\d+)\.(\w+)\((.*)\)$")


@dataclass
class Message:
    """One request (sent) or event (received) of a client."""
    microseconds: int  # of the real-time clock, modulo 2**32, as libwayland prints it
    sent: bool
    interface: str
    object: int
    name: str
    arguments: str


def messages(lines):
    """The messages among the lines of a client's WAYLAND_DEBUG output."""
    for line in lines:
        match = _MESSAGE.match(line.strip())
        if match:
            seconds, thousandths, sent, interface, number, name, arguments = match.groups()
            yield Message(int(seconds) * 1000 + int(thousandths), sent is not None, interface, int(number), name,
                          arguments)


def stamp():
    """Now, as libwayland stamps its debug lines."""
    return (time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000) % 2**32


def since(start, message):
    """Milliseconds from a stamp() to a message."""
    return ((message.microseconds - start) % 2**32) / 1000


class Frames:
    """Follows a client's buffers: the size of each wl_buffer, the one
    attached to each surface, and each commit of a surface with the size of
    the buffer it shows."""

    def __init__(self):
        self.buffers = {}
        self.attached = {}

    def committed(self, message):
        """The (width, height) that a commit shows, or None for any other message."""
        if message.interface == "wl_shm_pool" and message.name == "create_buffer":
            number, _offset, width, height = re.match(r"new id wl_buffer@(\d+), (-?\d+), (\d+), (\d+)",
                                                      message.arguments).groups()
            self.buffers[int(number)] = (int(width), int(height))
        elif message.interface == "wl_surface" and message.name == "attach":
            buffer = re.match(r"(?:wl_buffer@(\d+)|nil)", message.arguments).group(1)
            self.attached[message.object] = self.buffers.get(int(buffer)) if buffer else None
        elif message.interface == "wl_surface" and message.name == "commit" and message.sent:
            return self.attached.pop(message.object, None)
        return None


class WestonSession:
    def __init__(self, size=(1024, 640), debug=False):
        """`debug=True` offers the screenshooter (weston --debug)."""
        self.size = size
        self.debug = debug
        self._weston = None
        self._runtime = None
        self.env = None

    def __enter__(self):
        for tool in ("weston",) + (("weston-screenshooter", "stream", "identify") if self.debug else ()):
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is missing: run scripts/install-deps test")
        self._runtime = tempfile.TemporaryDirectory(prefix="weston-")
        runtime = Path(self._runtime.name)
        width, height = self.size
        self._weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--socket={SOCKET}", "--idle-time=0",
             f"--width={width}", f"--height={height}"] + (["--debug"] if self.debug else []),
            env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime)), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland")
        self.env.pop("DISPLAY", None)
        try:
            wait_for(lambda: (runtime / SOCKET).exists() or self._weston.poll() is not None, 30, "weston's socket")
            if self._weston.poll() is not None:
                raise RuntimeError(f"weston ended with {self._weston.returncode}")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self._weston:
            end_process(self._weston)
            self._weston = None
        if self._runtime:
            self._runtime.cleanup()
            self._runtime = None
        return False

    def popen(self, args, env=None, **kwargs):
        """Starts a program on this compositor; `env` adds to the session's environment."""
        return subprocess.Popen(args, env=dict(self.env, **(env or {})), **kwargs)

    def image(self):
        """A screenshot of the whole output."""
        with tempfile.TemporaryDirectory(prefix="weston-shot-") as folder:
            subprocess.run(["weston-screenshooter"], env=self.env, cwd=folder, check=True, capture_output=True)
            shot, = Path(folder).glob("*.png")
            width, height = subprocess.run(["identify", "-format", "%w %h", str(shot)], check=True,
                                           capture_output=True, text=True).stdout.split()
            pixels = subprocess.run(["stream", "-map", "rgb", "-storage-type", "char", str(shot), "-"], check=True,
                                    capture_output=True).stdout
        return Image(f"P6\n{width} {height}\n255\n".encode() + pixels)
