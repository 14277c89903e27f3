// The Win32 window with the in-process fake Port: its layout, font, colours,
// keyboard order, screen reader, DPI and the session's end; what it shares
// with the Qt window is in ../contract/WindowContract_test.cpp. It needs a
// display: under wine, tests/win32/run_on_display.py gives it one.
#include "Form1.h"

#include "Accessibility.h"
#include "FakePort.h"
#include "WideText.h"
#include "WindowProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace design = monitor::design;

// The client area's size at 96 dots per inch.
constexpr int formWidth = design::pixels(design::form.width);
constexpr int formHeight = design::pixels(design::form.height);

COLORREF colour(design::Rgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

int count(const std::string& call)
{
    const auto& calls = fakeport::library().calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override { fakeport::reset(); }

    // The window posts WM_QUIT as it goes: the thread's queue is emptied
    // for the next test.
    void TearDown() override
    {
        form.reset();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    HWND control(const char* name) const { return form->control(name); }

    fakeport::FakeLoader loader;
    portlib::Module1 port{loader};
    std::unique_ptr<Form1> form = std::make_unique<Form1>(port, L"COM1,1200,N,8,1", "ostrel1");
};

TEST_F(Form1Test, EveryControlHasTheDesignsFont)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    // A character's height in pixels at 96 dots per inch, 72 points an inch.
    const long height = std::lround(design::font.hundredthsOfAPoint / 100.0 * 96 / 72);
    for (const char* id : {"Frame1", "Frame2", "Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7"}) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(control(id), WM_GETFONT, 0, 0));
        LOGFONTW described{};
        ASSERT_NE(GetObjectW(font, sizeof described, &described), 0) << id;
        EXPECT_STREQ(described.lfFaceName, fromUtf8(design::font.face).c_str()) << id;
        EXPECT_EQ(described.lfWeight, design::font.weight) << id;
        EXPECT_EQ(described.lfCharSet, design::font.charset) << id;
        EXPECT_EQ(described.lfHeight, -height) << id;
    }
}

TEST_F(Form1Test, ColoursComeFromTheColourMessagesAndTheBackground)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, formWidth, formHeight);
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
        EXPECT_EQ(brushColour(brush), colour(design::inputBoxColour)) << input;
        EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT)) << input;
    }
    for (const char* other : {"Check5", "Check6", "Check7", "Frame1", "Frame2"}) {
        const LRESULT brush = SendMessageW(form->window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(control(other)));
        EXPECT_NE(brushColour(brush), colour(design::inputBoxColour)) << other;
    }

    SendMessageW(form->window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(GetPixel(dc, 4, 100), colour(design::formColour));    // between the frames
    EXPECT_EQ(GetPixel(dc, 150, 184), GetSysColor(COLOR_BTNFACE));  // inside Frame1

    DeleteDC(dc);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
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

// The tab order is in the window's contract (WindowContract_test.cpp).
TEST_F(Form1Test, InputsHaveThreeStatesAndOutputsTwo)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    for (const char* input : {"Check1", "Check2", "Check3", "Check4"})
        EXPECT_EQ(GetWindowLongW(control(input), GWL_STYLE) & BS_TYPEMASK, BS_3STATE) << input;
    for (const char* output : {"Check5", "Check6", "Check7"})
        EXPECT_EQ(GetWindowLongW(control(output), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX) << output;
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
    EXPECT_EQ(client.right, design::pixels(design::form.width, 144));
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
    EXPECT_EQ(screenshot(form->window()).at(100 * formWidth + 4), RGB(0, 0, 0));  // between the frames

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, formWidth, formHeight);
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
    pumpUntil([] { return false; }, design::timerInterval * 3 / 2);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(fakeport::library().calls.size(), calls);
    EXPECT_FALSE(form->failed());
}

}  // namespace
