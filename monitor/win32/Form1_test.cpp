// The Win32 window with the in-process fake Port: its layout, font, colours,
// keyboard order, handlers and error reports. It needs a display: under wine,
// tests/win32/run_on_display.py gives it one.
#include "Form1.h"

#include "Accessibility.h"
#include "ConditionSteps.h"
#include "FakePort.h"

#include <commctrl.h>

#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int count(const std::string& call)
{
    const auto& calls = fakeport::library().calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Runs the thread's messages until `done` holds or `timeout` has passed.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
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

// Answers every message box titled "Vorlan" from another thread, keeping
// the texts, as a user pressing OK would.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer()
        : thread_([this] {
              while (!stop_) {
                  wchar_t text[512] = {};
                  HWND box = FindWindowW(L"#32770", L"Vorlan");
                  // Answered once it shows its text.
                  if (box != nullptr && GetDlgItemTextW(box, 0xFFFF, text, 512) > 0) {
                      {
                          const std::lock_guard lock(mutex_);
                          texts_.emplace_back(text);
                      }
                      SendMessageW(box, WM_COMMAND, IDOK, 0);
                  }
                  std::this_thread::sleep_for(20ms);
              }
          })
    {
    }
    ~MessageBoxAnswerer()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::wstring> texts() const
    {
        const std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> texts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override { fakeport::reset(); }

    // The window posts WM_QUIT as it goes, which would end the next test's
    // message boxes at once: the thread's queue is emptied.
    void TearDown() override
    {
        form.reset();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    HWND control(const char* name) const { return form->control(name); }
    std::int16_t state(const char* box) const
    {
        return static_cast<std::int16_t>(SendMessageW(control(box), BM_GETCHECK, 0, 0));
    }
    // The designer's name of a control.
    std::string nameOf(HWND window) const
    {
        for (const char* name : {"Frame1", "Frame2", "Check1", "Check2", "Check3", "Check4", "Check5", "Check6",
                                 "Check7"})
            if (control(name) == window) return name;
        return "?";
    }
    // A rectangle of a control relative to the client area of the window
    // (parent "Form1") or to the frame `parent`.
    RECT placeIn(const char* name, const char* parent) const
    {
        RECT rect{}, origin{};
        GetWindowRect(control(name), &rect);
        if (std::string(parent) == "Form1") {
            MapWindowPoints(nullptr, form->window(), reinterpret_cast<POINT*>(&rect), 2);
            return rect;
        }
        GetWindowRect(control(parent), &origin);
        OffsetRect(&rect, -origin.left, -origin.top);
        return rect;
    }
    bool ticked() const { return count("CTS") > 0; }

    fakeport::FakeLoader loader;
    portlib::Module1 port{loader};
    std::unique_ptr<Form1> form = std::make_unique<Form1>(port, L"COM1,1200,N,8,1", "ostrel1");
};

std::wstring textOf(HWND window)
{
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
}

TEST_F(Form1Test, LayoutMatchesTheDesignAtNinetySixDpi)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    EXPECT_EQ(textOf(form->window()), L"Vorlan");
    RECT client{}, outer{};
    GetClientRect(form->window(), &client);
    EXPECT_EQ(client.right, 314);
    EXPECT_EQ(client.bottom, 202);
    GetWindowRect(form->window(), &outer);
    EXPECT_EQ(outer.left, 106);
    EXPECT_EQ(outer.top, 100);

    // Twips / 15, each box relative to its frame.
    const struct {
        const char *name, *parent;
        const wchar_t* caption;
        RECT place;
    } design[] = {
        {"Frame2", "Form1", L"Inputs", {8, 8, 305, 97}},     {"Check3", "Frame2", L"DCD", {16, 32, 65, 65}},
        {"Check2", "Frame2", L"DSR", {88, 32, 137, 65}},     {"Check1", "Frame2", L"CTS", {160, 32, 209, 65}},
        {"Check4", "Frame2", L"RI", {232, 32, 281, 65}},     {"Frame1", "Form1", L"Outputs", {8, 104, 305, 193}},
        {"Check5", "Frame1", L"TXD", {24, 32, 73, 49}},      {"Check6", "Frame1", L"DTR", {128, 32, 217, 49}},
        {"Check7", "Frame1", L"RTS", {224, 32, 289, 49}},
    };
    for (const auto& c : design) {
        const RECT place = placeIn(c.name, c.parent);
        EXPECT_TRUE(EqualRect(&place, &c.place))
            << c.name << ": " << place.left << "," << place.top << "," << place.right << "," << place.bottom;
        EXPECT_EQ(textOf(control(c.name)), c.caption) << c.name;
    }
}

TEST_F(Form1Test, EveryControlHasTheBoldHebrewMsSansSerif)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    for (const char* id : {"Frame1", "Frame2", "Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7"}) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(control(id), WM_GETFONT, 0, 0));
        LOGFONTW described{};
        ASSERT_NE(GetObjectW(font, sizeof described, &described), 0) << id;
        EXPECT_STREQ(described.lfFaceName, L"MS Sans Serif") << id;
        EXPECT_EQ(described.lfWeight, FW_BOLD) << id;
        EXPECT_EQ(described.lfCharSet, 177) << id;
        EXPECT_EQ(described.lfHeight, -11) << id;  // 8.25 pt at 96 dpi
    }
}

