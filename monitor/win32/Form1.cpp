#include "Form1.h"

#include "Accessibility.h"
#include "Announcement.h"
#include "GrayedBox.h"
#include "WideText.h"
#include "Win32Libraries.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

// Windows 8.1's, which only a Windows that has it sends; the XP headers lack it.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

using monitor::CheckState;
using monitor::Line;
namespace design = monitor::design;

constexpr wchar_t className[] = L"Vorlan.Form1";
constexpr UINT_PTR Timer1 = 1;
constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// A check box lies in the frame that holds it at a place relative to that
// frame's, but it is the frame's sibling, as in any Win32 dialog, since a
// group box does not pass its children's notifications on. They are made in
// tab order, which Windows takes from the order of creation.
constexpr auto tabOrder = design::inTabOrder();

// The box that takes the focus when the window first gets it.
constexpr std::string_view firstFocus()
{
    for (const design::Control& control : tabOrder)
        if (control.line) return control.name;
    return {};
}

// The frame that holds the input boxes.
constexpr std::string_view inputsFrame = design::boxOf(Line::Cts).parent;

// Any ids will do: the program finds its controls by handle.
constexpr int firstControlId = 100;

COLORREF colourRef(design::Rgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

// The designed greys while the system's text reads on them; under a
// high-contrast scheme with light text, the system's colours throughout.
bool designedColoursSuitTheSystem()
{
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    return design::designedColoursSuit({GetRValue(text), GetGValue(text), GetBValue(text)});
}

int pixels(int twips, UINT dpi) { return design::pixels(twips, static_cast<int>(dpi)); }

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
    static const auto getDpiForWindow =
        portlib::functionIn<GetDpiForWindowFunction>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    return getDpiForWindow != nullptr ? getDpiForWindow(window) : screenDpi();
}

// The design's font at `dpi`; the caller deletes it.
HFONT formFont(UINT dpi)
{
    return CreateFontW(-MulDiv(design::font.hundredthsOfAPoint, static_cast<int>(dpi), 7200), 0, 0, 0,
                       design::font.weight, FALSE, FALSE, FALSE, static_cast<BYTE>(design::font.charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       fromUtf8(design::font.face).c_str());
}

// The tooltip tool `id` on `window`: an input box's handle, or 0 for the
// Inputs frame's place on the window.
TTTOOLINFOW tool(HWND window, UINT_PTR id)
{
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;  // what every version of the control takes
    tool.hwnd = window;
    tool.uId = id;
    return tool;
}

}  // namespace

Form1::Form1(portlib::Module1& port, std::wstring_view settings, std::string_view program)
    : windowBrush_(CreateSolidBrush(colourRef(design::formColour))),
      inputBrush_(CreateSolidBrush(colourRef(design::inputBoxColour))),
      handlers_(port, *this, settings, program)
{
}

Form1::~Form1()
{
    if (Form1_ != nullptr) DestroyWindow(Form1_);
    if (font_ != nullptr) DeleteObject(font_);
    DeleteObject(inputBrush_);
    DeleteObject(windowBrush_);
}

void Form1::registerClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Form1::procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));  // Resources.rc's icon
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
}

bool Form1::load(HINSTANCE instance)
{
    registerClass(instance);
    const UINT dpi = screenDpi();
    Form1_ =
        CreateWindowExW(0, className, fromUtf8(design::title).c_str(), style, pixels(design::form.left, dpi),
                        pixels(design::form.top, dpi), CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (Form1_ == nullptr) {
        MessageBoxW(nullptr, L"The window could not be created.", fromUtf8(design::title).c_str(),
                    MB_OK | MB_ICONERROR);
        return false;
    }
    designedColours_ = designedColoursSuitTheSystem();
    createControls(instance);
    addTips(instance);
    layOut(dpiOf(Form1_));

    if (!handlers_.load()) return false;
    SetTimer(Form1_, Timer1, static_cast<UINT>(design::timerInterval.count()), nullptr);
    return true;
}

void Form1::show(int showCommand)
{
    ShowWindow(Form1_, showCommand);
    UpdateWindow(Form1_);
}

void Form1::createControls(HINSTANCE instance)
{
    for (std::size_t i = 0; i < tabOrder.size(); ++i) {
        const design::Control& control = tabOrder[i];
        DWORD controlStyle = WS_CHILD | WS_VISIBLE;
        switch (control.kind) {
        case design::Kind::Frame: controlStyle |= BS_GROUPBOX; break;
        // Three states, so that an unknown line can show grayed; the
        // program sets them, and a click only toggles (inputClicked).
        case design::Kind::InputBox: controlStyle |= BS_3STATE | WS_TABSTOP; break;
        case design::Kind::OutputBox: controlStyle |= BS_AUTOCHECKBOX | WS_TABSTOP; break;
        }
        const auto id = static_cast<INT_PTR>(firstControlId + control.tabIndex);
        HWND created = CreateWindowExW(0, L"BUTTON", fromUtf8(control.caption).c_str(), controlStyle, 0, 0, 0, 0,
                                       Form1_, reinterpret_cast<HMENU>(id), instance, nullptr);
        controls_[i] = created;
        if (!control.description.empty()) ::setAccessibleDescription(created, control.description);
        if (control.line) boxes_[monitor::lineIndex(*control.line)] = created;
    }
}

void Form1::addTips(HINSTANCE instance)
{
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES};
    InitCommonControlsEx(&classes);
    tips_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form1_, nullptr, instance, nullptr);
    for (const Line line : monitor::allLines) {
        if (!monitor::isInput(line)) continue;
        TTTOOLINFOW boxTool = tool(Form1_, reinterpret_cast<UINT_PTR>(box(line)));
        boxTool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        boxTool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&boxTool));
    }
    // A group box lets the mouse through to the window beneath: the
    // frame's tool is its place on the window, set by layOut.
    TTTOOLINFOW frameTool = tool(Form1_, 0);
    frameTool.uFlags = TTF_SUBCLASS;
    frameTool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&frameTool));
}

