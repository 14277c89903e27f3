// What the Win32 window's tests read and run of it, shared by its own tests
// (Form1_test.cpp) and the window's contract tests (Form1Driver.cpp).
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

// Runs the thread's messages until `done` holds or `timeout` has passed.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// A control's name, description and state as a screen reader reads them
// through Active Accessibility (COM must be initialised on the thread).
struct Accessible {
    std::wstring name, description;
    long state = 0;
};

inline Accessible accessibleOf(HWND control)
{
    IAccessible* object = nullptr;
    Accessible read;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))))
        return read;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    for (auto [get, text] : {std::pair{&IAccessible::get_accName, &read.name},
                             std::pair{&IAccessible::get_accDescription, &read.description}}) {
        BSTR value = nullptr;
        if ((object->*get)(self, &value) == S_OK && value != nullptr) *text = value;
        SysFreeString(value);
    }
    VARIANT state{};
    if (object->get_accState(self, &state) == S_OK && state.vt == VT_I4) read.state = state.lVal;
    object->Release();
    return read;
}
