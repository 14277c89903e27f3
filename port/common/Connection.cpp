#include "Connection.h"

#include "Devices.h"
#include "RemoteUrl.h"
#include "Trace.h"

namespace port {
namespace {

const char* name(Output line)
{
    switch (line) {
    case Output::DTR: return "DTR";
    case Output::RTS: return "RTS";
    case Output::TXD: return "TXD";
    }
    return "?";
}

const char* name(Input line)
{
    switch (line) {
    case Input::CTS: return "CTS";
    case Input::DSR: return "DSR";
    case Input::DCD: return "DCD";
    case Input::RI: return "RI";
    }
    return "?";
}

}  // namespace

// Half the caller's tick: a timer's jitter never costs an attempt, and the
// seven calls of one tick never make more than one.
bool mayReopen(Clock::time_point now, Clock::time_point lastAttempt)
{
    using namespace std::chrono_literals;
    return now - lastAttempt >= 500ms;
}

bool namesOneAdapter(std::string_view path)
{
    return path.starts_with("/dev/serial/by-id/") || path.starts_with("/dev/serial/by-path/");
}

// A pseudo-terminal is taken only while it is the very one found at OPENCOM;
// once it is gone, any at its path is another program's. Another device is
// taken when the port never had one, when the path names one adapter, or
// when it is the same device as before.
Verdict judge(std::string_view path, const std::optional<Identity>& bound, const std::optional<Identity>& found)
{
    if (bound && bound->pseudoTerminal) return found && *found == *bound ? Verdict::Take : Verdict::GiveUp;
    if (!found || found->pseudoTerminal) return Verdict::Wait;
    if (!bound || namesOneAdapter(path) || *found == *bound) return Verdict::Take;
    return Verdict::Wait;
}

bool Connection::open(const std::string& path, const Settings& settings)
{
    close();
    wanted_ = Wanted{path, settings};
    lastAttempt_ = now_();
    if (isUrl(path)) {
        // A remote port keeps and renews its own connection: only a bad URL
        // gives none, and that is not tried again.
        device_ = openRemote(path, settings);
        if (!device_) wanted_.reset();
        return device_ != nullptr;
    }
    // OPENCOM takes whatever is at the path now: the user named it.
    Identity found;
    if (platform::identify(path, found) == 0) bound_ = found;
    device_ = platform::open(path, settings, bound_ ? &*bound_ : nullptr);
    return device_ != nullptr;
}

void Connection::close()
{
    device_.reset();
    wanted_.reset();
    bound_.reset();
}

Device* Connection::device()
{
    if (device_ || !wanted_) return device_.get();
    const auto now = now_();
    if (!mayReopen(now, lastAttempt_)) return nullptr;
    lastAttempt_ = now;
    tryAgain();
    return device_.get();
}

// Each attempt that fails traces one line.
void Connection::tryAgain()
{
    const std::string& path = wanted_->path;
    std::optional<Identity> found = Identity{};
    if (const ErrorCode error = platform::identify(path, *found)) {
        traceFailure(path, "no device", error);
        found.reset();
    }
    switch (judge(path, bound_, found)) {
    case Verdict::Take:
        device_ = platform::open(path, wanted_->settings, &*found);
        if (device_) bound_ = found;
        return;
    case Verdict::Wait:
        if (found) traceFailure(path, "not taken: another device than the port's own");
        return;
    case Verdict::GiveUp:
        traceFailure(path, "the pseudo-terminal is gone and does not come back: no longer tried");
        wanted_.reset();
        return;
    }
}

// The texts are put together only when traced, so that a refused request
// costs no allocation otherwise.
void Connection::failed(Output line, bool on, ErrorCode error)
{
    if (!device_) return;
    if (tracing())
        traceFailure(wanted_->path,
                     std::string(name(line)) + (on ? " on (" : " off (") + platform::request(line, on) + ")", error);
    letGoIfVanished(error);
}

void Connection::failed(Input line, ErrorCode error)
{
    if (!device_ || error == unknownState) return;
    if (tracing()) traceFailure(wanted_->path, std::string(name(line)) + " (" + platform::request(line) + ")", error);
    letGoIfVanished(error);
}

// A pseudo-terminal that vanished closed for good: its number may already
// be another program's, however alike the two look.
void Connection::letGoIfVanished(ErrorCode error)
{
    if (!platform::vanished(error)) return;
    device_->abandon();
    device_.reset();
    lastAttempt_ = now_();
    if (bound_ && bound_->pseudoTerminal) wanted_.reset();
}

}  // namespace port