TEST_F(Form1Test, ColoursComeFromTheColourMessagesAndTheBackground)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 314, 202);
    SelectObject(dc, bitmap);

    const auto brushColour = [](LRESULT brush) {
        LOGBRUSH described{};
        GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof described, &described);
        return described.lbColor;
    };
    for (const char* input : {"Check1", "Check2", "Check3", "Check4"}) {
        SetTextColor(dc, RGB(1, 2, 3));
        const LRESULT brush = SendMessageW(form->window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(control(input)));
        EXPECT_EQ(brushColour(brush), RGB(192, 192, 192)) << input;
        EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT)) << input;
    }
    for (const char* other : {"Check5", "Check6", "Check7", "Frame1", "Frame2"}) {
        const LRESULT brush = SendMessageW(form->window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(control(other)));
        EXPECT_NE(brushColour(brush), RGB(192, 192, 192)) << other;
    }

    SendMessageW(form->window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(GetPixel(dc, 4, 100), RGB(224, 224, 224));        // between the frames
    EXPECT_EQ(GetPixel(dc, 150, 184), GetSysColor(COLOR_BTNFACE));  // inside Frame1

    DeleteDC(dc);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

// A control's name and description as a screen reader reads them through
// Active Accessibility.
struct Accessible {
    std::wstring name, description;
    long state = 0;
};

Accessible accessibleOf(HWND control)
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

TEST_F(Form1Test, AScreenReaderReadsEachBoxByItsCaptionAndLearnsWhatItDoes)
{
    // As the programs do, to answer for their controls.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    const struct {
        const char* box;
        const wchar_t *name, *description;
    } boxes[] = {
        {"Check1", L"CTS", L"Shows the CTS line, refreshed every second. Grayed while the line is unknown."},
        {"Check2", L"DSR", L"Shows the DSR line, refreshed every second. Grayed while the line is unknown."},
        {"Check3", L"DCD", L"Shows the DCD line, refreshed every second. Grayed while the line is unknown."},
        {"Check4", L"RI", L"Shows the RI line, refreshed every second. Grayed while the line is unknown."},
        {"Check5", L"TXD", L"Checked turns the TXD line on, unchecked turns it off."},
        {"Check6", L"DTR", L"Checked turns the DTR line on, unchecked turns it off."},
        {"Check7", L"RTS", L"Checked turns the RTS line on, unchecked turns it off."},
    };
    for (const auto& b : boxes) {
        const Accessible read = accessibleOf(control(b.box));
        EXPECT_EQ(read.name, b.name) << b.box;
        EXPECT_EQ(read.description, b.description) << b.box;
    }
    EXPECT_EQ(accessibleOf(control("Frame2")).name, L"Inputs");
    EXPECT_EQ(accessibleOf(control("Frame2")).description, L"");
    form.reset();
    CoUninitialize();
}

