"""How a program is started with a given Port library and call record, how
its window is found and closed, and what its library is called: natively
(ostrel1 as built, libPort.so through LD_LIBRARY_PATH, closed by the window
manager) or under wine (ostrel1.exe copied beside a Port.dll, closed with
Alt+F4). The end-to-end suite runs once with each.

A suite for one platform names its launcher; the shared suite takes the one
that VORLAN_LAUNCHER names, "native" or "wine". Both read VORLAN_BIN, the
wine one VORLAN_WINE_RUN and VORLAN_WINEPREFIX too."""

import os
import shutil
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

from harness.calls import read_calls
from harness.case import SessionTestCase
from harness.design import Design
from harness.wine import Wine

TITLE = Design().title


@dataclass
class ClientArea:
    """A window's client area on the screen, and the colour of a point of it
    in client coordinates."""
    left: int
    top: int
    width: int
    height: int
    colour: object


class Native:
    library = "libPort.so"
    cannot_load = "Cannot load the Port library (libPort.so): no libPort.so in "
    session_options = {}

    def __init__(self, bin_folder):
        self.bin = Path(bin_folder)

    def begin(self):
        pass

    def end(self):
        pass

    def start(self, test, program, library, cwd=None, env=None, arguments=()):
        """`library` is the folder that holds the Port library, or None for none."""
        if library is None:
            library = tempfile.mkdtemp(prefix="no-library-", dir=test.folder)
        # Should any serial Port library be reached by mistake, it finds no real device.
        env = dict({"LD_LIBRARY_PATH": str(library), "PORT_LOG": str(test.log), "PORT_COM1": "/dev/null",
                    "PORT_COM2": "/dev/null"}, **(env or {}))
        return test.start([str(self.bin / program), *map(str, arguments)], env=env, cwd=cwd)

    def wait_windows(self, x, program, count=1):
        return x.wait_window(TITLE, pid=program.pid, count=count)

    def client_area(self, x, window):
        # A Qt window's X window is its client area.
        left, top, width, height = x.geometry(window)
        return ClientArea(left, top, width, height, x.image(window).at)

    def close(self, x, window):
        x.close(TITLE)

    def answer_message(self, x):
        x.key("Return")


class UnderWine:
    library = "Port.dll"
    cannot_load = "Cannot load the Port library (Port.dll): "
    # Openbox's own Alt+F4 would close wine's desktop, not the program's window.
    session_options = {"size": (1024, 768), "key_bindings": False}

    def __init__(self, bin_folder, wine):
        self.bin = Path(bin_folder)
        self.wine = wine

    def begin(self):
        # Wine's desktop belongs to the display of the session's first window.
        self.wine.end_session()

    def end(self):
        self.wine.end_session()

    def start(self, test, program, library, cwd=None, env=None, arguments=()):
        """Copies the program, and the Port.dll of the folder `library` unless
        None, into a folder of their own and starts it there."""
        folder = Path(tempfile.mkdtemp(prefix=f"{program}-", dir=test.folder))
        shutil.copy(self.bin / f"{program}.exe", folder)
        if library is not None:
            shutil.copy(Path(library) / "Port.dll", folder)
        return test.start(self.wine.command(folder / f"{program}.exe", *arguments),
                          env=dict({"PORT_LOG": str(test.log)}, **(env or {})), cwd=cwd or folder)

    def wait_windows(self, x, program, count=1):
        # The window belongs to a wine process, not to the wine-run started here.
        return x.wait_window(TITLE, count=count)

    def client_area(self, x, window):
        """Found on a screenshot as the extent of the window's grey, since
        wine draws the window inside its desktop."""
        image = x.image()
        grey = bytes(Design(self.bin).form_colour)

        def grey_in_row(y):
            """The first and last x of window grey in row y, or None."""
            row = image.row(y)
            if grey not in row:
                return None
            found = [x for x in range(image.width) if row[x * 3:x * 3 + 3] == grey]
            return (found[0], found[-1]) if found else None

        rows = {y: extent for y in range(image.height) if (extent := grey_in_row(y))}
        if not rows:
            raise AssertionError("no window grey on the screen")
        left, right = min(x for x, _ in rows.values()), max(x for _, x in rows.values())
        top, bottom = min(rows), max(rows)
        return ClientArea(left, top, right - left + 1, bottom - top + 1,
                          lambda x, y: image.at(left + x, top + y))

    def close(self, x, window):
        x.key("alt+F4")

    def answer_message(self, x):
        time.sleep(0.3)  # until the box has the keyboard focus
        x.key("Return")


def launcher(name):
    if name == "native":
        return Native(os.environ["VORLAN_BIN"])
    if name == "wine":
        return UnderWine(os.environ["VORLAN_BIN"], Wine.from_environment())
    raise ValueError(f"no launcher {name!r}: native or wine")


class LauncherTestCase(SessionTestCase):
    """Tests of the real programs, started by the launcher that the class
    names or else VORLAN_LAUNCHER, each test with a folder of its own and a
    call record in it."""
    launcher_name = None

    @classmethod
    def setUpClass(cls):
        cls.launcher = launcher(cls.launcher_name or os.environ["VORLAN_LAUNCHER"])
        cls.session_options = cls.launcher.session_options
        cls.launcher.begin()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        cls.launcher.end()
        super().tearDownClass()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vorlan-e2e-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.log = self.folder / "calls.log"

    def calls(self):
        return read_calls(self.log)

