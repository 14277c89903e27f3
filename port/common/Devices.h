// Which device COMn is, and opening it: a URL in PORT_COMn names a remote
// port, anything else is the platform's device as the platform names it.
#pragma once

#include "Platform.h"

#include <memory>
#include <string>

namespace port {

// PORT_COMn when it holds a URL, else platform::devicePath(n).
std::string devicePath(unsigned number);

// The remote port for a URL (nothing, traced, for a bad one), else
// platform::open().
std::unique_ptr<Device> openDevice(const std::string& path, const Settings& settings);

}  // namespace port