TEST_F(Form1Test, AGrayedBoxIsMixedAndNotCheckedToAScreenReader)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    const struct {
        monitor::CheckState shown;
        long state;
    } cases[] = {
        {monitor::CheckState::Checked, STATE_SYSTEM_CHECKED},
        {monitor::CheckState::Grayed, STATE_SYSTEM_MIXED},
        {monitor::CheckState::Unchecked, 0},
        {monitor::CheckState::Grayed, STATE_SYSTEM_MIXED},
    };
    for (const auto& c : cases) {
        form->setCheckState(monitor::Line::Cts, c.shown);
        EXPECT_EQ(accessibleOf(control("Check1")).state & (STATE_SYSTEM_CHECKED | STATE_SYSTEM_MIXED), c.state)
            << static_cast<int>(c.shown);
    }
}

std::wstring wide(std::string_view utf8)
{
    std::wstring text(utf8.size(), L'\0');
    text.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                             text.data(), static_cast<int>(text.size()))));
    return text;
}

// The window's tooltip control: a window of the tooltip class that it owns.
HWND tipsOf(HWND window)
{
    HWND tips = nullptr;
    while ((tips = FindWindowExW(nullptr, tips, TOOLTIPS_CLASSW, nullptr)) != nullptr)
        if (GetWindow(tips, GW_OWNER) == window) return tips;
    return nullptr;
}

// The text of the tool `id` of `window`'s tooltip control: a control's
// handle, or 0 for the Inputs frame's place on the window.
std::wstring tipOf(HWND window, UINT_PTR id)
{
    std::array<wchar_t, 1024> text{};
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window;
    tool.uId = id;
    tool.lpszText = text.data();
    SendMessageW(tipsOf(window), TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    return text.data();
}

// The port's condition at each step is the tooltip of the input boxes and
// of the Inputs frame, and is in the description of each box that shows
// grayed, from the tick that brings it on.
TEST_F(Form1Test, TheConditionIsEachInputsTooltipAndInTheDescriptionOfTheGrayedOnes)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    fakeport::library().status = monitor::conditions::steps[0].condition;
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    ASSERT_NE(tipsOf(form->window()), nullptr);
    for (const auto& step : monitor::conditions::steps) {
        fakeport::library().inputs = step.inputs;
        fakeport::library().status = step.condition;
        const int ticks = count("STATUS");
        ASSERT_TRUE(pumpUntil([ticks] { return count("STATUS") > ticks; }, 3s)) << step.name;
        const std::wstring tip = wide(step.condition);
        EXPECT_EQ(tipOf(form->window(), 0), tip) << step.name;
        for (std::size_t i = 0; i < monitor::conditions::inputs.size(); ++i) {
            HWND input = control(monitor::design::boxOf(monitor::conditions::inputs.at(i)).name.data());
            EXPECT_EQ(tipOf(form->window(), reinterpret_cast<UINT_PTR>(input)), tip) << step.name << " " << i;
            EXPECT_EQ(accessibleOf(input).description, wide(monitor::conditions::expectedDescription(step, i)))
                << step.name << " " << i;
        }
    }
    // A click that checks a grayed box takes the condition out of its
    // description, until the next tick grays it again.
    fakeport::library().inputs = {2, 2, 2, 2};
    fakeport::library().status = "COM1 (/dev/ttyS0): no such device";
    int ticks = count("STATUS");
    ASSERT_TRUE(pumpUntil([ticks] { return count("STATUS") > ticks; }, 3s));
    const std::wstring shows = L"Shows the CTS line, refreshed every second. Grayed while the line is unknown.";
    EXPECT_EQ(accessibleOf(control("Check1")).description, shows + L" COM1 (/dev/ttyS0): no such device");
    SendMessageW(control("Check1"), BM_CLICK, 0, 0);
    EXPECT_EQ(accessibleOf(control("Check1")).description, shows);
    ticks = count("STATUS");
    ASSERT_TRUE(pumpUntil([ticks] { return count("STATUS") > ticks; }, 3s));
    EXPECT_EQ(accessibleOf(control("Check1")).description, shows + L" COM1 (/dev/ttyS0): no such device");
    form.reset();
    CoUninitialize();
}