void Form1::showStatus(std::string_view condition)
{
    std::copy(condition.begin(), condition.end(), condition_.begin());
    conditionLength_ = condition.size();
    setTips(condition);
    for (const Line line : monitor::allLines)
        if (monitor::isInput(line)) tellDescription(line);
}

void Form1::setTips(std::string_view text)
{
    WideText tip = fromUtf8(text);
    TTTOOLINFOW frameTool = tool(Form1_, 0);
    frameTool.lpszText = tip.text.data();
    SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&frameTool));
    for (const Line line : monitor::allLines) {
        if (!monitor::isInput(line)) continue;
        TTTOOLINFOW boxTool = tool(Form1_, reinterpret_cast<UINT_PTR>(box(line)));
        boxTool.lpszText = tip.text.data();
        SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&boxTool));
    }
}

// On behalf of the Inputs frame, which holds the boxes it tells of.
void Form1::announce(std::string_view text) { ::announce(control(inputsFrame), text); }

void Form1::tellDescription(Line line)
{
    std::array<char, 1024> described{};
    ::setAccessibleDescription(box(line), design::describedAs(design::boxOf(line), checkState(line),
                                                              {condition_.data(), conditionLength_}, described));
    NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, box(line), OBJID_CLIENT, CHILDID_SELF);
}

void Form1::layOut(UINT dpi)
{
    resize(dpi);
    HFONT previous = font_;
    font_ = formFont(dpi);
    placeControls(dpi);
    if (previous != nullptr) DeleteObject(previous);
}

