// The Win32 window with the in-process fake Port: its layout, font, colours,
// keyboard order, handlers and error reports. It needs a display: under wine,
// tests/win32/run_on_display.py gives it one.
#include "Form1.h"

#include "FakePort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Control ids: Checkn is n; the frames are 100 (Frame1) and 104 (Frame2).
constexpr int Frame1 = 100, Frame2 = 104;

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
                      texts.emplace_back(text);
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
    // Read only once the message box is gone.
    std::vector<std::wstring> texts;

private:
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

    HWND control(int id) const { return GetDlgItem(form->window(), id); }
    std::int16_t state(int box) const
    {
        return static_cast<std::int16_t>(SendMessageW(control(box), BM_GETCHECK, 0, 0));
    }
    // A rectangle of a control relative to the client area of `parent`'s
    // window or to the frame `parent`.
    RECT placeIn(int id, int parent) const
    {
        RECT rect{}, origin{};
        GetWindowRect(control(id), &rect);
        if (parent == 0) {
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
    std::unique_ptr<Form1> form = std::make_unique<Form1>(port, L"COM1,1200,N,8,1");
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
        int id, parent;
        const wchar_t* caption;
        RECT place;
    } design[] = {
        {Frame2, 0, L"Inputs", {8, 8, 305, 97}},    {3, Frame2, L"DCD", {16, 32, 65, 65}},
        {2, Frame2, L"DSR", {88, 32, 137, 65}},     {1, Frame2, L"CTS", {160, 32, 209, 65}},
        {4, Frame2, L"RI", {232, 32, 281, 65}},     {Frame1, 0, L"Outputs", {8, 104, 305, 193}},
        {5, Frame1, L"TXD", {24, 32, 73, 49}},      {6, Frame1, L"DTR", {128, 32, 217, 49}},
        {7, Frame1, L"RTS", {224, 32, 289, 49}},
    };
    for (const auto& c : design) {
        const RECT place = placeIn(c.id, c.parent);
        EXPECT_TRUE(EqualRect(&place, &c.place))
            << c.id << ": " << place.left << "," << place.top << "," << place.right << "," << place.bottom;
        EXPECT_EQ(textOf(control(c.id)), c.caption) << c.id;
    }
}

TEST_F(Form1Test, EveryControlHasTheBoldHebrewMsSansSerif)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    for (int id : {Frame1, Frame2, 1, 2, 3, 4, 5, 6, 7}) {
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
    for (int input : {1, 2, 3, 4}) {
        SetTextColor(dc, RGB(1, 2, 3));
        const LRESULT brush = SendMessageW(form->window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(control(input)));
        EXPECT_EQ(brushColour(brush), RGB(192, 192, 192)) << input;
        EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT)) << input;
    }
    for (int other : {5, 6, 7, Frame1, Frame2}) {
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

TEST_F(Form1Test, InputsHaveThreeStatesAndTheKeyboardRunsThroughTheOutputsThenTheInputs)
{
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    for (int input : {1, 2, 3, 4})
        EXPECT_EQ(GetWindowLongW(control(input), GWL_STYLE) & BS_TYPEMASK, BS_3STATE) << input;
    for (int output : {5, 6, 7})
        EXPECT_EQ(GetWindowLongW(control(output), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX) << output;
    for (int frame : {Frame1, Frame2})
        EXPECT_EQ(GetWindowLongW(control(frame), GWL_STYLE) & WS_TABSTOP, 0) << frame;

    std::vector<int> order{5};
    HWND focus = control(5);
    for (int i = 0; i < 7; ++i) {
        focus = GetNextDlgTabItem(form->window(), focus, FALSE);
        order.push_back(GetDlgCtrlID(focus));
    }
    EXPECT_EQ(order, (std::vector<int>{5, 6, 7, 4, 1, 2, 3, 5}));

    form->show(SW_SHOW);
    SetForegroundWindow(form->window());
    SetFocus(form->window());
    EXPECT_EQ(GetFocus(), control(5));
}

TEST_F(Form1Test, LoadOpensThePortAndTheFirstTickComesFromTimer1)
{
    fakeport::library().inputs = {1, 1, 1, 1};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    EXPECT_EQ(fakeport::library().calls, (std::vector<std::string>{"OPENCOM COM1,1200,N,8,1", "DTR 1"}));
    for (int box = 1; box <= 7; ++box) EXPECT_EQ(state(box), 0) << box;

    form->show(SW_SHOW);
    ASSERT_TRUE(pumpUntil([this] { return ticked(); }, 3s));
    for (int box = 1; box <= 4; ++box) EXPECT_EQ(state(box), 1) << box;
}

TEST_F(Form1Test, TicksShowTheInputsAndOverwriteAClickOnAnInputBox)
{
    fakeport::library().inputs = {0, 1, 2, -1};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    SendMessageW(control(1), BM_CLICK, 0, 0);
    EXPECT_EQ(state(1), 1);
    SendMessageW(control(5), BM_CLICK, 0, 0);

    ASSERT_TRUE(pumpUntil([this] { return ticked(); }, 3s));
    EXPECT_EQ(state(1), 0);
    EXPECT_EQ(state(2), 1);
    EXPECT_EQ(state(3), 2);
    EXPECT_EQ(state(4), 2);
    EXPECT_EQ(count("TXD 1"), 1);
    EXPECT_EQ(count("DTR 0"), 1);

    // A click on a grayed box checks it, as on any other box.
    SendMessageW(control(3), BM_CLICK, 0, 0);
    EXPECT_EQ(state(3), 1);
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

TEST_F(Form1Test, AnErrorInATickIsShownOnceAndTheWindowGoesWithoutUnloading)
{
    loader.missing = {"RI"};
    ASSERT_TRUE(form->load(GetModuleHandleW(nullptr)));
    form->show(SW_SHOW);
    HWND window = form->window();
    {
        MessageBoxAnswerer answerer;
        ASSERT_TRUE(pumpUntil([window] { return !IsWindow(window); }, 5s));
        ASSERT_EQ(answerer.texts.size(), 1U);
        EXPECT_NE(answerer.texts[0].find(L"entry point RI "), std::wstring::npos);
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
    ASSERT_EQ(answerer.texts.size(), 1U);
    EXPECT_NE(answerer.texts[0].find(L"Cannot load the Port library (libFakePort.so)"), std::wstring::npos);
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
    ASSERT_EQ(answerer.texts.size(), 1U);
    EXPECT_NE(answerer.texts[0].find(L"entry point CLOSECOM "), std::wstring::npos);
}

}  // namespace
