// What a screen reader learns of a control beyond what Windows tells of it
// by itself: a description, through Active Accessibility (MSAA).
#pragma once

#include <windows.h>

#include <string_view>

// Gives `control`'s accessible object (the one Windows makes for it, its name
// the caption) the description `description`: UTF-8 text, read at each
// question, so that a change of the view (and of the text it views) is what
// the next question gets; the view and its text outlive the control.
void describe(HWND control, const std::string_view& description);