void Form1::resize(UINT dpi)
{
    // The window's outer size from the client size that the design asks
    // for, then corrected by what the window system actually gave.
    const int clientWidth = pixels(design::form.width, dpi), clientHeight = pixels(design::form.height, dpi);
    RECT outer{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    int width = outer.right - outer.left, height = outer.bottom - outer.top;
    SetWindowPos(Form1_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(Form1_, &client);
    width += clientWidth - client.right;
    height += clientHeight - client.bottom;
    SetWindowPos(Form1_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form1::placeControls(UINT dpi)
{
    for (std::size_t i = 0; i < tabOrder.size(); ++i) {
        const design::Control& item = tabOrder[i];
        int left = pixels(item.place.left, dpi), top = pixels(item.place.top, dpi);
        if (const design::Control* frame = design::find(item.parent)) {
            left += pixels(frame->place.left, dpi);
            top += pixels(frame->place.top, dpi);
        }
        MoveWindow(controls_[i], left, top, pixels(item.place.width, dpi), pixels(item.place.height, dpi), TRUE);
        SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        if (item.name == inputsFrame) {
            TTTOOLINFOW frameTool = tool(Form1_, 0);
            frameTool.rect = {left, top, left + pixels(item.place.width, dpi), top + pixels(item.place.height, dpi)};
            SendMessageW(tips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&frameTool));
        }
    }
}

HWND Form1::control(std::string_view name) const
{
    if (name == design::formName) return Form1_;
    for (std::size_t i = 0; i < tabOrder.size(); ++i)
        if (tabOrder[i].name == name) return controls_[i];
    return nullptr;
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
        tick();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED || !isInput(reinterpret_cast<HWND>(lParam))) break;
        inputClicked(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY: {
        const auto& draw = *reinterpret_cast<const NMCUSTOMDRAW*>(lParam);
        if (draw.hdr.code != NM_CUSTOMDRAW || !isInput(draw.hdr.hwndFrom)) break;
        return drawInput(draw);
    }
    case WM_ERASEBKGND: paintBackground(reinterpret_cast<HDC>(wParam)); return 1;
    case WM_CTLCOLORSTATIC:
        if (!designedColours_ || !isInput(reinterpret_cast<HWND>(lParam))) break;
        return reinterpret_cast<LRESULT>(colourInput(reinterpret_cast<HDC>(wParam)));
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) focused_ = GetFocus();
        break;
    case WM_SETFOCUS: restoreFocus(); return 0;
    case WM_DPICHANGED: dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_SYSCOLORCHANGE: systemColoursChanged(); break;
    case WM_CLOSE: unload(); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
        if (wParam != FALSE) stop();
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProcW(Form1_, message, wParam, lParam);
}

void Form1::tick()
{
    if (!handlers_.tick()) DestroyWindow(Form1_);
}

// The program sets an input box; a click only toggles what it shows until
// the next tick.
void Form1::inputClicked(HWND input)
{
    const auto state = static_cast<CheckState>(SendMessageW(input, BM_GETCHECK, 0, 0));
    SendMessageW(input, BM_SETCHECK, static_cast<WPARAM>(monitor::clickedState(state)), 0);
    for (const Line line : monitor::allLines)
        if (box(line) == input) tellDescription(line);
}

// The bar across a grayed box where Windows draws it without visual styles.
LRESULT Form1::drawInput(const NMCUSTOMDRAW& draw) const
{
    if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYPOSTPAINT;
    if (draw.dwDrawStage == CDDS_POSTPAINT && !visualStylesActive() &&
        SendMessageW(draw.hdr.hwndFrom, BM_GETCHECK, 0, 0) == BST_INDETERMINATE)
        drawGrayedMark(draw.hdr.hwndFrom, draw.hdc, dpiOf(Form1_));
    return CDRF_DODEFAULT;
}

// A group box draws only its line and caption: the frames are filled here
// with the control colour, which they keep, over the window's grey.
void Form1::paintBackground(HDC dc) const
{
    RECT area{};
    GetClientRect(Form1_, &area);
    FillRect(dc, &area, designedColours_ ? windowBrush_ : GetSysColorBrush(COLOR_BTNFACE));
    for (std::size_t i = 0; i < tabOrder.size(); ++i) {
        if (tabOrder[i].kind != design::Kind::Frame) continue;
        GetWindowRect(controls_[i], &area);
        MapWindowPoints(nullptr, Form1_, reinterpret_cast<POINT*>(&area), 2);
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    }
}

// The designed grey behind an input box, with the system's text colour on
// it. Under the system's colours Windows' default stands: its window text on
// its control colour.
HBRUSH Form1::colourInput(HDC dc) const
{
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, colourRef(design::inputBoxColour));
    return inputBrush_;
}

// Keyboard focus goes back to the box that had it when the window was left,
// as in a dialog.
void Form1::restoreFocus()
{
    SetFocus(focused_ != nullptr && IsChild(Form1_, focused_) ? focused_ : control(firstFocus()));
}

void Form1::dpiChanged(UINT dpi, const RECT& suggested)
{
    SetWindowPos(Form1_, nullptr, suggested.left, suggested.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    layOut(dpi);
    // All of it afresh: moving the controls leaves lines of the old frames
    // on the screen.
    RedrawWindow(Form1_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// A change of the system's colours, such as a high-contrast scheme turned
// on; Windows then repaints every window itself.
void Form1::systemColoursChanged() { designedColours_ = designedColoursSuitTheSystem(); }

// At logoff or shutdown Windows ends the program after WM_ENDSESSION, without
// WM_CLOSE: the port is given back here, and by unload() on a close.
void Form1::stop()
{
    KillTimer(Form1_, Timer1);
    handlers_.unload();
}

// The Unload event. Closing is never refused.
void Form1::unload()
{
    stop();
    DestroyWindow(Form1_);
}

void Form1::showError(std::string_view message)
{
    const bool shown = Form1_ != nullptr && IsWindowVisible(Form1_);
    if (Form1_ != nullptr) KillTimer(Form1_, Timer1);
    MessageBoxW(shown ? Form1_ : nullptr, fromUtf8(message).c_str(), fromUtf8(design::title).c_str(),
                MB_OK | MB_ICONERROR);
}

HWND Form1::box(Line line) const { return boxes_[monitor::lineIndex(line)]; }

bool Form1::isInput(HWND control) const
{
    for (std::size_t i = 0; i < tabOrder.size(); ++i)
        if (tabOrder[i].kind == design::Kind::InputBox && controls_[i] == control) return true;
    return false;
}

CheckState Form1::checkState(Line line) const
{
    // BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE are 0, 1 and 2, as
    // the window's check states are.
    return static_cast<CheckState>(SendMessageW(box(line), BM_GETCHECK, 0, 0));
}

void Form1::setCheckState(Line line, CheckState state)
{
    // The box with the focus tells of its change itself (Windows raises its
    // state change); the others are announced.
    const CheckState before = checkState(line);
    const bool announced = monitor::announced(line, before, state, GetFocus() == box(line));
    SendMessageW(box(line), BM_SETCHECK, static_cast<WPARAM>(state), 0);
    if (before != state && monitor::isInput(line)) tellDescription(line);
    if (announced) ::announce(box(line), monitor::announcement(line, state));
}
