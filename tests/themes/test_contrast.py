"""Every caption of the real ostrel1 reads at 4.5:1 or better on what it is
drawn on, measured on screenshots under each theme of harness.themes, natively
and under wine. Under the light theme the window keeps its
designed greys."""

import os
import unittest

from harness.contrast import caption_contrast
from harness.themes import ThemedTestCase

LOOPBACK = os.environ["VORLAN_LOOPBACK"]
READABLE = 4.5

# In client-area pixels at 96 dpi (twips / 15): the part of each control
# that holds its caption, past a box's check mark and inside a frame's gap
# in its line.
CAPTIONS = {
    "Inputs": (18, 8, 34, 13), "Outputs": (18, 104, 34, 13),
    "DCD": (24 + 18, 40, 28, 33), "DSR": (96 + 18, 40, 28, 33), "CTS": (168 + 18, 40, 28, 33),
    "RI": (240 + 18, 40, 20, 33),
    "TXD": (32 + 18, 136, 28, 17), "DTR": (136 + 18, 136, 28, 17), "RTS": (232 + 18, 136, 28, 17),
}


class ContrastTest(ThemedTestCase):
    def test_every_caption_reads_under_every_theme(self):
        table = []
        client_area = None
        for theme, settings in self.themes():
            with self.subTest(theme):
                image_at, client_area = self.show(theme, settings, client_area, LOOPBACK)
                for caption, (left, top, width, height) in CAPTIONS.items():
                    ratio, text, background = caption_contrast(image_at, left, top, width, height)
                    table.append(f"{theme:14} {caption:8} {ratio:5.1f}:1  text {text} on {background}")
                    self.assertGreaterEqual(ratio, READABLE, table[-1])
                if theme == "light":
                    self.assertEqual(image_at(4, 100), (224, 224, 224))   # the window between the frames
                    self.assertEqual(image_at(24 + 47, 42), (192, 192, 192))  # inside DCD's box
        print("\n" + "\n".join(table))


if __name__ == "__main__":
    unittest.main(verbosity=2)