// UI Automation's notifications as the test records them.
struct Raised {
    IUnknown* provider;
    int kind, processing;
    std::wstring text, activity;
};
std::vector<Raised> raised;
HWND providerAskedFor = nullptr;

// A provider that counts nothing: only its Release is called.
struct : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;
} provider;

HRESULT WINAPI hostProvider(HWND control, IUnknown** host)
{
    providerAskedFor = control;
    *host = &provider;
    return S_OK;
}

HRESULT WINAPI raiseNotification(IUnknown* host, int kind, int processing, BSTR text, BSTR activity)
{
    raised.push_back({host, kind, processing, text, activity});
    return S_OK;
}

TEST_F(Form1Test, AnAnnouncementIsANotificationOfTheBoxNamedByItsCaption)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    raised.clear();
    announce(Notifications{&hostProvider, &raiseNotification}, control("Check2"), "DSR unknown");
    EXPECT_EQ(providerAskedFor, control("Check2"));
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].provider, &provider);
    EXPECT_EQ(raised[0].kind, 4);        // NotificationKind_Other
    EXPECT_EQ(raised[0].processing, 1);  // NotificationProcessing_ImportantMostRecent
    EXPECT_EQ(raised[0].text, L"DSR unknown");
    EXPECT_EQ(raised[0].activity, L"DSR");
    EXPECT_EQ(provider.references, 0u);  // the host provider is given back

    // A module that lacks the entry points gives none, and announcing
    // through none does nothing, as on a Windows before 10 1709.
    EXPECT_EQ(notificationsIn(GetModuleHandleW(nullptr)).raiseNotification, nullptr);
    announce(notificationsIn(nullptr), control("Check2"), "DSR on");
    EXPECT_EQ(raised.size(), 1u);
}

// A library without STATUS tells no condition: no tooltip, the design's
// descriptions, grayed or not.
TEST_F(Form1Test, ALibraryWithoutStatusShowsNoConditionAnywhere)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    fakeport::library().inputs = {2, 2, 2, 2};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    ASSERT_TRUE(pumpUntil([this] { return ticked(); }, 3s));
    EXPECT_EQ(state("Check1"), 2);
    EXPECT_EQ(tipOf(form->window(), 0), L"");
    for (const monitor::design::Control& box : monitor::design::controls) {
        if (box.kind != monitor::design::Kind::InputBox) continue;
        HWND input = control(box.name.data());
        EXPECT_EQ(tipOf(form->window(), reinterpret_cast<UINT_PTR>(input)), L"") << box.name;
        EXPECT_EQ(accessibleOf(input).description, wide(box.description)) << box.name;
    }
    EXPECT_EQ(count("STATUS"), 0);
    form.reset();
    CoUninitialize();
}

TEST_F(Form1Test, InputsHaveThreeStatesAndTheKeyboardRunsThroughTheOutputsThenTheInputs)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    for (const char* input : {"Check1", "Check2", "Check3", "Check4"})
        EXPECT_EQ(GetWindowLongW(control(input), GWL_STYLE) & BS_TYPEMASK, BS_3STATE) << input;
    for (const char* output : {"Check5", "Check6", "Check7"})
        EXPECT_EQ(GetWindowLongW(control(output), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX) << output;
    for (const char* frame : {"Frame1", "Frame2"})
        EXPECT_EQ(GetWindowLongW(control(frame), GWL_STYLE) & WS_TABSTOP, 0) << frame;

    std::vector<std::string> order{"Check5"};
    HWND focus = control("Check5");
    for (int i = 0; i < 7; ++i) {
        focus = GetNextDlgTabItem(form->window(), focus, FALSE);
        order.push_back(nameOf(focus));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Check5", "Check6", "Check7", "Check4", "Check1", "Check2",
                                               "Check3", "Check5"}));

    form->show(SW_SHOW);
    SetForegroundWindow(form->window());
    SetFocus(form->window());
    EXPECT_EQ(GetFocus(), control("Check5"));
}

