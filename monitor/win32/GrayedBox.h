// A grayed (BST_INDETERMINATE) check box that can't be taken for a checked
// one. With visual styles Windows draws it as a filled square; without them
// (the classic look, and every high-contrast scheme) as the checked tick on
// a gray square, which the window then covers with an empty box and a bar
// across it, in the system's colours.
#pragma once

#include <windows.h>

// Whether Windows draws the program's buttons with visual styles now.
bool visualStylesActive();

// Draws over the check mark of `box`, a check box just painted on `dc`
// without visual styles, at `dpi`.
void drawGrayedMark(HWND box, HDC dc, UINT dpi);
