"""Every caption of the real ostrel1 reads at 4.5:1 or better on what it is
drawn on, measured on screenshots under each theme of harness.themes, natively
and under wine. Under the light theme the window keeps its
designed greys."""

import os
import unittest

from harness.contrast import caption_contrast
from harness.design import Design
from harness.themes import ThemedTestCase

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
READABLE = 4.5
DESIGN = Design()

# How wide each caption's text is, in pixels at 96 dpi.
CAPTION_WIDTHS = {"Inputs": 34, "Outputs": 34, "DCD": 28, "DSR": 28, "CTS": 28, "RI": 20, "TXD": 28,
                  "DTR": 28, "RTS": 28}


def caption_place(caption):
    """The part of a control that holds its caption: past a box's check mark,
    or in the gap of a frame's line, at its top."""
    left, top, _, height = DESIGN.place(caption)
    if caption in ("Inputs", "Outputs"):
        return left + 10, top, CAPTION_WIDTHS[caption], 13
    return left + 18, top, CAPTION_WIDTHS[caption], height


class ContrastTest(ThemedTestCase):
    def test_every_caption_reads_under_every_theme(self):
        table = []
        client_area = None
        for theme, settings in self.themes():
            with self.subTest(theme):
                image_at, client_area = self.show(theme, settings, client_area, LOOPBACK)
                for caption in CAPTION_WIDTHS:
                    left, top, width, height = caption_place(caption)
                    ratio, text, background = caption_contrast(image_at, left, top, width, height)
                    table.append(f"{theme:14} {caption:8} {ratio:5.1f}:1  text {text} on {background}")
                    self.assertGreaterEqual(ratio, READABLE, table[-1])
                if theme == "light":
                    # The window between the frames, and inside DCD's box past its caption.
                    outputs_top = DESIGN.place("Outputs")[1]
                    self.assertEqual(image_at(4, outputs_top - 4), DESIGN.form_colour)
                    dcd_left, dcd_top, dcd_width, _ = DESIGN.place("DCD")
                    self.assertEqual(image_at(dcd_left + dcd_width - 2, dcd_top + 2), DESIGN.input_box_colour)
        print("\n" + "\n".join(table))


if __name__ == "__main__":
    unittest.main(verbosity=2)
