"""The window's design as the build wrote it beside the programs
(bin/design.json, from monitor/Design.h): where each control is, the
window's size and its greys, how often Timer1 ticks, so that no test or
script keeps a copy.

Places are (left, top, width, height) in pixels at 96 dots per inch,
relative to the window's client area, as a screenshot of it shows them."""

import json
import os
from functools import cache
from pathlib import Path


# How much of a box, from its left, its check mark takes at 96 dots per
# inch, in either front end's style.
CHECK_MARK_WIDTH = 16


@cache
def _data(path):
    return json.loads(Path(path).read_text())


class Design:
    def __init__(self, bin_folder=None):
        self._data = _data(str(Path(bin_folder or os.environ["VORLAN_BIN"]) / "design.json"))
        self.title = self._data["title"]
        self.form_colour = tuple(self._data["formColour"])
        self.input_box_colour = tuple(self._data["inputBoxColour"])
        # Seconds between two ticks of Timer1, when the programs read the
        # port's lines.
        self.tick = self._data["timer"]["intervalMs"] / 1000

    @property
    def client_size(self):
        return tuple(self._data["form"]["pixels"][2:])

    def place(self, caption):
        """The place of the control whose caption is `caption` ("CTS", "Inputs")."""
        for control in self._data["controls"].values():
            if control["caption"] == caption:
                return tuple(control["pixels"])
        raise KeyError(caption)

    def boxes(self, kind):
        """{caption: place} of the "input" or "output" boxes, left to right."""
        found = [c for c in self._data["controls"].values() if c["kind"] == kind]
        return {c["caption"]: tuple(c["pixels"]) for c in sorted(found, key=lambda c: c["pixels"][0])}

    def mark(self, caption):
        """A point on the check mark of a box, where a click toggles it."""
        left, top, _, height = self.place(caption)
        return left + 8, top + height // 2


def window_size(bin_folder=None):
    """The window's size in pixels at 96 dots per inch, (width, height), as
    a toolkit that draws no frame around it shows it: its client area."""
    return Design(bin_folder).client_size
