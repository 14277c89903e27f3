// The Windows device of the serial Port library, on the Win32 communications
// API. COMn is the device "\\.\COMn", opened exclusively; the line settings
// are applied with a DCB, and the DCB found at open is put back when the
// device is let go.
#include "CHeap.h"
#include "Condition.h"
#include "MissedChanges.h"
#include "Platform.h"
#include "Trace.h"

#include <Port.h>
#include <SystemMessage.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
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

class Locked {
public:
    explicit Locked(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Locked() { LeaveCriticalSection(&section_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// What a wait for the lines' events writes to when it ends: apart from the
// device, so that a wait that never ends can be left with it.
struct LineWait : port::CHeap {
    OVERLAPPED overlapped{};
    DWORD events = 0;
};

// How long a wait that is told to end may take: wine ends it at its next look
// at the lines, about a millisecond on. Twice this stays within a call's
// limit.
constexpr DWORD waitEndLimitMs = PORT_CALL_LIMIT_MS / 2;

// A change as the watching thread saw it, at GetTickCount's count: only the
// entry points' thread turns that into platform::now()'s time, whose wrap
// count it alone keeps.
struct StampedChange {
    DWORD ticks = 0;
    port::Input line = port::Input::CTS;
    bool on = false;
    unsigned roundTrips = 0;
};

// The handle is overlapped so that a wait for the lines' events stays
// pending while the calls return at once; every other request on it is one
// that completes at once.
//
// While a record is made the lines' events are timed as they come, by a
// thread of the device's own that waits for them; until then the waits are
// looked at when a line is read. Windows lets one wait be pending on a
// handle, so the thread, once started, takes it over and counts the changes
// for missedChanges() as well.
class CommDevice final : public port::Device {
public:
    CommDevice(HANDLE handle, const port::Text& path, const DCB& saved) : handle_(handle), path_(path), saved_(saved)
    {
        InitializeCriticalSection(&lock_);
        wait_.reset(new LineWait);
        if (wait_) wait_->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        watching_ = wait_ && wait_->overlapped.hEvent != nullptr && SetCommMask(handle_, lineEvents);
    }

    ~CommDevice() override
    {
        stopWatching();
        if (wait_ && wait_->overlapped.hEvent != nullptr) CloseHandle(wait_->overlapped.hEvent);
        if (stop_ != nullptr) CloseHandle(stop_);
        DeleteCriticalSection(&lock_);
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
        if (thread_ == nullptr) collect();
        const Locked locked(lock_);
        return watching_ ? missed_.take(line, on, changes_[static_cast<std::size_t>(line)]) : 0;
    }

    // The changes that the thread saw since the last call, timed from the
    // first call on.
    bool timedChanges(port::TimedChanges& taken) override
    {
        if (thread_ == nullptr && !startTiming()) return false;
        const Locked locked(lock_);
        // Taken under the lock, so that no change is stamped after it.
        const auto now = port::platform::now();
        const auto ticks =
            static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
        for (const StampedChange& change : stamped_)
            taken.changes.try_push_back(
                {now - std::chrono::milliseconds(ticks - change.ticks), change.line, change.on, change.roundTrips});
        taken.untimed = untimed_;
        stamped_.clear();
        untimed_ = 0;
        return true;
    }

private:
    // The waits that ended before are taken here, their changes counted but
    // not timed; the thread takes over the wait pending.
    bool startTiming()
    {
        if (stop_ == nullptr) return false;
        collect();
        if (!watching_) return false;
        thread_ = CreateThread(nullptr, 0, watchLines, this, 0, nullptr);
        return thread_ != nullptr;
    }

    static DWORD WINAPI watchLines(void* device)
    {
        static_cast<CommDevice*>(device)->watch();
        return 0;
    }

    // The thread's loop: waits for the lines' events until told to stop,
    // and stamps each event when it comes. A line's event with the line at
    // the level that its last event left it at is a change and a change back
    // (Windows merges them); its first is taken as one change.
    void watch()
    {
        std::array<bool, port::inputCount> known{};
        std::array<bool, port::inputCount> levels{};
        const std::array<HANDLE, 2> wakers{stop_, wait_->overlapped.hEvent};
        while (WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
            if (!waiting_) {
                wait_->events = 0;
                ResetEvent(wait_->overlapped.hEvent);
                if (!WaitCommEvent(handle_, &wait_->events, &wait_->overlapped)) {
                    if (GetLastError() != ERROR_IO_PENDING) break;
                    waiting_ = true;
                }
            }
            if (waiting_) {
                if (WaitForMultipleObjects(2, wakers.data(), FALSE, INFINITE) != WAIT_OBJECT_0 + 1) continue;
                waiting_ = false;
                DWORD ignored = 0;
                if (!GetOverlappedResult(handle_, &wait_->overlapped, &ignored, TRUE)) break;
            }
            const DWORD ticks = GetTickCount();
            if ((wait_->events & lineEvents) == 0) break;
            DWORD status = 0;
            const bool read = GetCommModemStatus(handle_, &status) != 0;
            const Locked locked(lock_);
            for (const port::Input line : port::inputs) {
                if ((wait_->events & eventOf(line)) == 0) continue;
                const auto i = static_cast<std::size_t>(line);
                ++changes_[i];
                const bool on = (status & statusBit(line)) != 0;
                const StampedChange change{ticks, line, on, known[i] && levels[i] == on ? 1U : 0U};
                if (!read || !stamped_.try_push_back(change)) ++untimed_;
                known[i] = read;
                levels[i] = on;
            }
        }
        // A wait that failed, or ended with none of the lines' events.
        if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
        const Locked locked(lock_);
        watching_ = false;
    }

    // Ended and joined before the handle goes; it wakes at once.
    void stopTiming()
    {
        if (thread_ == nullptr) return;
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

    // Takes the events of the waits that ended and waits again, never
    // blocking. A wait that fails, or ends with none of the lines' events,
    // shows a device that cannot watch them: they are not watched any more.
    // Only while there is no thread.
    void collect()
    {
        for (int waits = 0; waits < 8 && watching_; ++waits) {
            if (waiting_) {
                DWORD ignored = 0;
                if (!GetOverlappedResult(handle_, &wait_->overlapped, &ignored, FALSE)) {
                    if (GetLastError() == ERROR_IO_INCOMPLETE) return;
                    waiting_ = false;
                    watching_ = false;
                    return;
                }
                waiting_ = false;
                if (!count(wait_->events)) return;
            }
            wait_->events = 0;
            ResetEvent(wait_->overlapped.hEvent);
            if (WaitCommEvent(handle_, &wait_->events, &wait_->overlapped)) {
                if (!count(wait_->events)) return;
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

    // A pending wait ends when the mask changes, or when it is cancelled; it
    // is let finish before what it writes to goes. Under wine a thread of the
    // process serves it, which the program's end stops before the DLL's
    // destructors run: a wait that does not end in time is left with it.
    void stopWatching()
    {
        stopTiming();
        watching_ = false;
        if (!waiting_ || handle_ == INVALID_HANDLE_VALUE) return;
        waiting_ = false;
        SetCommMask(handle_, 0);
        if (waitEnds()) return;
        CancelIo(handle_);
        if (waitEnds()) return;
        (void)wait_.release();
    }

    bool waitEnds() const { return WaitForSingleObject(wait_->overlapped.hEvent, waitEndLimitMs) == WAIT_OBJECT_0; }

    HANDLE handle_;
    port::Text path_;
    DCB saved_;
    // The thread's while it runs.
    std::unique_ptr<LineWait> wait_;
    bool waiting_ = false;
    HANDLE thread_ = nullptr;
    HANDLE stop_ = nullptr;
    // Shared with the thread, under the lock.
    CRITICAL_SECTION lock_{};
    bool watching_ = false;
    std::array<std::uint32_t, port::inputCount> changes_{};
    port::InplaceVector<StampedChange, decltype(port::TimedChanges::changes)::capacity()> stamped_;
    unsigned untimed_ = 0;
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
