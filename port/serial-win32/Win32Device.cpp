// The Windows device of the serial Port library, on the Win32 communications
// API. COMn is the device "\\.\COMn", opened exclusively; the line settings
// are applied with a DCB, and the DCB found at open is put back when the
// device is let go.
#include "Condition.h"
#include "MissedChanges.h"
#include "Platform.h"
#include "Trace.h"

#include <SystemMessage.h>
#include <windows.h>

#include <array>
#include <string_view>
#include <utility>

namespace {

BYTE parityOf(port::Parity parity)
{
    switch (parity) {
    case port::Parity::None: return NOPARITY;
    case port::Parity::Even: return EVENPARITY;
    case port::Parity::Odd: return ODDPARITY;
    case port::Parity::Mark: return MARKPARITY;
    case port::Parity::Space: return SPACEPARITY;
    }
    return NOPARITY;
}

// Raw lines: no flow control and no character handling, DTR and RTS left to
// their entry points.
DCB lineSettings(DCB dcb, const port::Settings& settings)
{
    dcb.BaudRate = settings.baud;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = parityOf(settings.parity);
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != port::Parity::None;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return dcb;
}

DWORD escapeFunction(port::Output line, bool on)
{
    switch (line) {
    case port::Output::DTR: return on ? SETDTR : CLRDTR;
    case port::Output::RTS: return on ? SETRTS : CLRRTS;
    case port::Output::TXD: return on ? SETBREAK : CLRBREAK;
    }
    return 0;
}

DWORD statusBit(port::Input line)
{
    switch (line) {
    case port::Input::CTS: return MS_CTS_ON;
    case port::Input::DSR: return MS_DSR_ON;
    case port::Input::DCD: return MS_RLSD_ON;
    case port::Input::RI: return MS_RING_ON;
    }
    return 0;
}

DWORD eventOf(port::Input line)
{
    switch (line) {
    case port::Input::CTS: return EV_CTS;
    case port::Input::DSR: return EV_DSR;
    case port::Input::DCD: return EV_RLSD;
    case port::Input::RI: return EV_RING;
    }
    return 0;
}

constexpr DWORD lineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;

// The handle is overlapped so that a wait for the lines' events stays
// pending while the calls return at once; every other request on it is one
// that completes at once.
class CommDevice final : public port::Device {
public:
    CommDevice(HANDLE handle, const port::Text& path, const DCB& saved) : handle_(handle), path_(path), saved_(saved)
    {
        overlapped_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        watching_ = overlapped_.hEvent != nullptr && SetCommMask(handle_, lineEvents);
    }

    ~CommDevice() override
    {
        stopWatching();
        if (overlapped_.hEvent != nullptr) CloseHandle(overlapped_.hEvent);
        if (handle_ == INVALID_HANDLE_VALUE) return;
        // A break held by TXD must not outlive our use of the line.
        EscapeCommFunction(handle_, CLRBREAK);
        if (!SetCommState(handle_, &saved_)) {
            const DWORD error = GetLastError();
            port::traceFailure(path_, "restoring the line settings (SetCommState)", error);
        }
        CloseHandle(handle_);
    }

    CommDevice(const CommDevice&) = delete;
    CommDevice& operator=(const CommDevice&) = delete;

    port::Result<void> drive(port::Output line, bool on) override
    {
        if (!EscapeCommFunction(handle_, escapeFunction(line, on))) return port::Error{GetLastError()};
        return {};
    }

    port::Result<bool> read(port::Input line) override
    {
        DWORD status = 0;
        if (!GetCommModemStatus(handle_, &status)) return port::Error{GetLastError()};
        return (status & statusBit(line)) != 0;
    }