TEST_F(Form1Test, LoadOpensThePortAndTheFirstTickComesFromTimer1)
{
    fakeport::library().inputs = {1, 1, 1, 1};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    EXPECT_EQ(fakeport::library().calls, (std::vector<std::string>{"OPENCOM COM1,1200,N,8,1", "DTR 1"}));
    for (const char* box : {"Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7"})
        EXPECT_EQ(state(box), 0) << box;

    form->show(SW_SHOW);
    ASSERT_TRUE(pumpUntil([this] { return ticked(); }, 3s));
    for (const char* box : {"Check1", "Check2", "Check3", "Check4"}) EXPECT_EQ(state(box), 1) << box;
}

TEST_F(Form1Test, TicksShowTheInputsAndOverwriteAClickOnAnInputBox)
{
    fakeport::library().inputs = {0, 1, 2, -1};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    SendMessageW(control("Check1"), BM_CLICK, 0, 0);
    EXPECT_EQ(state("Check1"), 1);
    SendMessageW(control("Check5"), BM_CLICK, 0, 0);

    ASSERT_TRUE(pumpUntil([this] { return ticked(); }, 3s));
    EXPECT_EQ(state("Check1"), 0);
    EXPECT_EQ(state("Check2"), 1);
    EXPECT_EQ(state("Check3"), 2);
    EXPECT_EQ(state("Check4"), 2);
    EXPECT_EQ(count("TXD 1"), 1);
    EXPECT_EQ(count("DTR 0"), 1);

    // A click on a grayed box checks it, as on any other box.
    SendMessageW(control("Check3"), BM_CLICK, 0, 0);
    EXPECT_EQ(state("Check3"), 1);
}

// The client area as it is on the screen, row by row.
std::vector<COLORREF> screenshot(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Wine never changes the DPI of a window itself: the message comes from
// here, as Windows would send it when the window moves to another monitor.
void changeDpi(HWND window, UINT dpi)
{
    RECT suggested{150, 120, 150 + 600, 120 + 400};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

void pumpFor(std::chrono::milliseconds time)
{
    pumpUntil([] { return false; }, time);
}

TEST_F(Form1Test, AfterADpiChangeTheWindowLooksAsOneShownAtThatDpi)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    pumpFor(300ms);
    changeDpi(form->window(), 144);
    pumpFor(300ms);
    RECT outer{};
    GetWindowRect(form->window(), &outer);
    EXPECT_EQ(outer.left, 150);  // the suggested place
    EXPECT_EQ(outer.top, 120);
    const auto changed = screenshot(form->window());
    form.reset();

    // Laid out at 144 dpi before it first shows.
    Form1 fresh(port, L"COM1,1200,N,8,1", "ostrel1");
    ASSERT_TRUE(fresh.load(GetModuleHandleW(nullptr)));
    changeDpi(fresh.window(), 144);
    fresh.show(SW_SHOW);
    pumpFor(300ms);
    RECT client{};
    GetClientRect(fresh.window(), &client);
    EXPECT_EQ(client.right, 471);  // 4710 twips at 144 dpi
    const auto expected = screenshot(fresh.window());
    ASSERT_EQ(changed.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) differing += changed[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, 0U) << "of " << expected.size() << " pixels";
}

// Windows' High Contrast Black for as long as it lives; the system's colours
// are the session's, so they are put back.
class HighContrastBlack {
public:
    HighContrastBlack()
    {
        for (std::size_t i = 0; i < elements_.size(); ++i) saved_.at(i) = GetSysColor(elements_.at(i));
        const std::array<COLORREF, 4> colours{RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255)};
        SetSysColors(static_cast<int>(elements_.size()), elements_.data(), colours.data());
    }
    ~HighContrastBlack() { SetSysColors(static_cast<int>(elements_.size()), elements_.data(), saved_.data()); }
    HighContrastBlack(const HighContrastBlack&) = delete;
    HighContrastBlack& operator=(const HighContrastBlack&) = delete;

private:
    std::array<int, 4> elements_{COLOR_WINDOWTEXT, COLOR_WINDOW, COLOR_BTNFACE, COLOR_BTNTEXT};
    std::array<COLORREF, 4> saved_{};
};

