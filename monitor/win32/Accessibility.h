// What a screen reader learns of a control beyond what Windows tells of it
// by itself: a description, through Active Accessibility (MSAA).
#pragma once

#include <windows.h>

#include <string>

// Gives `control`'s accessible object (the one Windows makes for it, its name
// the caption) the description `description`, for the control's lifetime.
void describe(HWND control, std::wstring description);
