/*
 * Keeps a device in use across its disappearance: an error that means it vanished drops the device
 * but not its path and settings, from which a later fd() reopens it.
 */
#include "Connection.h"

#include "Trace.h"

#include <cerrno>

namespace serial {

using namespace std::chrono_literals;

bool Connection::open(const std::string& path, const port::Settings& settings)
{
    close();
    device_ = Device::open(path, settings);
    if (device_) wanted_ = Wanted{path, settings};
    return device_.has_value();
}

void Connection::close()
{
    device_.reset();
    wanted_.reset();
}

int Connection::fd()
{
    if (device_) return device_->fd();
    if (!wanted_) return -1;
    const auto now = std::chrono::steady_clock::now();
    // The second runs from the loss or the last try: lost at 10.0 s, fd() gives -1 until 11.0 s.
    if (now - lastAttempt_ < 1s) return -1;
    lastAttempt_ = now;
    device_ = Device::open(wanted_->path, wanted_->settings);
    return device_ ? device_->fd() : -1;
}

void Connection::failed(std::string_view what, int error)
{
    if (!device_) return;
    traceFailure(device_->path(), what, error);
    if (error == EIO || error == ENXIO || error == ENODEV) {
        device_->abandon();
        device_.reset();
        lastAttempt_ = std::chrono::steady_clock::now();
    }
}

}  // namespace serial
