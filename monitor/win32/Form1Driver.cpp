// The window's contract tests over the Win32 Form1. It needs a display:
// under wine, tests/win32/run_on_display.py gives it one.
#include "Form1.h"
#include "WindowDriver.h"
#include "WindowProbes.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string utf8(const std::wstring& text)
{
    std::string converted(text.size() * 3, '\0');
    converted.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                            static_cast<int>(converted.size()), nullptr, nullptr)));
    return converted;
}

std::wstring textOf(HWND window)
{
    std::array<wchar_t, 512> text{};
    GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// Answers, from a thread of its own, every message box of the thread that
// made it, as a user pressing OK would, and keeps what each said.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer()
        : owner_(GetCurrentThreadId()), thread_([this] {
              while (!stop_) {
                  EnumThreadWindows(owner_, &MessageBoxAnswerer::answer, reinterpret_cast<LPARAM>(this));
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
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    [[nodiscard]] std::vector<contract::Message> seen() const
    {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    static BOOL CALLBACK answer(HWND window, LPARAM self)
    {
        std::array<wchar_t, 16> kind{};
        GetClassNameW(window, kind.data(), static_cast<int>(kind.size()));
        std::array<wchar_t, 512> text{};
        // Answered once it shows its text.
        if (std::wstring(kind.data()) == L"#32770" &&
            GetDlgItemTextW(window, 0xFFFF, text.data(), static_cast<int>(text.size())) > 0) {
            auto* answerer = reinterpret_cast<MessageBoxAnswerer*>(self);
            {
                const std::lock_guard lock(answerer->mutex_);
                answerer->seen_.push_back({utf8(textOf(window)), utf8(text.data())});
            }
            SendMessageW(window, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }

    DWORD owner_;
    mutable std::mutex mutex_;
    std::vector<contract::Message> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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

class Win32Driver final : public contract::WindowDriver {
public:
    explicit Win32Driver(portlib::Module1& port)
        : com_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)),
          form_(std::in_place, port, L"COM1,1200,N,8,1", "ostrel1")
    {
        EXPECT_TRUE(SUCCEEDED(com_));  // as the programs do, to answer for their controls
    }
    // The window posts WM_QUIT as it goes, which would end the next case's
    // message boxes at once: the thread's queue is emptied.
    ~Win32Driver() override
    {
        form_.reset();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {}
        if (SUCCEEDED(com_)) CoUninitialize();
    }
    Win32Driver(const Win32Driver&) = delete;
    Win32Driver& operator=(const Win32Driver&) = delete;

    bool load() override
    {
        const bool loaded = form_->load(GetModuleHandleW(nullptr));
        window_ = form_->window();
        return loaded;
    }
    void show() override
    {
        form_->show(SW_SHOW);
        EXPECT_NE(tipsOf(window_), nullptr);
        // As the system brings a newly started program's window to the front.
        SetForegroundWindow(window_);
    }
    void click(std::string_view box) override { SendMessageW(form_->control(box), BM_CLICK, 0, 0); }
    [[nodiscard]] std::string title() const override { return utf8(textOf(window_)); }
    [[nodiscard]] contract::Place windowPlace() const override
    {
        RECT outer{}, client{};
        GetWindowRect(window_, &outer);
        GetClientRect(window_, &client);
        return {outer.left, outer.top, client.right, client.bottom};
    }
    [[nodiscard]] std::string caption(std::string_view control) const override
    {
        return utf8(textOf(form_->control(control)));
    }
    [[nodiscard]] contract::Place place(std::string_view control, std::string_view parent) const override
    {
        // Every control is a child of the window: a box's frame only
        // surrounds it.
        RECT rect{}, origin{};
        GetWindowRect(form_->control(control), &rect);
        if (parent == "Form1") {
            MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
        } else {
            GetWindowRect(form_->control(parent), &origin);
            OffsetRect(&rect, -origin.left, -origin.top);
        }
        return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    }
    [[nodiscard]] std::string focused() const override
    {
        const HWND focus = GetFocus();
        for (const monitor::design::Control& control : monitor::design::controls)
            if (form_->control(control.name) == focus) return std::string(control.name);
        return {};
    }
    void pressTab() override
    {
        // As the programs' message loop hands it to the dialog manager.
        MSG key{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
        IsDialogMessageW(window_, &key);
    }
    [[nodiscard]] bool takesFocus(std::string_view control) const override
    {
        return (GetWindowLongW(form_->control(control), GWL_STYLE) & WS_TABSTOP) != 0;
    }
    void setCheckState(monitor::Line line, monitor::CheckState state) override { form_->setCheckState(line, state); }
    [[nodiscard]] monitor::CheckState state(std::string_view box) const override
    {
        return static_cast<monitor::CheckState>(SendMessageW(form_->control(box), BM_GETCHECK, 0, 0));
    }
    [[nodiscard]] std::string tip(std::string_view control) const override
    {
        // The Inputs frame's tip belongs to its place on the window.
        return utf8(tipOf(window_, control == "Frame2" ? 0 : reinterpret_cast<UINT_PTR>(form_->control(control))));
    }
    [[nodiscard]] std::string description(std::string_view control) const override
    {
        return utf8(accessibleOf(form_->control(control)).description);
    }
    [[nodiscard]] contract::ReadOut readOut(std::string_view control) const override
    {
        const Accessible read = accessibleOf(form_->control(control));
        return {utf8(read.name), utf8(read.description), (read.state & STATE_SYSTEM_CHECKED) != 0,
                (read.state & STATE_SYSTEM_MIXED) != 0};
    }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override
    {
        return ::pumpUntil(done, timeout);
    }
    bool close() override
    {
        if (IsWindow(window_)) SendMessageW(window_, WM_CLOSE, 0, 0);
        return !IsWindow(window_);
    }
    [[nodiscard]] bool shown() const override { return IsWindow(window_) && IsWindowVisible(window_); }
    [[nodiscard]] bool failed() const override { return form_->failed(); }
    [[nodiscard]] std::vector<contract::Message> messages() const override { return messages_.seen(); }

private:
    HRESULT com_;
    MessageBoxAnswerer messages_;
    std::optional<Form1> form_;
    HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<contract::WindowDriver> contract::makeWindowDriver(portlib::Module1& port)
{
    return std::make_unique<Win32Driver>(port);
}
