// Which device COMn is: a URL in PORT_COMn names a remote port, anything
// else is the platform's device as the platform names it.
#pragma once

#include "Platform.h"

#include <memory>
#include <string>

namespace port {

// PORT_COMn when it holds a URL, else platform::devicePath(n).
std::string devicePath(unsigned number);

// The remote port that `url` names; nothing, traced, for a bad URL.
std::unique_ptr<Device> openRemote(const std::string& url, const Settings& settings);

}  // namespace port
