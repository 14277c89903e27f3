#include "GrayedBox.h"

#include "Win32Libraries.h"

#include <algorithm>

bool visualStylesActive()
{
    // uxtheme is not imported: it is loaded from System32, never from beside
    // the program.
    using IsAppThemedFunction = BOOL(WINAPI*)();
    static const auto isAppThemed = [] {
        const portlib::Result<HMODULE> uxtheme = portlib::loadFromSystem(L"uxtheme.dll");
        return uxtheme ? portlib::functionIn<IsAppThemedFunction>(*uxtheme, "IsAppThemed") : nullptr;
    }();
    return isAppThemed != nullptr && isAppThemed() != FALSE;
}

void drawGrayedMark(HWND box, HDC dc, UINT dpi)
{
    // Where and how big Windows draws a classic check box: 13 pixels at 96
    // dots per inch, at the left, centred from top to bottom.
    RECT client{};
    GetClientRect(box, &client);
    const int size = MulDiv(12, static_cast<int>(dpi), 96) + 1;
    const int top = (client.bottom - size) / 2;
    RECT mark{0, top, size, top + size};
    DrawFrameControl(dc, &mark, DFC_BUTTON, DFCS_BUTTONCHECK);

    const int inset = (size + 2) / 4, thickness = std::max(1, size / 6);
    const RECT bar{inset, top + (size - thickness) / 2, size - inset, top + (size - thickness) / 2 + thickness};
    FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
}