TEST_F(Form1Test, UnderHighContrastTheWindowTakesTheSystemColoursThroughout)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    pumpFor(300ms);
    const HighContrastBlack scheme;
    // The change of the system's colours repaints the window.
    pumpFor(300ms);
    EXPECT_EQ(screenshot(form->window()).at(100 * 314 + 4), RGB(0, 0, 0));  // between the frames

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 314, 202);
    SelectObject(dc, bitmap);
    for (const char* input : {"Check1", "Check2", "Check3", "Check4"}) {
        const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
            form->window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control(input))));
        LOGBRUSH described{};
        GetObjectW(brush, sizeof described, &described);
        EXPECT_EQ(described.lbColor, RGB(0, 0, 0)) << input;
        EXPECT_EQ(GetTextColor(dc), RGB(255, 255, 255)) << input;
    }
    SendMessageW(form->window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(GetPixel(dc, 4, 100), RGB(0, 0, 0));    // between the frames
    EXPECT_EQ(GetPixel(dc, 150, 184), RGB(0, 0, 0));  // inside Frame1
    DeleteDC(dc);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

TEST_F(Form1Test, ClosingClosesThePortOnceAndTheWindowGoes)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    HWND window = form->window();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(count("CLOSECOM"), 1);
    EXPECT_FALSE(form->failed());
}

TEST_F(Form1Test, TheSessionEndingClosesThePortOnce)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    HWND window = form->window();
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(count("CLOSECOM"), 0);
    SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // another program refused
    EXPECT_EQ(count("CLOSECOM"), 0);
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(count("CLOSECOM"), 1);
    // Nothing more reaches the port, neither a tick nor the window closing.
    const auto calls = fakeport::library().calls.size();
    pumpUntil([] { return false; }, 1500ms);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(fakeport::library().calls.size(), calls);
    EXPECT_FALSE(form->failed());
}

TEST_F(Form1Test, AnErrorInATickIsShownOnceAndTheWindowGoesWithoutUnloading)
{
    loader.missing = {"RI"};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    HWND window = form->window();
    {
        MessageBoxAnswerer answerer;
        ASSERT_TRUE(pumpUntil([window] { return !IsWindow(window); }, 5s));
        const auto texts = answerer.texts();
        ASSERT_EQ(texts.size(), 1U);
        EXPECT_NE(texts[0].find(L"entry point RI "), std::wstring::npos);
    }
    EXPECT_TRUE(form->failed());
    EXPECT_EQ(count("CLOSECOM"), 0);
    EXPECT_EQ(count("CTS"), 1);
}

TEST_F(Form1Test, AnErrorAtLoadIsShownAndLoadFails)
{
    loader.loadFails = true;
    MessageBoxAnswerer answerer;
    EXPECT_FALSE(form->load(GetModuleHandleW(nullptr)));
    EXPECT_TRUE(form->failed());
    const auto texts = answerer.texts();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_NE(texts[0].find(L"Cannot load the Port library (libFakePort.so)"), std::wstring::npos);
}

TEST_F(Form1Test, AnErrorAtUnloadIsShownAndTheWindowStillCloses)
{
    loader.missing = {"CLOSECOM"};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    HWND window = form->window();
    MessageBoxAnswerer answerer;
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(form->failed());
    const auto texts = answerer.texts();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_NE(texts[0].find(L"entry point CLOSECOM "), std::wstring::npos);
}

}  // namespace
