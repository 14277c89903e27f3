#include "Form1.h"

#include "HandlerErrors.h"

#include <array>
#include <string>

namespace {

using monitor::Box;

constexpr wchar_t className[] = L"Vorlan.Form1";
constexpr UINT_PTR Timer1 = 1;
constexpr UINT timerInterval = 1000;  // ms
constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The designer's layout, in twips (1/1440 inch).
constexpr int designLeft = 1590, designTop = 1500;  // on the screen
constexpr int clientWidth = 4710, clientHeight = 3030;

enum class Kind { Frame, Input, Output };

struct Control {
    Kind kind;
    const wchar_t* caption;
    int left, top, width, height;
    int box;  // n of Checkn; 0 for a frame
};

// In tab order, which is also the order of creation. A check box lies in the
// frame above it in this table, at a position relative to that frame's: the
// boxes are the frames' siblings, as in any Win32 dialog, since a group box
// does not pass its children's notifications on.
constexpr std::array<Control, 9> design{{
    {Kind::Frame, L"Outputs", 120, 1560, 4455, 1335, 0},  // Frame1
    {Kind::Output, L"TXD", 360, 480, 735, 255, 5},
    {Kind::Output, L"DTR", 1920, 480, 1335, 255, 6},
    {Kind::Output, L"RTS", 3360, 480, 975, 255, 7},
    {Kind::Frame, L"Inputs", 120, 120, 4455, 1335, 0},  // Frame2
    {Kind::Input, L"RI", 3480, 480, 735, 495, 4},
    {Kind::Input, L"CTS", 2400, 480, 735, 495, 1},
    {Kind::Input, L"DSR", 1320, 480, 735, 495, 2},
    {Kind::Input, L"DCD", 240, 480, 735, 495, 3},
}};

constexpr COLORREF windowColour = RGB(224, 224, 224);
constexpr COLORREF inputColour = RGB(192, 192, 192);

int pixels(int twips, UINT dpi) { return MulDiv(twips, static_cast<int>(dpi), 1440); }

UINT screenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

// The window's own DPI where the system has per-monitor DPI (Windows 10 and
// later), else the screen's.
UINT dpiOf(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return getDpiForWindow != nullptr ? getDpiForWindow(window) : screenDpi();
}

std::wstring fromUtf8(const std::string& text)
{
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

}  // namespace

Form1::Form1(portlib::Module1& port, std::wstring settings)
    : windowBrush_(CreateSolidBrush(windowColour)),
      inputBrush_(CreateSolidBrush(inputColour)),
      handlers_(port, *this, std::move(settings))
{
}

Form1::~Form1()
{
    if (Form1_ != nullptr) DestroyWindow(Form1_);
    if (font_ != nullptr) DeleteObject(font_);
    DeleteObject(inputBrush_);
    DeleteObject(windowBrush_);
}

bool Form1::load(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Form1::procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));  // Resources.rc's icon
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);

    const UINT dpi = screenDpi();
    Form1_ = CreateWindowExW(0, className, L"Vorlan", style, pixels(designLeft, dpi),
                             pixels(designTop, dpi), CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             instance, this);
    if (Form1_ == nullptr) {
        fail("The window could not be created.");
        return false;
    }
    createControls(instance);
    layOut(dpiOf(Form1_));

    guarded([this] { handlers_.load(); });
    if (failed_) return false;
    SetTimer(Form1_, Timer1, timerInterval, nullptr);
    return true;
}

void Form1::show(int showCommand)
{
    ShowWindow(Form1_, showCommand);
    UpdateWindow(Form1_);
}

void Form1::createControls(HINSTANCE instance)
{
    int index = 0;
    for (const Control& control : design) {
        DWORD controlStyle = WS_CHILD | WS_VISIBLE;
        switch (control.kind) {
        case Kind::Frame: controlStyle |= BS_GROUPBOX; break;
        // Three states, so that an unknown line can show grayed; the
        // program sets them, and a click only toggles (see WM_COMMAND).
        case Kind::Input: controlStyle |= BS_3STATE | WS_TABSTOP; break;
        case Kind::Output: controlStyle |= BS_AUTOCHECKBOX | WS_TABSTOP; break;
        }
        const auto id = control.box != 0 ? control.box : 100 + index;
        HWND created = CreateWindowExW(0, L"BUTTON", control.caption, controlStyle, 0, 0, 0, 0,
                                       Form1_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       instance, nullptr);
        controls_.at(static_cast<std::size_t>(index)) = created;
        if (control.kind != Kind::Frame) boxes_.at(static_cast<std::size_t>(control.box) - 1) = created;
        ++index;
    }
    Frame1 = controls_[0];
    Frame2 = controls_[4];
}

