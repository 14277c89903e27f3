"""A grayed input box of the real ostrel1 can be told at a glance from a
checked and from an unchecked one, under each theme of harness.themes and at
one and two times the scale, natively and under wine: on screenshots of its
check mark, the grayed box's mark differs from the empty box and shares
under half of the checked box's mark."""

import os
import unittest

from harness.design import CHECK_MARK_WIDTH, Design
from harness.themes import ThemedTestCase

SCRIPTED = os.environ["VORLAN_SCRIPTED"]


class GrayedBoxTest(ThemedTestCase):
    def mark(self, image_at, box, scale):
        """The pixels of `box`'s check mark, as {(x, y): colour}."""
        left, top, _, height = Design().place(box)
        left, top, width, height = left * scale, top * scale, CHECK_MARK_WIDTH * scale, height * scale
        return {(x, y): image_at(left + x, top + y) for x in range(width) for y in range(height)}

    def test_a_grayed_box_is_neither_checked_nor_empty_to_the_eye(self):
        table = []
        for scale in (1, 2):
            client_area = None
            for theme, settings in self.themes():
                with self.subTest(theme=theme, scale=scale):
                    scaled = self.scaled(settings, scale)
                    # CTS as the script says; DSR stays off.
                    checked_at, client_area = self.show(f"{theme}-{scale}x-checked", scaled, client_area,
                                                        SCRIPTED, {"PORT_CTS": "1"}, scale)
                    grayed_at, _ = self.show(f"{theme}-{scale}x-grayed", scaled, client_area,
                                             SCRIPTED, {"PORT_CTS": "2"}, scale)
                    empty = self.mark(checked_at, "DSR", scale)
                    checked = self.mark(checked_at, "CTS", scale)
                    grayed = self.mark(grayed_at, "CTS", scale)
                    checked_mark = {p for p in checked if checked[p] != empty[p]}
                    grayed_mark = {p for p in grayed if grayed[p] != empty[p]}
                    shared = len(checked_mark & grayed_mark)
                    table.append(f"{theme:14} {scale}x  checked mark {len(checked_mark):4} px, "
                                 f"grayed mark {len(grayed_mark):4} px, shared {shared:4} px")
                    self.assertGreater(len(checked_mark), 0, table[-1])
                    self.assertGreater(len(grayed_mark), 0, table[-1] + ": the grayed box looks empty")
                    self.assertLess(shared, len(checked_mark) / 2, table[-1] + ": the grayed box looks checked")
        print("\n" + "\n".join(table))


if __name__ == "__main__":
    unittest.main(verbosity=2)
