#include "Connection.h"

#include "Devices.h"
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

bool mayReopen(Clock::time_point now, Clock::time_point lastAttempt)
{
    using namespace std::chrono_literals;
    return now - lastAttempt >= 1s;
}

bool Connection::open(const std::string& path, const Settings& settings)
{
    close();
    device_ = openDevice(path, settings);
    if (device_) wanted_ = Wanted{path, settings};
    return device_ != nullptr;
}

void Connection::close()
{
    device_.reset();
    wanted_.reset();
}

Device* Connection::device()
{
    if (device_ || !wanted_) return device_.get();
    const auto now = now_();
    if (!mayReopen(now, lastAttempt_)) return nullptr;
    lastAttempt_ = now;
    device_ = openDevice(wanted_->path, wanted_->settings);
    return device_.get();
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

void Connection::letGoIfVanished(ErrorCode error)
{
    if (!platform::vanished(error)) return;
    device_->abandon();
    device_.reset();
    lastAttempt_ = now_();
}

}  // namespace port
