// What a screen reader learns of a control beyond what Windows tells of it
// by itself: a description, through Active Accessibility (MSAA).
#pragma once

#include <windows.h>

#include <string_view>

// Gives `control`'s accessible object (the one Windows makes for it, its name
// the caption) the description `description`: UTF-8 text, and a view that
// outlives the control (the design table's own), since it is kept as it is.
void describe(HWND control, const std::string_view& description);