void Form1::layOut(UINT dpi)
{
    // The window's outer size from the client size that the design asks
    // for, then corrected by what the window system actually gave.
    RECT outer{0, 0, pixels(clientWidth, dpi), pixels(clientHeight, dpi)};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    int width = outer.right - outer.left, height = outer.bottom - outer.top;
    SetWindowPos(Form1_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(Form1_, &client);
    width += pixels(clientWidth, dpi) - client.right;
    height += pixels(clientHeight, dpi) - client.bottom;
    SetWindowPos(Form1_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    HFONT previous = font_;
    font_ = CreateFontW(-MulDiv(825, static_cast<int>(dpi), 7200), 0, 0, 0, FW_BOLD, FALSE, FALSE,
                        FALSE, HEBREW_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");

    int frameLeft = 0, frameTop = 0;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const Control& item = design.at(i);
        HWND control = controls_.at(i);
        int left = pixels(item.left, dpi), top = pixels(item.top, dpi);
        if (item.kind == Kind::Frame) {
            frameLeft = left;
            frameTop = top;
        } else {
            left += frameLeft;
            top += frameTop;
        }
        MoveWindow(control, left, top, pixels(item.width, dpi), pixels(item.height, dpi), TRUE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    if (previous != nullptr) DeleteObject(previous);
}

LRESULT CALLBACK Form1::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->Form1_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->Form1_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->handle(message, wParam, lParam);
}

LRESULT Form1::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam != Timer1) break;
        guarded([this] { handlers_.tick(); });
        if (failed_) DestroyWindow(Form1_);
        return 0;
    case WM_COMMAND: {
        HWND control = reinterpret_cast<HWND>(lParam);
        if (HIWORD(wParam) == BN_CLICKED && isInput(control)) {
            const auto state = SendMessageW(control, BM_GETCHECK, 0, 0);
            SendMessageW(control, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
            return 0;
        }
        break;
    }
    // A group box draws only its line and caption: the frames are filled
    // here with the control colour, which they keep, over the window's grey.
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT area{};
        GetClientRect(Form1_, &area);
        FillRect(dc, &area, windowBrush_);
        for (HWND frame : {Frame1, Frame2}) {
            GetWindowRect(frame, &area);
            MapWindowPoints(nullptr, Form1_, reinterpret_cast<POINT*>(&area), 2);
            FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
        }
        return 1;
    }
    case WM_CTLCOLORSTATIC:
        if (isInput(reinterpret_cast<HWND>(lParam))) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, inputColour);
            return reinterpret_cast<LRESULT>(inputBrush_);
        }
        break;
    // Keyboard focus goes back to the box that had it when the window was
    // left, as in a dialog.
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) focused_ = GetFocus();
        break;
    case WM_SETFOCUS:
        SetFocus(focused_ != nullptr && IsChild(Form1_, focused_) ? focused_ : box(Box::Check5));
        return 0;
    case WM_DPICHANGED: {
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(Form1_, nullptr, suggested.left, suggested.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        layOut(HIWORD(wParam));
        return 0;
    }
    case WM_CLOSE:
        unload();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default: break;
    }
    return DefWindowProcW(Form1_, message, wParam, lParam);
}

// The Unload event. Closing is never refused.
void Form1::unload()
{
    if (!failed_) {
        KillTimer(Form1_, Timer1);
        guarded([this] { handlers_.unload(); });
    }
    DestroyWindow(Form1_);
}

template <typename Handler>
void Form1::guarded(Handler&& handler)
{
    if (failed_) return;
    if (const auto error = monitor::errorFrom(handler)) fail(*error);
}

void Form1::fail(const std::string& message)
{
    if (Form1_ != nullptr) KillTimer(Form1_, Timer1);
    failed_ = true;
    monitor::printErrorLine(message);
    const bool shown = Form1_ != nullptr && IsWindowVisible(Form1_);
    MessageBoxW(shown ? Form1_ : nullptr, fromUtf8(message).c_str(), L"Vorlan", MB_OK | MB_ICONERROR);
}

HWND Form1::box(Box id) const { return boxes_.at(static_cast<std::size_t>(id) - 1); }

bool Form1::isInput(HWND control) const
{
    for (Box id : {Box::Check1, Box::Check2, Box::Check3, Box::Check4})
        if (control != nullptr && control == box(id)) return true;
    return false;
}

std::int16_t Form1::checkState(Box id) const
{
    // BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE are 0, 1 and 2, as
    // the window's check states are.
    return static_cast<std::int16_t>(SendMessageW(box(id), BM_GETCHECK, 0, 0));
}

void Form1::setCheckState(Box id, std::int16_t state)
{
    SendMessageW(box(id), BM_SETCHECK, static_cast<WPARAM>(state), 0);
}