    void abandon() override
    {
        stopWatching();
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    // Each wait that ended with a line's event counts as one change of it:
    // Windows tells that the line changed, not how often.
    unsigned missedChanges(port::Input line, bool on) override
    {
        collect();
        return watching_ ? missed_.take(line, on, changes_[static_cast<std::size_t>(line)]) : 0;
    }

private:
    // Takes the events of the waits that ended and waits again, never
    // blocking. A wait that fails, or ends with none of the lines' events,
    // shows a device that cannot watch them: they are not watched any more.
    void collect()
    {
        for (int waits = 0; waits < 8 && watching_; ++waits) {
            if (waiting_) {
                DWORD ignored = 0;
                if (!GetOverlappedResult(handle_, &overlapped_, &ignored, FALSE)) {
                    if (GetLastError() == ERROR_IO_INCOMPLETE) return;
                    waiting_ = false;
                    watching_ = false;
                    return;
                }
                waiting_ = false;
                if (!count(events_)) return;
            }
            events_ = 0;
            ResetEvent(overlapped_.hEvent);
            if (WaitCommEvent(handle_, &events_, &overlapped_)) {
                if (!count(events_)) return;
            } else if (GetLastError() == ERROR_IO_PENDING) {
                waiting_ = true;
            } else {
                watching_ = false;
            }
        }
    }

    bool count(DWORD events)
    {
        if ((events & lineEvents) == 0) {
            watching_ = false;
            return false;
        }
        for (const port::Input line : port::inputs)
            if ((events & eventOf(line)) != 0) ++changes_[static_cast<std::size_t>(line)];
        return true;
    }

    // A pending wait ends when the mask changes; it is let finish before
    // its OVERLAPPED goes.
    void stopWatching()
    {
        watching_ = false;
        if (!waiting_ || handle_ == INVALID_HANDLE_VALUE) return;
        SetCommMask(handle_, 0);
        DWORD ignored = 0;
        if (!GetOverlappedResult(handle_, &overlapped_, &ignored, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE) {
            CancelIo(handle_);
            GetOverlappedResult(handle_, &overlapped_, &ignored, TRUE);
        }
        waiting_ = false;
    }

    HANDLE handle_;
    port::Text path_;
    DCB saved_;
    OVERLAPPED overlapped_{};
    DWORD events_ = 0;  // of the pending wait
    bool watching_ = false;
    bool waiting_ = false;
    std::array<std::uint32_t, port::inputCount> changes_{};
    port::MissedChanges missed_;
};

}  // namespace

namespace port::platform {

// Windows' own port names: Device Manager gives an adapter its COM number.
Text devicePath(unsigned number) { return join("\\\\.\\COM", number); }

// "COM7" as Windows opens it, "\\.\COM7"; any other name (a "\\.\" device
// name already) as given.
Text namedDevice(const Text& name) { return parsePortName(name) ? "\\\\.\\" + name : name; }

// A COM name is the user's name for one port (Device Manager keeps an
// adapter's number), so whatever has that name is the port's own device.
Result<Identity> identify(const Text&) { return Identity{}; }

Result<std::unique_ptr<Device>> open(const Text& path, const Settings& settings, const Identity*)
{
    // No sharing: a second program, or a second open, is refused.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Error{.code = GetLastError(), .step = "open (CreateFile)"};
    const auto fail = [&](std::string_view step, DWORD error) {
        CloseHandle(handle);
        return Error{.code = error, .step = Text(step)};
    };
    DCB saved{};
    saved.DCBlength = sizeof saved;
    if (!GetCommState(handle, &saved)) return fail("GetCommState", GetLastError());
    DCB wanted = lineSettings(saved, settings);
    if (!SetCommState(handle, &wanted)) return fail("SetCommState", GetLastError());
    auto device = std::make_unique<CommDevice>(handle, path, saved);
    if (!device) return fail("no memory for the device", ERROR_NOT_ENOUGH_MEMORY);
    return device;
}

// Windows refuses a port that another program holds with ERROR_ACCESS_DENIED
// (a user may open every COM port); its message goes with the text.
Status problem(const Text&, ErrorCode error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return {Condition::NoDevice, error};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return {Condition::InUse, error};
    default: return {Condition::CannotOpen, error};
    }
}

// A port without modem lines answers ERROR_NOT_SUPPORTED: that one refuses a
// request, the device is still there.
bool noModemLines(ErrorCode error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

Text shownName(const Text& path)
{
    constexpr std::string_view device = "\\\\.\\";
    return path.view().starts_with(device) ? Text(tail(path, device.size())) : path;
}

const char* exampleDevice() { return "COM3"; }

// A COM name is the system's for one adapter already: another adapter at
// it is another port.
bool namesOneAdapter(std::string_view) { return false; }

bool vanished(ErrorCode error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED: return true;
    default: return false;
    }
}

// The system's message without its closing full stop, and the code.
Text reason(ErrorCode error)
{
    char* formatted = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<char*>(&formatted), 0, nullptr);
    const std::string_view message =
        text::trimmedMessage(std::string_view(formatted != nullptr ? formatted : "unknown error"));
    // A text that names the file as an insert ("%1"): the trace line names
    // the device already.
    Text said;
    text::fillInserts(message, std::string_view("the device"), [&said](std::string_view piece) { said.append(piece); });
    said.append(" (error ").append(error).append(")");
    LocalFree(formatted);
    return said;
}

// GetTickCount wraps after 49.7 days; each wrap seen is counted. The entry
// points call this from one thread, at least at each reconnect attempt, so
// a wrap between two calls is missed only when they are more than 49.7 days
// apart, and then the clock still does not go back.
std::chrono::steady_clock::time_point now()
{
    static DWORD last = 0;
    static std::uint64_t wraps = 0;
    const DWORD ticks = GetTickCount();
    if (ticks < last) ++wraps;
    last = ticks;
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds((wraps << 32) + ticks));
}

TimeOfDay localTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, now.wYear, now.wMonth, now.wDay};
}

const char* request(Output, bool) { return "EscapeCommFunction"; }
const char* request(Input) { return "GetCommModemStatus"; }

}  // namespace port::platform
