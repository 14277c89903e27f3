// What a screen reader learns of a control beyond what Windows tells of it
// by itself: a description, and a grayed box as mixed rather than checked,
// through Active Accessibility (MSAA); an input's change away from the
// focus, through UI Automation's notifications where Windows has them.
#pragma once

#include <windows.h>

#include <string_view>

// Gives `control`'s accessible object (the one Windows makes for it, its name
// the caption) the description `description`, UTF-8 text that the control
// keeps a copy of until it is destroyed; a later call replaces it, and the
// next question of a screen reader gets the new one.
// Also reports a check box's state as the box shows it: checked, or a
// grayed box as mixed and not checked, whatever Windows' own object says.
void setAccessibleDescription(HWND control, std::string_view description);

// UI Automation's notifications (Windows 10 1709 and later): the two entry
// points of uiautomationcore.dll they need, or none.
struct Notifications {
    using HostProvider = HRESULT(WINAPI*)(HWND, IUnknown**);
    using RaiseNotification = HRESULT(WINAPI*)(IUnknown*, int kind, int processing, BSTR text, BSTR activity);
    HostProvider hostProvider = nullptr;
    RaiseNotification raiseNotification = nullptr;
};

// The entry points in `module`; none when it lacks either.
Notifications notificationsIn(HMODULE module);

// Has a screen reader speak `text` (UTF-8) on behalf of `control`, the
// latest text per control replacing one not yet spoken. Through Windows' own
// uiautomationcore.dll from System32, loaded at the first announcement;
// nothing on a Windows without notifications.
void announce(HWND control, std::string_view text);
void announce(const Notifications& notifications, HWND control, std::string_view text);
